#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# With --arm, also the armhf cross toolchain, libraries and qemu-user; with
# --bench, the measuring tools of `make bench`.
set -eu

packages="g++ cmake ninja-build pkg-config libexpat1-dev libgtest-dev dash busybox-static binutils clang libclang-rt-14-dev groff-base strace"
arm_packages="gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf qemu-user libc6:armhf libexpat1-dev:armhf libgtest-dev:armhf"
bench_packages="valgrind"

arm=0
case "${1:-}" in
--arm)
    arm=1
    packages="$packages $arm_packages"
    ;;
--bench)
    packages="$packages $bench_packages"
    ;;
esac

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages:$missing" >&2
    echo "install them as root: apt-get install$missing" >&2
    exit 1
fi
if [ "$arm" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
    dpkg --add-architecture armhf
fi
echo "installing:$missing"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
