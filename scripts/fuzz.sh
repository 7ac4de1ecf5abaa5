#!/bin/sh
# Runs the fuzz targets of a fuzz build directory, all at once:
#   fuzz.sh BUILD runs N      N runs each from the seeds (make test)
#   fuzz.sh BUILD time S      S seconds each, keeping the corpus (make fuzz)
# Seeds come from examples/ and the inputs of the golden cases; crashes are
# saved as BUILD/artifacts/<target>-*. Prints the runs of each target.
set -eu
build=$(cd "$1" && pwd) mode=$2 amount=$3
src=$(cd "$(dirname "$0")/.." && pwd)

# The input files of each target, cut apart at NUL bytes in one input;
# @p stands for the profile file, the one a golden case names after -p.
files_of() {
    case $1 in
        fuzz_event) echo "etc/conf.d/event/event.xml etc/conf.d/event/media.xml" ;;
        fuzz_recording) echo "etc/conf.d/event/recording.xml" ;;
        fuzz_server) echo "etc/conf.d/event/server.xml" ;;
        fuzz_profile) echo "@p" ;;
        fuzz_quill) echo "etc/conf.d/config_duskset.xml" ;;
        *) echo "" ;;
    esac
}

# One seed per input tree that holds one of the target's files, and the
# target's own seeds from fuzz/seeds/<input>/ when there are any.
seed() {
    target=$1 out=$2
    mkdir -p "$out"
    n=0
    for root in "$src/examples" "$src"/tests/golden/*/in; do
        [ -d "$root" ] || continue
        files=$(files_of "$target")
        if [ "$files" = @p ]; then
            args="$(dirname "$root")/args"
            files=profile.xml
            [ -f "$args" ] && files=$(sed -n '/^-p$/{n;p;}' "$args" | tail -n 1)
        fi
        seedfile="$out/seed-$n"
        found=0 first=1
        : > "$seedfile"
        for f in $files; do
            [ "$first" = 1 ] || printf '\000' >> "$seedfile"
            first=0
            if [ -f "$root/$f" ]; then
                cat "$root/$f" >> "$seedfile"
                found=1
            fi
        done
        if [ "$found" = 1 ]; then n=$((n + 1)); else rm -f "$seedfile"; fi
    done
    if [ -d "$src/fuzz/seeds/${target#fuzz_}" ]; then
        cp "$src/fuzz/seeds/${target#fuzz_}"/* "$out"/
    fi
}

mkdir -p "$build/artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids="" targets=""
for program in "$build"/fuzz_*; do
    [ -x "$program" ] || continue
    target=$(basename "$program")
    if [ "$mode" = runs ]; then
        corpus="$work/$target"
        seed "$target" "$corpus"
        limit="-runs=$amount -seed=1"
    else
        corpus="$build/corpus/$target"
        seed "$target" "$corpus"
        limit="-max_total_time=$amount"
    fi
    "$program" $limit -dict="$src/fuzz/xml.dict" -max_len=16384 -timeout=10 -rss_limit_mb=1024 \
        -close_fd_mask=3 -artifact_prefix="$build/artifacts/$target-" "$corpus" \
        > "$work/$target.log" 2>&1 &
    pids="$pids $!" targets="$targets $target"
done

status=0
set -- $targets
for pid in $pids; do
    target=$1
    shift
    if wait "$pid"; then
        runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$work/$target.log")
        cov=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$work/$target.log" | tail -n 1)
        echo "fuzz: $target: ${runs:-?} runs, coverage ${cov:-?} edges, no crash, leak or sanitizer report"
    else
        echo "fuzz: $target FAILED:"
        tail -n 40 "$work/$target.log"
        status=1
    fi
done
exit $status
