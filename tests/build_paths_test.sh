#!/bin/sh
# The ways a firmware build takes planforge, each configured, built and
# installed for real in a scratch folder:
#  1. a device-only build (PLANFORGE_TESTS=OFF) with the bundled libquill,
#     of type Release as Buildroot builds it: only the program and the
#     library are built; installed with DESTDIR;
#  2. that libquill built and installed alone into a staging sysroot, as a
#     device SDK brings it (header, library, quill.pc, CMake package);
#  3. the program built against the staged library (PLANFORGE_QUILL=system),
#     found through quill.pc, of type RelWithDebInfo; installed with DESTDIR;
#  4. the staged tree copied elsewhere: quill.pc and the CMake package still
#     point into it; without them the library is still found by name (a
#     MinSizeRel build); the three programs are within the size budget and
#     of one size: every build type a firmware build takes is a size build;
#  5. the programs of 1 and 3 installed into two device roots, each with its
#     own libquill, run on a copy of examples/: every file and stream alike;
#  6. the Buildroot and Yocto descriptions pass only options that exist,
#     and carry what a firmware build needs of them.
# With a toolchain file, everything is built for its target, and the
# staging sysroot is a device SDK's: the target's C library, libexpat and
# the staged libquill in one folder, given as PLANFORGE_SYSROOT. The program
# built against it takes every library from it (the linker's trace) and
# needs no symbol version that its libraries there lack; the programs run
# under the emulator inside the roots.
#   build_paths_test.sh SOURCE_DIR BUILD_DIR [TOOLCHAIN_FILE [EMULATOR...]]
set -eu
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
toolchain=${3:-}
case $toolchain in
/* | "") ;;
*) toolchain=$src/$toolchain ;;
esac
emulator=${4:-}
emulator=${emulator%% *}
jobs=4

work=$(mktemp -d "$build/build-paths.XXXXXX")
cleanup() {
    [ -n "${PLANFORGE_KEEP_TEST_DIRS:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
log=$work/log
fail() {
    echo "FAIL: $*"
    exit 1
}
# Runs a command with its output in the log; shows the log when it fails.
quiet() {
    if ! "$@" >"$log" 2>&1; then
        cat "$log"
        fail "$*"
    fi
}

# Every build is configured as a distribution build is: /usr, lib/.
#   configure DIR BUILD_TYPE OPTION...
configure() {
    dir=$1 type=$2
    shift 2
    if [ -n "$toolchain" ]; then
        set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    fi
    quiet cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib "$@"
}
cache() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}
# The programs and shared libraries a build links, one a line, sorted.
linked() {
    ninja -C "$1" -t targets all | sed -n 's/^\([^:]*\): C[A-Z]*_\(EXECUTABLE\|SHARED_LIBRARY\)_LINKER_.*/\1/p' |
        sed 's:.*/::' | sort | tr '\n' ' '
}
needed() {
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' '
}
# The files of a tree, relative to it, one a line.
tree() {
    (cd "$1" && find . ! -type d | sort)
}

# 1. Device-only build with the bundled libquill: no test framework needed.
dev=$work/device
# The checkout's revision as the build is configured (a tree edited while
# the test runs may be described otherwise after it).
checkout=
if [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$(realpath "$src")" ]; then
    checkout=$(git -C "$src" describe --always --dirty)
fi
configure "$dev" Release -DPLANFORGE_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
[ "$(linked "$dev")" = "libquill.so.1 planforge " ] ||
    fail "a device-only build links: $(linked "$dev")"
arch=$(sed -n 's/^set(CMAKE_C_LIBRARY_ARCHITECTURE "\(.*\)")$/\1/p' "$dev"/CMakeFiles/*/CMakeCCompiler.cmake)
[ -n "$arch" ] || fail "no library architecture in $dev"
libdirs="/lib/$arch /usr/lib/$arch /usr/$arch/lib"

# 2. libquill alone, installed as an SDK's staging sysroot holds it.
stage=$work/staging
quiet cmake --build "$dev" -j $jobs --target quill
[ ! -e "$dev/planforge" ] || fail "building libquill built the program"
DESTDIR=$stage quiet cmake --install "$dev" --component libquill
expect="./usr/include/quill.h
./usr/lib/cmake/Quill/QuillConfig.cmake
./usr/lib/cmake/Quill/QuillConfigVersion.cmake
./usr/lib/cmake/Quill/QuillTargets-release.cmake
./usr/lib/cmake/Quill/QuillTargets.cmake
./usr/lib/libquill.so
./usr/lib/libquill.so.1
./usr/lib/pkgconfig/quill.pc"
[ "$(tree "$stage")" = "$expect" ] || fail "the libquill component installs: $(tree "$stage")"

quiet cmake --build "$dev" -j $jobs
# -V prints one line; --version adds the revision of the checkout the
# build was configured from (git describe), when the tree is one of its own.
run_built() {
    if [ -n "$toolchain" ]; then
        "$emulator" -L "/usr/$arch" "$@"
    else
        "$@"
    fi
}
version="planforge $(sed -n 's/^project(planforge VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")"
[ "$(run_built "$dev/planforge" -V)" = "$version" ] || fail "-V prints: $(run_built "$dev/planforge" -V)"
want=$version
if [ -n "$checkout" ]; then
    want="$version
built from $checkout"
    now="$version
built from $(git -C "$src" describe --always --dirty)"
else
    now=$want
fi
case $(run_built "$dev/planforge" --version) in
"$want" | "$now") ;;
*) fail "--version prints: $(run_built "$dev/planforge" --version)" ;;
esac
# The revision the program is compiled with, in a build folder.
revision() {
    ninja -C "$1" -t commands planforge | sed -n 's/.*-DPLANFORGE_REVISION=\\"\([^\\]*\)\\".*driver\.cpp.*/\1/p' | head -n 1
}
[ -n "$(revision "$dev")" ] || [ -z "$checkout" ] || fail "no revision in the compile command of $dev"
# A copy of the tree inside another repository (a firmware build's work
# folder in its own checkout) names no revision, not that repository's;
# one given is taken as it is, and one that is no revision is refused.
outer=$work/outer
mkdir -p "$outer/planforge"
git init -q "$outer"
cp -R "$src/CMakeLists.txt" "$src/src" "$src/libquill" "$src/cmake" "$src/doc" "$outer/planforge/"
configure "$work/copy" Release -DPLANFORGE_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -S "$outer/planforge"
[ -z "$(revision "$work/copy")" ] || fail "a copy inside another repository names the revision $(revision "$work/copy")"
configure "$work/copy" Release -DPLANFORGE_REVISION=v1.0.2.1-3-gabc1234 -S "$outer/planforge"
[ "$(revision "$work/copy")" = v1.0.2.1-3-gabc1234 ] || fail "PLANFORGE_REVISION given, compiled with: $(revision "$work/copy")"
if cmake -S "$outer/planforge" -B "$work/copy" '-DPLANFORGE_REVISION=1.0 "x"' >"$log" 2>&1; then
    fail "PLANFORGE_REVISION with a space and quotes was accepted"
fi
image_bundled=$work/image-bundled
DESTDIR=$image_bundled quiet cmake --install "$dev"
for f in usr/bin/planforge usr/share/man/man1/planforge.1 usr/lib/libquill.so.1 usr/lib/pkgconfig/quill.pc; do
    [ -f "$image_bundled/$f" ] || fail "the device-only build does not install $f"
done

# For a target, the SDK's sysroot: the target's C library (its start files,
# libc.so with its paths inside the sysroot, the libraries themselves and
# the C headers), libexpat with expat.pc, and the staged libquill.
# Natively the staged tree is a prefix of its own.
sdk=$stage
if [ -n "$toolchain" ]; then
    sdk=$work/sysroot
    mkdir -p "$sdk/lib" "$sdk/usr/lib/pkgconfig" "$sdk/usr/include"
    tc=/usr/$arch
    for f in ld-linux-armhf.so.3 libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1 libgcc_s.so.1; do
        cp -L "$tc/lib/$f" "$sdk/lib/"
    done
    for f in crt1.o crti.o crtn.o Scrt1.o libc_nonshared.a libc.so libm.so; do
        if head -c 64 "$tc/lib/$f" | grep -q 'GNU ld script'; then
            sed "s:$tc/lib/\(lib[a-z_]*\.a\):/usr/lib/\1:g; s:$tc/lib/:/lib/:g" "$tc/lib/$f" >"$sdk/usr/lib/$f"
        else
            cp -L "$tc/lib/$f" "$sdk/usr/lib/"
        fi
    done
    (cd "$tc/include" && tar cf - --exclude=./c++ .) | (cd "$sdk/usr/include" && tar xf -)
    cp -L "/usr/lib/$arch/libexpat.so" "$sdk/usr/lib/"
    cp -L "/lib/$arch/libexpat.so.1" "$sdk/lib/"
    cp /usr/include/expat.h /usr/include/expat_external.h "/usr/include/$arch/expat_config.h" "$sdk/usr/include/"
    sed 's:^libdir=.*:libdir=${prefix}/lib:' "/usr/lib/$arch/pkgconfig/expat.pc" >"$sdk/usr/lib/pkgconfig/expat.pc"
    cp -R "$stage/." "$sdk/"
fi

# 3. The program against the staged library, found through quill.pc.
with_sdk() {
    root=$1
    shift
    if [ -n "$toolchain" ]; then
        "$@" -DPLANFORGE_SYSROOT="$root"
    else
        PKG_CONFIG_PATH=$root/usr/lib/pkgconfig "$@" -DCMAKE_PREFIX_PATH="$root/usr"
    fi
}
sys=$work/system
with_sdk "$sdk" configure "$sys" RelWithDebInfo -DPLANFORGE_QUILL=system -DPLANFORGE_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
[ "$(cache "$sys" PC_QUILL_FOUND)" = 1 ] || fail "quill.pc of the staging sysroot not used"
[ "$(cache "$sys" QUILL_LIBRARY)" = "$sdk/usr/lib/libquill.so" ] ||
    fail "libquill taken from $(cache "$sys" QUILL_LIBRARY)"
[ "$(linked "$sys")" = "planforge " ] || fail "a build with the SDK's libquill links: $(linked "$sys")"
quiet cmake --build "$sys" -j $jobs
image_system=$work/image-system
DESTDIR=$image_system quiet cmake --install "$sys"
[ "$(tree "$image_system")" = "./usr/bin/planforge
./usr/share/man/man1/planforge.1" ] || fail "a build with the SDK's libquill installs: $(tree "$image_system")"
for bin in "$image_bundled/usr/bin/planforge" "$image_system/usr/bin/planforge"; do
    [ "$(needed "$bin")" = "libc.so.6 libexpat.so.1 libquill.so.1 " ] || fail "$bin needs $(needed "$bin")"
    if readelf -d "$bin" | grep -q 'R\(UN\)\?PATH'; then
        fail "$bin is installed with a run path"
    fi
done
if [ -n "$toolchain" ]; then
    # The program linked again with the linker's trace: every library and
    # start file it reads is the sysroot's or the compiler's own.
    link=$(ninja -C "$sys" -t commands planforge | tail -n 1 | sed 's: -o planforge : -Wl,--trace -o planforge.trace :')
    case $link in
    *planforge.trace*) ;;
    *) fail "no link command for planforge in $sys: $link" ;;
    esac
    compiler=$(echo "$link" | sed 's/^: && \([^ ]*\) .*/\1/')
    # Paths with their dots taken out, links left as they are.
    own=$(realpath -s "$(dirname "$("$compiler" -print-libgcc-file-name)")")
    sysroot=$(realpath -s "$sdk")
    tree=$(realpath -s "$sys")
    (cd "$sys" && eval "$link") >"$log" 2>&1 || { cat "$log"; fail "linking planforge with a trace"; }
    inputs=$(cd "$sys" && grep -E '(\.so(\.[0-9]+)*|\.a|crt[^/]*\.o)$' "$log" | xargs realpath -s)
    [ -n "$inputs" ] || fail "no libraries in the linker's trace: $(cat "$log")"
    for lib in libc.so.6 libexpat.so libquill.so Scrt1.o; do
        echo "$inputs" | grep -q "^$sysroot/.*/$lib\$" || fail "$lib not taken from the sysroot: $inputs"
    done
    for f in $inputs; do
        case $f in
        "$sysroot"/* | "$own"/* | "$tree"/*) ;;
        *) fail "the program is linked with $f, outside the sysroot $sysroot and the compiler's $own" ;;
        esac
    done
    # Every symbol version it needs, library by library, is one that the
    # sysroot's library of that name defines.
    readelf -VW "$sys/planforge" | sed -n '/\.gnu\.version_r/,$p' |
        sed -n 's/.*File: \([^ ]*\).*/file \1/p; s/.*Name: \([^ ]*\).*/version \1/p' >"$work/needs"
    [ -s "$work/needs" ] || fail "no version needs in $sys/planforge"
    file=
    while read -r kind name; do
        if [ "$kind" = file ]; then
            file=$name
            lib=$(ls "$sdk/lib/$file" "$sdk/usr/lib/$file" 2>/dev/null | head -n 1)
            [ -n "$lib" ] || fail "$file, needed by the program, is not in the sysroot"
            readelf -VW "$lib" | sed -n '/\.gnu\.version_d/,/\.gnu\.version_r/p' | sed -n 's/.*Name: \([^ ]*\).*/\1/p' >"$work/defined"
        else
            grep -qx "$name" "$work/defined" || fail "the program needs $name of $file; the sysroot's $file defines: $(cat "$work/defined" | tr '\n' ' ')"
        fi
    done <"$work/needs"
fi

# 4. The staged tree moved: both descriptions follow it.
moved=$work/moved-sdk
cp -R "$sdk" "$moved"
if [ -z "$toolchain" ]; then
    # pkg-config through the prefix alone (for a target, the program's build did it).
    incdir=$(PKG_CONFIG_PATH=$moved/usr/lib/pkgconfig pkg-config --variable=includedir quill)
    libdir=$(PKG_CONFIG_PATH=$moved/usr/lib/pkgconfig pkg-config --variable=libdir quill)
    [ "$(cd "$incdir" && pwd -P)" = "$(cd "$moved/usr/include" && pwd -P)" ] || fail "quill.pc: includedir $incdir"
    [ -f "$libdir/libquill.so.1" ] || fail "quill.pc: libdir $libdir"
fi
PKG_CONFIG_SYSROOT_DIR=$moved PKG_CONFIG_LIBDIR=$moved/usr/lib/pkgconfig quiet pkg-config --cflags --libs quill
for flag in $(cat "$log"); do
    case $flag in
    -I*) [ -f "${flag#-I}/quill.h" ] || fail "quill.pc in a sysroot: $flag" ;;
    -L*) [ -f "${flag#-L}/libquill.so.1" ] || fail "quill.pc in a sysroot: $flag" ;;
    -lquill) ;;
    *) fail "quill.pc in a sysroot: $flag" ;;
    esac
done

# A consumer of the CMake package reads one value with the library.
consumer=$work/consumer
mkdir -p "$consumer"
cat >"$consumer/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.18)
project(quill_consumer C)
find_package(Quill 1 CONFIG REQUIRED)
add_executable(read_value read_value.c)
target_link_libraries(read_value PRIVATE Quill::quill)
EOF
cat >"$consumer/read_value.c" <<'EOF'
#include <stdio.h>
#include <quill.h>
int main(int argc, char **argv)
{
    const char *pszText = argc == 3 ? Quill_ReadContent(argv[1], argv[2]) : NULL;
    if (pszText == NULL)
        return 1;
    printf("%s\n", pszText);
    return 0;
}
EOF
tcargs=
[ -z "$toolchain" ] || tcargs=-DCMAKE_TOOLCHAIN_FILE=$toolchain
with_sdk "$moved" quiet cmake -S "$consumer" -B "$consumer/build" -G Ninja $tcargs
quiet cmake --build "$consumer/build"
[ "$(cache "$consumer/build" Quill_DIR)" = "$moved/usr/lib/cmake/Quill" ] ||
    fail "the CMake package taken from $(cache "$consumer/build" Quill_DIR)"
needed "$consumer/build/read_value" | grep -q 'libquill.so.1' || fail "the consumer does not need libquill.so.1"
dusk=$src/examples/etc/conf.d/config_duskset.xml
want=$(sed -n 's:.*<daymodeendtime>\(.*\)</daymodeendtime>.*:\1:p' "$dusk")
if [ -n "$toolchain" ]; then
    got=$("$emulator" -L "$moved" -E "LD_LIBRARY_PATH=$moved/usr/lib" "$consumer/build/read_value" \
        "$dusk" /root/dusksetting/daymodeendtime)
else
    got=$("$consumer/build/read_value" "$dusk" /root/dusksetting/daymodeendtime)
fi
[ -n "$want" ] && [ "$got" = "$want" ] || fail "the consumer read '$got', the file holds '$want'"

# Without quill.pc and the CMake package, the library is found by name.
rm -rf "$moved/usr/lib/pkgconfig/quill.pc" "$moved/usr/lib/cmake/Quill"
byname=$work/by-name
with_sdk "$moved" configure "$byname" MinSizeRel -DPLANFORGE_QUILL=system -DPLANFORGE_TESTS=OFF
[ "$(cache "$byname" PC_QUILL_FOUND)" != 1 ] || fail "a quill.pc was found in $moved"
[ "$(cache "$byname" QUILL_LIBRARY)" = "$moved/usr/lib/libquill.so" ] ||
    fail "without quill.pc libquill is taken from $(cache "$byname" QUILL_LIBRARY)"
[ "$(cache "$byname" QUILL_INCLUDE_DIR)" = "$moved/usr/include" ] ||
    fail "without quill.pc quill.h is taken from $(cache "$byname" QUILL_INCLUDE_DIR)"
if cmake -S "$src" -B "$work/bad" -DPLANFORGE_QUILL=sdk >"$log" 2>&1; then
    fail "PLANFORGE_QUILL=sdk was accepted"
fi

# The device program of every build type a firmware build takes (Release,
# RelWithDebInfo, and the MinSizeRel that the size budget measures) is
# within the budget, and of one size: the size flags apply to each.
quiet cmake --build "$byname" -j $jobs
sizes=
for dir in "$dev" "$sys" "$byname"; do
    CMAKE=cmake quiet sh "$src/scripts/size-report.sh" --check "$dir"
    size=$(sed -n 's/.*: \([0-9]*\) bytes installed stripped.*/\1/p' "$log")
    [ -n "$size" ] || fail "no size for $dir: $(cat "$log")"
    sizes="$sizes $(cache "$dir" CMAKE_BUILD_TYPE)=$size"
done
[ "$(echo "$sizes" | tr ' ' '\n' | sed -n 's/.*=//p' | sort -u | wc -l)" = 1 ] ||
    fail "the build types give programs of different sizes:$sizes"

# A build in the source tree is refused before it writes a Makefile there.
insrc=$work/in-source
mkdir -p "$insrc"
cp "$src/CMakeLists.txt" "$src/Makefile" "$insrc/"
if cmake -S "$insrc" -B "$insrc" -G "Unix Makefiles" >"$log" 2>&1; then
    fail "a build in the source tree was accepted"
fi
cmp -s "$src/Makefile" "$insrc/Makefile" || fail "a build in the source tree replaced its Makefile"
tr -s ' \n' '  ' <"$log" | grep -q 'cmake -S \. -B build' || fail "no hint for a build in the source tree: $(cat "$log")"

# With nothing of libquill left, the message says what to do.
rm -f "$moved"/usr/lib/libquill.so* "$moved/usr/include/quill.h"
tcargs=
[ -z "$toolchain" ] || tcargs=-DCMAKE_TOOLCHAIN_FILE=$toolchain
if with_sdk "$moved" cmake -S "$src" -B "$work/none" -G Ninja -DPLANFORGE_QUILL=system -DPLANFORGE_TESTS=OFF $tcargs >"$log" 2>&1; then
    fail "PLANFORGE_QUILL=system without libquill was accepted"
fi
for hint in -DCMAKE_PREFIX_PATH= -DPLANFORGE_QUILL=bundled; do
    tr -s ' \n' '  ' <"$log" | grep -q -- "$hint" || fail "no $hint in the message: $(cat "$log")"
done

# 5. Each program in a device root of its own: its image, the libraries it
# needs (libquill.so.1 from its own build or from the staging sysroot) and
# a copy of examples/. Entered with chroot, through a user namespace when
# not root; a program for another target runs under the emulator, which
# comes into the root with the host libraries it needs.
copy_libraries() {
    root=$1
    shift
    todo="$*"
    while [ -n "$todo" ]; do
        next=
        for f in $todo; do
            for lib in $(needed "$f"); do
                [ -e "$root/lib/$lib" ] || [ -e "$root/usr/lib/$lib" ] && continue
                from=
                for d in $libdirs; do
                    if [ -f "$d/$lib" ]; then
                        from=$d/$lib
                        break
                    fi
                done
                [ -n "$from" ] || fail "$lib (needed by $f) not in $libdirs"
                cp -L "$from" "$root/lib/$lib"
                next="$next $root/lib/$lib"
            done
        done
        todo=$next
    done
    interp=$(readelf -l "$1" | sed -n 's/.*program interpreter: \(.*\)]$/\1/p')
    for d in $libdirs; do
        if [ -f "$d/${interp##*/}" ]; then
            mkdir -p "$root${interp%/*}"
            cp -L "$d/${interp##*/}" "$root$interp"
            return 0
        fi
    done
    fail "no program interpreter $interp in $libdirs"
}
copy_emulator() {
    root=$1
    mkdir -p "$root/usr/bin"
    cp -L "$emulator" "$root/usr/bin/"
    for lib in $(ldd "$emulator" | sed -n 's:.*[[:space:]]\(/[^ ]*\) (0x.*:\1:p'); do
        mkdir -p "$root${lib%/*}"
        cp -L "$lib" "$root$lib"
    done
}
make_root() {
    root=$1 image=$2 quill=$3
    mkdir -p "$root/lib" "$root/usr/lib" "$root/tmp" "$root/etc/conf.d/event/task"
    cp -R "$image/usr" "$root/"
    [ -f "$root/usr/lib/libquill.so.1" ] || cp -L "$quill" "$root/usr/lib/libquill.so.1"
    copy_libraries "$root" "$root/usr/bin/planforge" "$root/usr/lib/libquill.so.1"
    [ -z "$toolchain" ] || copy_emulator "$root"
    cp -R "$src/examples/." "$root/"
}
run_in_root() {
    root=$1 name=$2
    shift 2
    set -- /usr/bin/planforge "$@"
    [ -z "$toolchain" ] || set -- "/usr/bin/${emulator##*/}" "$@"
    set -- "$chroot" "$root" "$@"
    [ "$(id -u)" = 0 ] || set -- "$unshare" -r "$@"
    status=0
    (cd / && env -i PATH=/usr/bin:/bin "$@" >"$root-$name.out" 2>"$root-$name.err") || status=$?
    echo "$status" >"$root-$name.status"
}
# chroot is a system program, outside a user's PATH.
chroot=$(PATH=/usr/sbin:/sbin:/usr/bin:/bin command -v chroot) || fail "no chroot in /usr/sbin:/sbin:/usr/bin:/bin"
unshare=$(PATH=/usr/sbin:/sbin:/usr/bin:/bin command -v unshare) || fail "no unshare in /usr/sbin:/sbin:/usr/bin:/bin"
root_bundled=$work/root-bundled
root_system=$work/root-system
make_root "$root_bundled" "$image_bundled" ""
# The program built against the sysroot runs on the sysroot's libraries.
[ -z "$toolchain" ] || libdirs="$sdk/lib $sdk/usr/lib"
make_root "$root_system" "$image_system" "$stage/usr/lib/libquill.so.1"
cmp -s "$root_system/usr/lib/libquill.so.1" "$stage/usr/lib/libquill.so.1" || fail "staged libquill not in the root"
# The configuration daemon stand-in of the build running this test serves
# each root (its key file and socket are made inside it) for the recording job.
paramd_pid=
stop_paramd() {
    if [ -n "$paramd_pid" ]; then
        kill "$paramd_pid" 2>/dev/null || true
        wait "$paramd_pid" 2>/dev/null || true
    fi
    paramd_pid=
}
trap 'stop_paramd; cleanup' EXIT
start_paramd() {
    if [ -n "$toolchain" ]; then
        "$emulator" -L "/usr/$arch" "$build/paramd" -C "$1" "$src/examples/paramd-tree.xml" >"$1.paramd" 2>&1 &
    else
        "$build/paramd" -C "$1" "$src/examples/paramd-tree.xml" >"$1.paramd" 2>&1 &
    fi
    paramd_pid=$!
    i=0
    while [ ! -S "$1/tmp/paramd" ]; do
        i=$((i + 1))
        [ $i -lt 600 ] && kill -0 "$paramd_pid" 2>/dev/null || fail "paramd did not come up: $(cat "$1.paramd")"
        sleep 0.05
    done
}
for root in "$root_bundled" "$root_system"; do
    start_paramd "$root"
    tree "$root" >"$root.before"
    run_in_root "$root" boot -e -r -s -d
    run_in_root "$root" profile -p profile.xml -o profile_task.xml
    tree "$root" | comm -13 "$root.before" - | tr '\n' ' ' >"$root.written"
    stop_paramd
    # Nothing to say on examples/: the daemon answered, every file opened.
    [ ! -s "$root-boot.err" ] || fail "planforge -e -r -s -d in ${root##*/}: $(cat "$root-boot.err")"
done
for run in boot profile; do
    for stream in out err status; do
        cmp -s "$root_bundled-$run.$stream" "$root_system-$run.$stream" ||
            fail "planforge $run: standard $stream differs: $(cat "$root_system-$run.$stream")"
    done
    [ "$(cat "$root_system-$run.status")" = 0 ] || fail "planforge $run: $(cat "$root_system-$run.err")"
done
written=$(cat "$root_system.written")
cmp -s "$root_bundled.written" "$root_system.written" ||
    fail "the two builds wrote different files: $(cat "$root_bundled.written") and $written"
for f in ./etc/conf.d/event/task/event_task.xml ./etc/conf.d/event/task/recording_task.xml \
    ./etc/conf.d/event/task/daynight_task.xml ./etc/conf.d/event/task/profile_task.xml \
    ./tmp/pre_media ./tmp/pre_recording ./tmp/pre_server; do
    case " $written " in
    *" $f "*) ;;
    *) fail "the run with the SDK's libquill did not write $f (wrote: $written)" ;;
    esac
done
for f in $written; do
    cmp -s "$root_bundled/$f" "$root_system/$f" || fail "$f differs between the two builds"
done
grep -q "$want" "$root_system/etc/conf.d/event/task/daynight_task.xml" ||
    fail "the day/night task does not hold the window's end $want"

# 6. The options that the Buildroot package and the Yocto recipe pass are
# the project's own (the cache of a build that set them), with values it takes.
choices=$(cache "$sys" PLANFORGE_QUILL-STRINGS | tr ';' ' ')
[ -n "$choices" ] || fail "no choices for PLANFORGE_QUILL in CMakeLists.txt"
for desc in "$src"/contrib/buildroot/package/planforge/planforge.mk "$src"/contrib/yocto/recipes-*/planforge/planforge.inc; do
    [ -f "$desc" ] || fail "no $desc"
    options=$(grep -o -- '-D[A-Za-z0-9_]*=[^ ",]*' "$desc" | sort -u)
    [ -n "$options" ] || fail "$desc passes no options"
    seen=
    for option in $options; do
        name=${option#-D}
        name=${name%%=*}
        value=${option#*=}
        type=$(sed -n "s/^$name:\([A-Z]*\)=.*/\1/p" "$sys/CMakeCache.txt")
        case $type in
        BOOL | STRING) ;;
        *) fail "$desc passes -D$name, which CMakeLists.txt does not declare" ;;
        esac
        if [ "$name" = PLANFORGE_QUILL ]; then
            case " $choices " in
            *" $value "*) seen="$seen $value" ;;
            *) fail "$desc passes PLANFORGE_QUILL=$value (choices: $choices)" ;;
            esac
        fi
    done
    for choice in $choices; do
        case " $seen " in
        *" $choice "*) ;;
        *) fail "$desc offers no PLANFORGE_QUILL=$choice" ;;
        esac
    done
done

# The Buildroot package as Buildroot's make reads it, in both choices of
# libquill (UPPERCASE as Buildroot's own: letters up, '-' to '_').
mk=$src/contrib/buildroot/package/planforge/planforge.mk
cat >"$work/buildroot.mk" <<'EOF'
qstrip = $(strip $(subst ",,$(1)))
UPPERCASE = $(shell echo '$(1)' | tr 'a-z-' 'A-Z_')
cmake-package =
include $(PACKAGE_MK)
show:
	@echo 'site=$(PLANFORGE_SITE)'
	@echo 'version=$(PLANFORGE_VERSION)'
	@echo 'deps=$(PLANFORGE_DEPENDENCIES)'
	@echo 'opts=$(PLANFORGE_CONF_OPTS)'
	@echo 'staging=$(PLANFORGE_INSTALL_STAGING)'
	@echo 'insource=$(PLANFORGE_SUPPORTS_IN_SOURCE_BUILD)'
	@echo 'license=$(PLANFORGE_LICENSE)'
	@echo 'files=$(PLANFORGE_LICENSE_FILES)'
	@echo "rsync=$(PLANFORGE_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS)"
EOF
# The package of the br2-external tree of the checkout TREE, enabled, as
# make reads it with the settings given; its output in the log.
#   buildroot_in TREE VARIABLE=VALUE...
buildroot_in() {
    tree=$1
    shift
    make -s -f "$work/buildroot.mk" PACKAGE_MK="$tree/contrib/buildroot/package/planforge/planforge.mk" \
        BR2_EXTERNAL_PLANFORGE_PATH="$tree/contrib/buildroot" BR2_PACKAGE_PLANFORGE=y "$@" show >"$log" 2>&1
}
buildroot() {
    buildroot_in "$src" "$@" || { cat "$log"; fail "make cannot read $mk"; }
}
value() {
    sed -n "s/^$1=//p" "$log"
}
licence=$(sed -n '1s/ License$//p' "$src/LICENSE")
[ -n "$licence" ] || fail "LICENSE does not name its licence on its first line"
config=$src/contrib/buildroot/package/planforge/Config.in
grep -q '^config BR2_PACKAGE_PLANFORGE_QUILL_PROVIDER$' "$config" ||
    fail "no BR2_PACKAGE_PLANFORGE_QUILL_PROVIDER in the Buildroot package's Config.in"
# The choice's defaults: the SDK's when the package that the provider
# names by default is in the configuration, else the bundled one.
defaults=$(sed -n '/^choice$/,/^endchoice$/s/^[[:space:]]*default //p' "$config" | tr '\n' ';')
[ "$defaults" = "BR2_PACKAGE_PLANFORGE_QUILL_SDK if BR2_PACKAGE_LIBQUILL;BR2_PACKAGE_PLANFORGE_QUILL_BUNDLED;" ] ||
    fail "the libquill choice defaults to: $defaults"
provider=$(sed -n '/^config BR2_PACKAGE_PLANFORGE_QUILL_PROVIDER$/,/^$/s/^[[:space:]]*default "\(.*\)"$/\1/p' "$config")
[ "$provider" = libquill ] || fail "the provider defaults to '$provider', not the package of BR2_PACKAGE_LIBQUILL"
buildroot BR2_PACKAGE_PLANFORGE_QUILL_SDK=y BR2_PACKAGE_PLANFORGE_QUILL_PROVIDER='"sdk-libquill"' BR2_PACKAGE_SDK_LIBQUILL=y
[ "$(value site)" = "$(realpath "$src")" ] || fail "the Buildroot package builds $(value site), not $src"
[ "$(value version)" = "${version#planforge }" ] || fail "the Buildroot package's version is $(value version), CMakeLists.txt's ${version#planforge }"
case " $(value deps) " in *" sdk-libquill "*) ;; *) fail "with the SDK's libquill the package depends on: $(value deps)" ;; esac
case " $(value opts) " in *" -DPLANFORGE_QUILL=system "*) ;; *) fail "with the SDK's libquill: $(value opts)" ;; esac
[ "$(value insource)" = NO ] || fail "Buildroot builds planforge in its source copy"
[ "$(value license)" = "$licence" ] || fail "the Buildroot package's licence is '$(value license)', LICENSE's $licence"
[ -n "$(value files)" ] || fail "the Buildroot package names no licence file"
for f in $(value files); do
    [ -f "$src/$f" ] || fail "the Buildroot package's licence file $f is not in the tree"
done
# The copy Buildroot builds from has no .git: the package passes the
# checkout's revision, and none for a tree that is no checkout of its own.
if [ -n "$checkout" ]; then
    case " $(value opts) " in
    *" -DPLANFORGE_REVISION=$(git -C "$src" describe --always) "* | *" -DPLANFORGE_REVISION=$(git -C "$src" describe --always)-dirty "*) ;;
    *) fail "the Buildroot package does not pass the checkout's revision: $(value opts)" ;;
    esac
fi
copy=$work/copy-of-contrib
mkdir -p "$copy/contrib"
cp -R "$src/contrib/buildroot" "$copy/contrib/"
buildroot_in "$copy" BR2_PACKAGE_PLANFORGE_QUILL_BUNDLED=y || { cat "$log"; fail "make cannot read the package in $copy"; }
case " $(value opts) " in *PLANFORGE_REVISION*) fail "a tree that is no checkout passes a revision: $(value opts)" ;; esac
# Each build folder of the Makefile is left out of the copy (rsync's
# patterns, anchored at the tree, are taken as shell patterns here).
patterns=$(value rsync | tr -d "'" | sed 's/--exclude=//g')
[ -n "$patterns" ] || fail "the Buildroot package copies every build folder"
for dir in $(sed -n 's/^[A-Z]*BUILD := //p' "$src/Makefile"); do
    left=
    for pattern in $patterns; do
        case "/$dir/" in $pattern) left=1 ;; esac
    done
    [ -n "$left" ] || fail "the Buildroot package copies the build folder $dir"
done
# The SDK's libquill from a package that the configuration does not
# enable: one line that says what to do, before Buildroot's own complaint.
if buildroot_in "$src" BR2_PACKAGE_PLANFORGE_QUILL_SDK=y BR2_PACKAGE_PLANFORGE_QUILL_PROVIDER='"sdk-libquill"'; then
    fail "the SDK's libquill from a package that is not enabled was accepted"
fi
[ "$(grep -c . "$log")" = 1 ] || fail "more than one line: $(cat "$log")"
for hint in sdk-libquill BR2_PACKAGE_PLANFORGE_QUILL_PROVIDER bundled; do
    grep -q "$hint" "$log" || fail "no $hint in: $(cat "$log")"
done
# Empty: the toolchain's sysroot holds libquill; nothing more is asked.
buildroot BR2_PACKAGE_PLANFORGE_QUILL_SDK=y BR2_PACKAGE_PLANFORGE_QUILL_PROVIDER='""'
case " $(value opts) " in *" -DPLANFORGE_QUILL=system "*) ;; *) fail "with the sysroot's libquill: $(value opts)" ;; esac
buildroot BR2_PACKAGE_PLANFORGE_QUILL_BUNDLED=y BR2_PACKAGE_PLANFORGE_QUILL_PROVIDER='"sdk-libquill"'
case " $(value deps) " in *" sdk-libquill "*) fail "with the bundled libquill the package depends on: $(value deps)" ;; esac
case " $(value opts) " in *" -DPLANFORGE_QUILL=bundled "*) ;; *) fail "with the bundled libquill: $(value opts)" ;; esac
[ "$(value staging)" = YES ] || fail "the bundled libquill is not installed to staging"

# The Yocto layer: its recipe builds the checkout it stands in (the
# externalsrc class, nothing fetched) at the version CMakeLists.txt
# declares; the licence file's checksum; the bundled library's package only
# with bundled-quill; without a recipe for the SDK's libquill the recipe is
# left out with what to set.
dir=$(ls -d "$src"/contrib/yocto/recipes-*/planforge)
bb=$dir/planforge.bb
inc=$dir/planforge.inc
[ -f "$bb" ] && [ -f "$inc" ] || fail "no planforge.bb and planforge.inc in $dir"
grep -qx 'require planforge.inc' "$bb" || fail "$bb does not require planforge.inc"
grep -qx 'inherit externalsrc' "$bb" || fail "$bb does not build the checkout with externalsrc"
! grep -q '^SRC\(REV\|_URI\)' "$bb" "$inc" || fail "the layer's recipe fetches: $(grep '^SRC\(REV\|_URI\)' "$bb" "$inc")"
grep -qx 'EXTERNALSRC_SYMLINKS = ""' "$bb" || fail "$bb: externalsrc would add links to the checkout"
# The recipe's inline Python and its function, run on a datastore of the
# few variables they read: what bitbake would make of them.
python3 - "$bb" "$inc" "$src" "$work/yocto" >"$log" 2>&1 <<'EOF' || { cat "$log"; fail "the Yocto recipe"; }
import os, re, sys
bb, inc, src, scratch = sys.argv[1:]
class Data:
    def __init__(self, values):
        self.values = values
    def getVar(self, name):
        return self.values.get(name)
def fail(text):
    sys.exit(text)
recipe = open(bb).read()
m = re.search(r'^PLANFORGE_CHECKOUT := "\$\{@(.*)\}"$', recipe, re.M)
if not m:
    fail(bb + ": no PLANFORGE_CHECKOUT")
checkout = eval(m.group(1), {"os": os, "d": Data({"THISDIR": os.path.dirname(bb)})})
if os.path.realpath(checkout) != os.path.realpath(src):
    fail(bb + ": builds " + checkout + ", not the checkout " + src)
if not re.search(r'^EXTERNALSRC \??= "\$\{PLANFORGE_CHECKOUT\}"$', recipe, re.M):
    fail(bb + ": EXTERNALSRC is not the checkout")
pv = re.search(r'^PV = "(.*)"$', recipe, re.M)
version = re.search(r'^project\(planforge VERSION ([0-9.]+) ', open(os.path.join(src, "CMakeLists.txt")).read(), re.M)
if not pv or not version or pv.group(1) != version.group(1):
    fail(bb + ": PV %s, CMakeLists.txt %s" % (pv and pv.group(1), version and version.group(1)))
text = open(inc).read()
m = re.search(r'^def planforge_quill_found\(d\):\n(?:    .*\n)*', text, re.M)
if not m:
    fail(inc + ": no planforge_quill_found")
space = {"os": os}
exec(m.group(0), space)
found = space["planforge_quill_found"]
layer = os.path.join(scratch, "meta-sdk")
os.makedirs(os.path.join(layer, "recipes-sdk", "vendor-quill"))
open(os.path.join(layer, "recipes-sdk", "vendor-quill", "vendor-quill_2.1.bb"), "w").close()
os.makedirs(os.path.join(layer, "recipes-sdk", "libquill"))
open(os.path.join(layer, "recipes-sdk", "libquill", "libquill_%.bbappend"), "w").close()
bbfiles = os.path.join(layer, "recipes-*", "*", "*.bb") + " " + os.path.join(layer, "recipes-*", "*", "*.bbappend")
for values, want in [
    ({"QUILL_PROVIDER": "vendor-quill", "BBFILES": bbfiles}, True),
    ({"QUILL_PROVIDER": "libquill", "BBFILES": bbfiles}, False),
    ({"QUILL_PROVIDER": "vendor", "BBFILES": bbfiles}, False),
    ({"QUILL_PROVIDER": "libquill", "BBFILES": bbfiles, "PREFERRED_PROVIDER_libquill": "vendor-quill"}, True),
    ({"QUILL_PROVIDER": "libquill"}, False),
]:
    if found(Data(values)) != want:
        fail("planforge_quill_found with %s: %s, not %s" % (values, not want, want))
skip = re.search(r"raise bb\.parse\.SkipRecipe\('(.*)' % d\.getVar\('QUILL_PROVIDER'\)\)", text)
reason = skip and skip.group(1).replace("\\'", "'")
if not reason or "set QUILL_PROVIDER" not in reason or 'PACKAGECONFIG += "bundled-quill"' not in reason:
    fail(inc + ": without the SDK's recipe, no reason naming QUILL_PROVIDER and bundled-quill")
EOF
[ "$(sed -n 's/^LICENSE = "\(.*\)"$/\1/p' "$inc")" = "$licence" ] || fail "$inc: LICENSE is not \"$licence\""
sum=$(sed -n 's|^LIC_FILES_CHKSUM = "file://LICENSE;md5=\([0-9a-f]*\)"$|\1|p' "$inc")
[ -n "$sum" ] || fail "$inc: no LIC_FILES_CHKSUM for LICENSE"
[ "$(md5sum <"$src/LICENSE" | cut -d' ' -f1)" = "$sum" ] || fail "$inc: LIC_FILES_CHKSUM does not match LICENSE"
grep -qF 'PACKAGE_BEFORE_PN = "${@bb.utils.contains('"'PACKAGECONFIG', 'bundled-quill', '\${PN}-libquill', '', d)}\"" "$inc" ||
    fail "$inc: the bundled libquill's package is not \${PN}-libquill, with bundled-quill only"
grep -q '^FILES:${PN}-libquill = ' "$inc" || fail "$inc: no FILES for \${PN}-libquill"

echo "build paths: device-only, staged libquill ($arch), system libquill by pkg-config and by name, CMake package, DESTDIR installs alike"
