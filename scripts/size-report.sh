#!/bin/sh
# The size of each build's device program as a device image takes it
# (installed with --strip, so without the build tree's run path) against its
# budget, the libraries it needs, and its largest symbols.
#   scripts/size-report.sh [BUILD_DIR...]        report (default: build build-arm)
#   scripts/size-report.sh --check BUILD_DIR     fail when over budget (a ctest)
#   scripts/size-report.sh --diff REF [BUILD_DIR]
#       what the work tree's device program costs against commit REF, per
#       symbol as bloat-o-meter prints it, then per section and segment;
#       BUILD_DIR (default build-arm, else build) gives the toolchain and
#       build type, and REF is built alike in a temporary folder
# Budgets: 48 KiB on armhf (the camera); 96 KiB on x86-64 (development).
set -eu
check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
if [ "${1:-}" = "--diff" ]; then
    shift
    exec sh "$(dirname "$0")/size-diff.sh" "$@"
fi
[ $# -gt 0 ] || set -- build build-arm
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
over=0
for build in "$@"; do
    bin=$build/planforge
    [ -f "$bin" ] || continue
    case $(readelf -h "$bin" | sed -n 's/^ *Machine: *//p') in
    ARM) arch=armhf; prefix=arm-linux-gnueabihf-; budget=49152 ;;
    *X86-64*) arch=x86-64; prefix=; budget=98304 ;;
    *) arch=other; prefix=; budget=98304 ;;
    esac
    rm -rf "$tmp/root"
    DESTDIR=$tmp/root ${CMAKE:-cmake} --install "$build" --prefix /usr --component program --strip >/dev/null
    size=$(stat -c %s "$tmp/root/usr/bin/planforge")
    needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ' | sed 's/ $//')
    verdict="within"
    if [ "$size" -gt "$budget" ]; then verdict="OVER"; over=1; fi
    printf '%s/planforge (%s): %d bytes installed stripped (%.1f KiB), %s the budget of %d KiB; needs %s\n' \
        "$(basename "$build")" "$arch" "$size" "$(echo "$size" | awk '{ print $1 / 1024 }')" \
        "$verdict" $((budget / 1024)) "$needed"
    if [ $check = 0 ]; then
        # What the file holds: code and constants, not the zeroed data the
        # program only maps.
        echo "  largest functions and constants:"
        "${prefix}nm" --size-sort -t d -C "$bin" | awk '$2 ~ /^[tTrR]$/' | tail -n 5 | sed 's/^0*\([0-9]\)/    \1/'
    fi
done
exit $over
