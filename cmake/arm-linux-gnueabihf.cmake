# Cross-build for the camera's 32-bit ARM system with Debian's armhf cross
# compiler; programs and tests run under qemu-arm.
#
# Without PLANFORGE_SYSROOT the build takes Debian's armhf multiarch
# libraries (libexpat1-dev:armhf) and the compiler's own C library.
#
# -DPLANFORGE_SYSROOT=<dir> names a device SDK's sysroot: the C library,
# libexpat and libquill are taken from it and nowhere else. It becomes
# CMAKE_SYSROOT; CMake's searches and pkg-config look inside it only; and
# since Debian's compiler puts its own C library before any sysroot's, its
# start files and libc.so are taken from <dir>/usr/lib first (-B). An SDK
# that brings a toolchain file of its own should be built with that one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# The compiler checks' projects read this file again: they need the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLANFORGE_SYSROOT)

if(PLANFORGE_SYSROOT)
  set(CMAKE_SYSROOT ${PLANFORGE_SYSROOT})
  set(CMAKE_C_FLAGS_INIT "-B${PLANFORGE_SYSROOT}/usr/lib/")
  set(CMAKE_CXX_FLAGS_INIT "-B${PLANFORGE_SYSROOT}/usr/lib/")
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PLANFORGE_SYSROOT})
  set(ENV{PKG_CONFIG_LIBDIR}
    ${PLANFORGE_SYSROOT}/usr/lib/pkgconfig:${PLANFORGE_SYSROOT}/usr/share/pkgconfig:${PLANFORGE_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm -L ${PLANFORGE_SYSROOT})
else()
  # A firmware build's staging sysroot, given as -DCMAKE_FIND_ROOT_PATH=<dir>
  # (as Buildroot passes it), is searched before the toolchain's own tree.
  list(APPEND CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
  # pkg-config must see the armhf .pc files only: the staging sysroot's when
  # the caller names one (PKG_CONFIG_SYSROOT_DIR with its PKG_CONFIG_LIBDIR),
  # Debian's otherwise.
  if(NOT DEFINED ENV{PKG_CONFIG_SYSROOT_DIR})
    set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm -L /usr/arm-linux-gnueabihf)
endif()
