#!/bin/sh
# Installs the Debian packages that are missing for a build or the suite.
#   install-deps.sh [--build | --arm | --bench] [--upgrade]
# Without a mode, what the build and the suite need; --build, what the
# program, the sandbox program and the daemon stand-in need alone (make
# demo); --arm, the suite's packages and the armhf cross toolchain,
# libraries and qemu-user; --bench, the suite's and the measuring tools of
# `make bench`. --upgrade (make deps, make test, make test-arm) also brings
# libexpat up to the newest version the package lists offer: the suite
# tests the program's defences against hostile files on the patched
# library. Nothing else is changed. Quiet when nothing is to do.
set -eu

build_packages="g++ cmake ninja-build pkg-config libexpat1-dev"
test_packages="libgtest-dev dash busybox-static binutils clang libclang-rt-14-dev groff-base strace time python3"
arm_packages="gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf qemu-user libc6:armhf libexpat1-dev:armhf libgtest-dev:armhf"
bench_packages="valgrind"
# Kept at the newest version with --upgrade; libexpat1 comes with libexpat1-dev.
current_packages="libexpat1 libexpat1-dev"
# The package lists are refreshed at most this often, in minutes.
lists_max_age=60
lists_stamp=/var/cache/apt/planforge-lists.stamp
# Another apt run (a second build on the machine) is waited for, not failed on.
apt_wait="-o DPkg::Lock::Timeout=600"

packages="$build_packages $test_packages"
arm=0
upgrade=0
for arg in "$@"; do
    case $arg in
    --build)
        packages=$build_packages
        ;;
    --arm)
        arm=1
        packages="$packages $arm_packages"
        current_packages="$current_packages libexpat1:armhf libexpat1-dev:armhf"
        ;;
    --bench)
        packages="$packages $bench_packages"
        ;;
    --upgrade)
        upgrade=1
        ;;
    *)
        echo "usage: install-deps.sh [--build | --arm | --bench] [--upgrade]" >&2
        exit 2
        ;;
    esac
done

# A name without an architecture is the machine's own.
qualified() {
    case "$1" in
    *:*) echo "$1" ;;
    *) echo "$1:$(dpkg --print-architecture)" ;;
    esac
}

installed_version() {
    dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null |
        sed -n 's/^install ok installed //p'
}

# Packages missing, or older than the lists' candidate, as name=version
# (one look at the lists for all of them: apt-cache is slow to start).
outdated() {
    names=""
    for p in $current_packages; do
        names="$names $(qualified "$p")"
    done
    LC_ALL=C apt-cache policy $names 2>/dev/null |
        awk '/^[^ ]/ { sub(/:$/, ""); p = $0 } $1 == "Candidate:" && $2 != "(none)" { print p, $2 }' |
        while read -r p want; do
            p=$(qualified "$p")
            have=$(installed_version "$p")
            if [ -z "$have" ] || dpkg --compare-versions "$have" lt "$want"; then
                printf ' %s=%s' "$p" "$want"
            fi
        done
}

missing=""
for p in $packages; do
    [ -n "$(installed_version "$p")" ] || missing="$missing $p"
done

if [ "$(id -u)" -ne 0 ]; then
    if [ -n "$missing" ]; then
        echo "missing Debian packages:$missing" >&2
        echo "install them as root: apt-get install$missing" >&2
        exit 1
    fi
    if [ "$upgrade" = 1 ]; then
        old=$(outdated)
        [ -z "$old" ] || echo "note: newer libexpat packages are offered:$old (install them as root)" >&2
    fi
    exit 0
fi
[ -n "$missing" ] || [ "$upgrade" = 1 ] || exit 0

if [ "$arm" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
    dpkg --add-architecture armhf
    rm -f "$lists_stamp"
fi
# Fresh lists when something is missing or the last refresh is old; a
# refresh that fails (no network) leaves the lists as they are.
if [ -n "$missing" ] || [ -z "$(find "$lists_stamp" -mmin -"$lists_max_age" 2>/dev/null)" ]; then
    if apt-get $apt_wait update -qq >/dev/null 2>&1; then
        touch "$lists_stamp"
    elif [ -n "$missing" ]; then
        echo "apt-get update failed" >&2
        exit 1
    fi
fi
old=
[ "$upgrade" = 0 ] || old=$(outdated)
[ -z "$missing$old" ] && exit 0
[ -z "$missing" ] || echo "installing:$missing"
[ -z "$old" ] || echo "upgrading, for the suite's tests on the patched libexpat:$old"
DEBIAN_FRONTEND=noninteractive apt-get $apt_wait install -y -qq --no-install-recommends $missing $old
