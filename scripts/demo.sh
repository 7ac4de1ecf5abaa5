#!/bin/sh
# Runs the sandbox program on a copy of examples/, shows what it wrote and
# removes the copy, also when it is interrupted or its reader goes away
# (make demo | head).
#   demo.sh [BUILD_DIR]
set -eu
here=$(pwd)
case ${1:-build-demo} in
/*) build=$1 ;;
*) build=$here/${1:-build-demo} ;;
esac
bin="$build/planforge-sandbox"
work=$(mktemp -d "${TMPDIR:-/tmp}/planforge-demo.XXXXXX")
# The configuration daemon stand-in, for the storage version the recording
# task asks for: started with -D, so it is ready when the runs begin.
stop_paramd() {
    if [ -f "$work/paramd.pid" ]; then
        kill "$(cat "$work/paramd.pid")" 2>/dev/null || true
        # It removes its pid file last.
        i=0
        while [ -f "$work/paramd.pid" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
    fi
}
# The lists of files before and after the runs lie beside the copy.
trap 'stop_paramd; rm -rf "$work" "$work.before" "$work.after"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 141' PIPE
trap 'exit 143' TERM
cp -R examples/. "$work/"
mkdir -p "$work/tmp" "$work/etc/conf.d/event/task"
cd "$work"

if [ -x "$build/paramd" ] && [ -f "$here/examples/paramd-tree.xml" ]; then
    "$build/paramd" -D "$work/paramd.pid" -C "$work" "$here/examples/paramd-tree.xml" >/dev/null
fi
find . -type f ! -name paramd.pid | sort > "$work.before"

run() {
    echo "\$ planforge $*"
    "$bin" "$@" || echo "(exit status $?)"
}

run -e -r -s -d
if [ -f profile.xml ]; then
    run -p profile.xml -o profile_task.xml
fi

echo
echo "== files written (in $work, removed after this)"
find . -type f ! -name paramd.pid | sort > "$work.after"
comm -13 "$work.before" "$work.after" | while read -r f; do
    ls -l "$f"
done
comm -13 "$work.before" "$work.after" | while read -r f; do
    echo
    echo "== $f"
    cat "$f"
    echo
done
