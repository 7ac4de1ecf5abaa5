#!/bin/sh
# The README's "Try it off-device" steps, taken from the README as they
# stand and run by dash as a user would paste them (the build step left
# out, the build folder being this one), several times in a row: each run
# writes the files the README names, with the daemon's `autostop`, an empty
# paramd log, and leaves no daemon, socket or pid file behind. Then paramd -D
# on a folder that does not exist: status 1, its message, no pid file. Then
# the demo script of `make demo`: whole, it shows every file; ended by its
# reader (| head) or by SIGINT, it leaves nothing in TMPDIR and nothing
# running.
#   offdevice_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
runs=5
tmp=$(mktemp -d /tmp/planforge-offdevice.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

# The indented lines of the section, the build step aside.
sed -n '/^## Try it off-device$/,/^## /p' "$src/README.md" | sed -n 's/^    //p' >"$tmp/section"
grep -v '^c\?make ' "$tmp/section" >"$tmp/steps.sh"
grep -q 'paramd' "$tmp/steps.sh" || fail "no paramd step in the README: $(cat "$tmp/steps.sh")"
# The README's "$repo": a checkout with this build as the build folder
# that its build step makes.
folder=$(sed -n 's:.*"$repo/\([^/]*\)/planforge-sandbox".*:\1:p' "$tmp/steps.sh" | sort -u)
[ -n "$folder" ] && [ "$(echo "$folder" | wc -l)" = 1 ] || fail "the steps run the sandbox program of: $folder"
grep '^c\?make ' "$tmp/section" | grep -q -- "-B $folder " || fail "the README's build step does not build $folder: $(grep '^c\?make ' "$tmp/section")"
mkdir -p "$tmp/repo"
cp -R "$src/examples" "$tmp/repo/examples"
ln -s "$build" "$tmp/repo/$folder"

expect="etc/conf.d/event/task/daynight_task.xml
etc/conf.d/event/task/event_task.xml
etc/conf.d/event/task/profile_task.xml
etc/conf.d/event/task/recording_task.xml
tmp/pre_media
tmp/pre_recording
tmp/pre_server
tmp/trigger_event0
tmp/trigger_event1
tmp/trigger_event2
tmp/trigger_event4"
# A process (not an ended one) whose working directory is below the folder.
live_below() {
    for p in /proc/[0-9]*; do
        case $(readlink "$p/cwd" 2>/dev/null) in
        "$1" | "$1"/*) return 0 ;;
        esac
    done
    return 1
}
i=0
while [ $i -lt $runs ]; do
    i=$((i + 1))
    mkdir "$tmp/run$i"
    (cd "$tmp/repo" && TMPDIR=$tmp/run$i dash "$tmp/steps.sh" >"$tmp/out" 2>"$tmp/err") ||
        fail "run $i: status $?: $(cat "$tmp/err")"
    work=$(ls -d "$tmp/run$i"/*)
    [ ! -s "$tmp/err" ] || fail "run $i: standard error: $(cat "$tmp/err")"
    [ "$(sort "$tmp/out")" = "$expect" ] || fail "run $i wrote: $(cat "$tmp/out")"
    # The link failure rule of examples/ (i1) stops with the daemon's autostop.
    grep -q '<process>/usr/bin/reelctl recording_i1 autostop</process>' "$work/etc/conf.d/event/task/recording_task.xml" ||
        fail "run $i: recording i1 without autostop: $(cat "$work/etc/conf.d/event/task/recording_task.xml")"
    [ -f "$work/paramd.log" ] && [ ! -s "$work/paramd.log" ] || fail "run $i: paramd.log: $(cat "$work/paramd.log")"
    # The daemon removes its socket and pid file as it ends, and ends at once.
    n=0
    while { [ -e "$work/paramd.pid" ] || [ -S "$work/tmp/paramd" ] || live_below "$work"; } && [ $n -lt 100 ]; do
        sleep 0.05
        n=$((n + 1))
    done
    [ ! -e "$work/paramd.pid" ] || fail "run $i: paramd.pid left"
    [ ! -S "$work/tmp/paramd" ] || fail "run $i: the socket left"
    ! live_below "$work" || fail "run $i: a process left in $work"
done

status=0
"$build/paramd" -D "$tmp/p.pid" -C "$tmp/nowhere" "$src/examples/paramd-tree.xml" >"$tmp/out" 2>"$tmp/err" || status=$?
[ $status = 1 ] || fail "paramd -D on a missing folder: status $status"
[ "$(cat "$tmp/err")" = "paramd: $tmp/nowhere: No such file or directory" ] || fail "paramd -D on a missing folder: $(cat "$tmp/err")"
[ ! -e "$tmp/p.pid" ] || fail "paramd -D on a missing folder left a pid file"

# The demo, whole: the runs and every file they wrote, then nothing left.
demo=$tmp/demo
mkdir "$demo"
(cd "$src" && TMPDIR=$demo sh scripts/demo.sh "$build" >"$tmp/out" 2>"$tmp/err") || fail "demo: status $?: $(cat "$tmp/err")"
[ ! -s "$tmp/err" ] || fail "demo: standard error: $(cat "$tmp/err")"
grep -qx '\$ planforge -e -r -s -d' "$tmp/out" || fail "demo: no boot run: $(head -n 5 "$tmp/out")"
for f in $expect; do
    grep -qx "== ./$f" "$tmp/out" || fail "demo: $f not shown"
done
grep -q 'autostop' "$tmp/out" || fail "demo: recording i1 without the daemon's autostop"
# Nothing of a demo is left in its TMPDIR, and nothing of it runs on.
left_nothing() {
    n=0
    while { [ -n "$(ls -A "$demo")" ] || live_below "$demo"; } && [ $n -lt 100 ]; do
        sleep 0.05
        n=$((n + 1))
    done
    [ -z "$(ls -A "$demo")" ] || fail "$1: left $(ls -A "$demo")"
    ! live_below "$demo" || fail "$1: a process left running"
}
left_nothing "demo"
# Its reader gone after the first line.
(cd "$src" && TMPDIR=$demo sh scripts/demo.sh "$build" 2>"$tmp/err" | head -n 1 >"$tmp/out")
[ "$(cat "$tmp/out")" = '$ planforge -e -r -s -d' ] || fail "demo | head -n 1: $(cat "$tmp/out")"
left_nothing "demo | head -n 1"
# SIGINT once it has begun (a background job ignores SIGINT unless given
# back its default, as the terminal's process group has it).
mkfifo "$tmp/fifo"
(cd "$src" && TMPDIR=$demo exec env --default-signal=INT sh scripts/demo.sh "$build" >"$tmp/fifo" 2>"$tmp/err") &
pid=$!
exec 3<"$tmp/fifo"
read -r first <&3 || fail "demo: nothing on its output"
kill -INT $pid
cat <&3 >/dev/null
exec 3<&-
status=0
wait $pid || status=$?
[ $status = 130 ] || fail "demo after SIGINT: status $status: $(cat "$tmp/err")"
left_nothing "demo after SIGINT"

echo "off-device steps: $runs runs in dash, each with autostop, nothing left running; the demo whole, cut short and interrupted leaves nothing"
