#!/bin/sh
# Installs the Debian packages that are missing for a build or the suite.
#   install-deps.sh [--build | --arm | --bench | --musl [DIR]] [--upgrade]
# Without a mode, what the build and the suite need; --build, what the
# program, the sandbox program and the daemon stand-in need alone (make
# demo); --arm, the suite's packages and the armhf cross toolchain,
# libraries and qemu-user; --bench, the suite's and the measuring tools of
# `make bench`; --musl [DIR], the suite's and musl-tools, and libexpat built
# for musl into DIR/deps (default build-musl) from Debian's source of the
# libexpat version installed (the newest source where the archives no
# longer offer that one). --upgrade (make deps, make test, make test-arm,
# make test-musl) also brings libexpat up to the newest version the package lists
# offer: the suite tests the program's defences against hostile files on
# the patched library. Nothing else is changed. Quiet when nothing is to do.
set -eu

build_packages="g++ cmake ninja-build pkg-config libexpat1-dev"
test_packages="libgtest-dev dash busybox-static binutils clang libclang-rt-14-dev groff-base strace time python3"
arm_packages="gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf qemu-user libc6:armhf libexpat1-dev:armhf libgtest-dev:armhf"
bench_packages="valgrind"
# dpkg-dev unpacks the source package and gives Debian's compiler flags;
# autoconf, automake and libtool make its configure script as Debian does.
musl_packages="musl-tools dpkg-dev autoconf automake libtool"
# Kept at the newest version with --upgrade; libexpat1 comes with libexpat1-dev.
current_packages="libexpat1 libexpat1-dev"
# The package lists are refreshed at most this often, in minutes.
lists_max_age=60
lists_stamp=/var/cache/apt/planforge-lists.stamp
# Another apt run (a second build on the machine) is waited for, not failed on.
apt_wait="-o DPkg::Lock::Timeout=600"

packages="$build_packages $test_packages"
arm=0
musl=0
upgrade=0
while [ $# -gt 0 ]; do
    case $1 in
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
    --musl)
        musl=1
        musl_build=build-musl
        packages="$packages $musl_packages"
        case ${2:-} in
        -* | "") ;;
        *)
            musl_build=$2
            shift
            ;;
        esac
        ;;
    --upgrade)
        upgrade=1
        ;;
    *)
        echo "usage: install-deps.sh [--build | --arm | --bench | --musl [DIR]] [--upgrade]" >&2
        exit 2
        ;;
    esac
    shift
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

# libexpat for musl: the source package of the installed libexpat1,
# fetched through a source list of our own (the machine's apt may have no
# deb-src entries, and its configuration stays as it is), unpacked with its
# Debian patches and built static and position-independent with musl-gcc:
# the musl programs and libquill.so.1 carry it, so no folder of the build
# machine has to be on their library path. Built again only when the
# installed version changes.
build_musl_expat() {
    deps=$(mkdir -p "$musl_build/deps" && cd "$musl_build/deps" && pwd)
    source=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$(qualified libexpat1)")
    stamp="$deps/expat.built"
    if [ "$(cat "$stamp" 2>/dev/null)" = "$source" ] && [ -f "$deps/prefix/lib/libexpat.a" ]; then
        return 0
    fi
    echo "building $source for musl in $deps"
    apt_dir="$deps/apt"
    rm -rf "$apt_dir" "$deps/src" "$deps/prefix"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache" "$deps/src"
    # The machine's own archives as source entries, one-line and deb822 files alike.
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
    done >"$apt_dir/sources.list.d/planforge.list"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
    done
    apt_private="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$apt_dir/sources.list.d
        -o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir/cache -o APT::Sandbox::User=$(id -un)"
    log="$deps/expat-build.log"
    # An archive without source lists fails the update and leaves the others.
    apt-get $apt_private update -qq >"$log" 2>&1 || true
    # An archive offers the sources of its current versions only: where the
    # installed one is older (a machine that was not upgraded), the newest
    # source of the package is taken, said once.
    if ! (cd "$deps/src" && apt-get $apt_private source -qq "$source") >>"$log" 2>&1; then
        echo "note: no archive offers the source of $source; building the newest source of ${source%%=*}"
        rm -rf "$deps/src" && mkdir -p "$deps/src"
        if ! (cd "$deps/src" && apt-get $apt_private source -qq "${source%%=*}") >>"$log" 2>&1; then
            cat "$log" >&2
            echo "apt-get source ${source%%=*} failed: no archive of /etc/apt offers it as source" >&2
            exit 1
        fi
    fi
    # The upstream tree of the unpacked package (the folder of expat.pc.in),
    # configured and built with the flags of Debian's own build (debian/rules):
    # its backported fixes read configure's definitions, which libexpat's
    # CMake build does not make alike.
    tree=$(dirname "$(find "$deps/src" -name expat.pc.in | head -n 1)")
    if ! (cd "$tree" && ./buildconf.sh &&
        CC=musl-gcc CFLAGS="$(dpkg-buildflags --get CFLAGS) -Wall -DXML_GE=1" \
            CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)" \
            ./configure --prefix="$deps/prefix" --libdir="$deps/prefix/lib" \
            --disable-shared --with-pic --without-xmlwf --without-examples --without-tests --without-docbook &&
        make -j "$(nproc)" && make install) >>"$log" 2>&1; then
        tail -n 30 "$log" >&2
        echo "building libexpat for musl failed; the whole log: $log" >&2
        exit 1
    fi
    rm -rf "$deps/src" "$apt_dir"
    echo "$source" >"$stamp"
}

install_packages() {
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
        return 0
    fi
    [ -n "$missing" ] || [ "$upgrade" = 1 ] || return 0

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
    [ -z "$missing$old" ] && return 0
    [ -z "$missing" ] || echo "installing:$missing"
    [ -z "$old" ] || echo "upgrading, for the suite's tests on the patched libexpat:$old"
    DEBIAN_FRONTEND=noninteractive apt-get $apt_wait install -y -qq --no-install-recommends $missing $old
}

install_packages
if [ "$musl" = 1 ]; then
    build_musl_expat
fi
