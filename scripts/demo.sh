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
