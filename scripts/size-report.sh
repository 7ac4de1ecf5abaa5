#!/bin/sh
# The size of each build's device program as a device image takes it
# (installed with --strip, so without the build tree's run path) against its
# budget, the libraries it needs, the newest symbol version it asks of the
# C library (the oldest glibc it runs on; a musl program asks none), and its
# largest symbols.
#   scripts/size-report.sh [BUILD_DIR...]        report (default: build build-arm build-musl)
#   scripts/size-report.sh --check BUILD_DIR     fail when over budget (a ctest)
#   scripts/size-report.sh --diff REF [BUILD_DIR]
#       what the work tree's device program costs against commit REF, per
#       symbol as bloat-o-meter prints it, then per section and segment;
#       BUILD_DIR (default build-arm, else build) gives the toolchain and
#       build type, and REF is built alike in a temporary folder
# Budgets: 48 KiB on armhf (the camera); 96 KiB on x86-64 (development);
# none for a musl build, whose program carries libexpat.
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
[ $# -gt 0 ] || set -- build build-arm build-musl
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
    # The version needs of the C library's file, newest last.
    libc_version=$(readelf -V "$bin" | awk '
        / File: / { libc = $0 ~ / File: libc\.so\./ }
        libc && $2 == "Name:" && $3 ~ /^GLIBC_[0-9.]+$/ { print $3 }' | sort -V | tail -n 1)
    if readelf -l "$bin" | grep -q 'interpreter: .*ld-musl'; then
        arch="$arch musl"
        verdict="with no budget:"
        libc_version="from libc.so no symbol versions (musl has none)"
    else
        verdict="within"
        if [ "$size" -gt "$budget" ]; then verdict="OVER"; over=1; fi
        verdict="$verdict the budget of $((budget / 1024)) KiB;"
        libc_version="from libc.so.6 ${libc_version:-no symbol version} at newest"
    fi
    printf '%s/planforge (%s): %d bytes installed stripped (%.1f KiB), %s needs %s; %s\n' \
        "$(basename "$build")" "$arch" "$size" "$(echo "$size" | awk '{ print $1 / 1024 }')" \
        "$verdict" "$needed" "$libc_version"
    if [ $check = 0 ]; then
        # What the file holds: code and constants, not the zeroed data the
        # program only maps.
        echo "  largest functions and constants:"
        "${prefix}nm" --size-sort -t d -C "$bin" | awk '$2 ~ /^[tTrR]$/' | tail -n 5 | sed 's/^0*\([0-9]\)/    \1/'
    fi
done
exit $over
