#!/bin/sh
# The benchmark's generator and floor on a small tree: every generated file
# is well-formed, the floor rejects a cut file, and the program takes the
# generated records (so the benchmark measures real work).
# Usage: smoke_test.sh BUILD_DIR [EMULATOR WORDS]
set -eu
build=$1
emu=${2:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
n=20
fail=0
check() { # what, expected, got
    if [ "$2" != "$3" ]; then echo "$1: expected $2, got $3"; fail=1; fi
}

$emu "$build/bench_gen" $n "$dir"
inputs="etc/conf.d/event/event.xml etc/conf.d/event/media.xml etc/conf.d/event/recording.xml
etc/conf.d/event/server.xml etc/conf.d/config_duskset.xml profile.xml"
cd "$dir"
$emu "$build/bench_floor" $inputs || { echo "floor rejects a generated file"; fail=1; }
head -c 300 profile.xml > cut.xml
if $emu "$build/bench_floor" cut.xml 2>/dev/null; then echo "floor accepts a cut file"; fail=1; fi

# Every eighth server is not a share: 18 of 20 mount lines.
$emu "$build/planforge-sandbox" -s >/dev/null
check "share lines" 18 "$(grep -c "^echo 'i" tmp/pre_server)"
# 20 profiles cycling schedule, day and night, every sixth disabled: 7
# schedule, 7 day and 3 night profiles take 2, 4 and 4 events, the 3
# disabled ones 1 event each.
$emu "$build/planforge-sandbox" -p profile.xml -o profile_task.xml >/dev/null
check "profile events" 57 "$(grep -o '<event id=' etc/conf.d/event/task/profile_task.xml | wc -l)"

# Every tenth event and recording is disabled: 18 trigger scripts, and two
# events for each of the 18 recordings.
$emu "$build/planforge-sandbox" -e -r >/dev/null 2>&1
check "trigger scripts" 18 "$(ls tmp | grep -c '^trigger_event')"
check "event elements" 18 "$(grep -c '^<event id=' etc/conf.d/event/task/event_task.xml)"
check "recording events" 36 "$(grep -o '<event id=' etc/conf.d/event/task/recording_task.xml | wc -l)"

[ $fail = 0 ] && echo "generator, floor and program agree"
exit $fail
