#!/bin/sh
# Runs the sandbox program on a copy of examples/ and shows what it wrote.
set -eu
build=${1:-build}
here=$(pwd)
bin="$here/$build/planforge-sandbox"
work=$(mktemp -d "${TMPDIR:-/tmp}/planforge-demo.XXXXXX")
cp -R examples/. "$work/"
mkdir -p "$work/tmp" "$work/etc/conf.d/event/task"
cd "$work"

# The configuration daemon stand-in, for the storage version the recording task asks for.
paramd_pid=
stop_paramd() {
    [ -n "$paramd_pid" ] && kill "$paramd_pid" 2>/dev/null && wait "$paramd_pid" 2>/dev/null
    paramd_pid=
}
if [ -x "$here/$build/paramd" ] && [ -f "$here/examples/paramd-tree.xml" ]; then
    "$here/$build/paramd" -C "$work" "$here/examples/paramd-tree.xml" >/dev/null &
    paramd_pid=$!
    trap stop_paramd EXIT
    trap 'stop_paramd; exit 130' INT TERM
    i=0
    while [ ! -S tmp/paramd ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
fi
find . -type f | sort > "$work.before"

run() {
    echo "\$ planforge $*"
    "$bin" "$@" || echo "(exit status $?)"
}

run -e -r -s -d
if [ -f profile.xml ]; then
    run -p profile.xml -o profile_task.xml
fi

echo
echo "== files written in $work"
find . -type f | sort > "$work.after"
comm -13 "$work.before" "$work.after" | while read -r f; do
    ls -l "$f"
done
comm -13 "$work.before" "$work.after" | while read -r f; do
    echo
    echo "== $f"
    cat "$f"
    echo
done
rm -f "$work.before" "$work.after"
stop_paramd
