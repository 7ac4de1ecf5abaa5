# Build for the musl C library, as many cameras ship it, with Debian's
# musl-tools on the build machine's own processor; the programs run here.
#
#   sh scripts/install-deps.sh --musl build-musl
#   cmake -S . -B build-musl -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/musl.cmake \
#     -DPLANFORGE_TESTS=OFF -DPLANFORGE_SANDBOX=ON
#
# C is compiled with musl-gcc; C++ with g++ and musl's specs, the C++
# library's headers before musl's. The program uses nothing of the C++
# runtime, so everything is linked with the C driver and no libstdc++
# (GCC 12 has no -nostdlib++).
#
# The programs and libquill.so.1 are dynamic, as on the device: it brings
# its own libquill.so.1 in place of the bundled one, which a static program
# could not take. libexpat is taken from PLANFORGE_MUSL_PREFIX (default
# <build>/deps/prefix, where install-deps.sh --musl builds Debian's source of
# it) through pkg-config; it is a static archive there, linked into the
# programs and the library, so they need musl's libc.so and libquill.so.1
# only and run from wherever they are copied.
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)

execute_process(COMMAND gcc -print-multiarch OUTPUT_VARIABLE _musl_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "-gnu" "-musl" _musl_triplet "${_musl_multiarch}")
set(PLANFORGE_MUSL_SPECS /usr/lib/${_musl_triplet}/musl-gcc.specs CACHE FILEPATH "musl-gcc's specs file")
if(NOT PLANFORGE_MUSL_PREFIX)
  set(PLANFORGE_MUSL_PREFIX ${CMAKE_BINARY_DIR}/deps/prefix CACHE PATH
    "The prefix of the libraries built for musl (install-deps.sh --musl)")
endif()
# The compiler checks' projects read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLANFORGE_MUSL_SPECS PLANFORGE_MUSL_PREFIX)

execute_process(COMMAND g++ -dumpversion OUTPUT_VARIABLE _musl_gxx_version OUTPUT_STRIP_TRAILING_WHITESPACE)
# The C++ library's headers come after musl's, so that every C header is
# musl's own. They are configured for glibc and ask its version with
# __GLIBC_PREREQ, which musl does not define: the answer is no.
set(CMAKE_CXX_FLAGS_INIT
  "-specs=${PLANFORGE_MUSL_SPECS} -idirafter /usr/include/c++/${_musl_gxx_version} -idirafter /usr/include/${_musl_multiarch}/c++/${_musl_gxx_version} '-D__GLIBC_PREREQ(maj,min)=0'")

set(CMAKE_CXX_LINK_EXECUTABLE
  "gcc <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_CXX_CREATE_SHARED_LIBRARY
  "gcc <CMAKE_SHARED_LIBRARY_CXX_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> <CMAKE_SHARED_LIBRARY_CREATE_CXX_FLAGS> <SONAME_FLAG><TARGET_SONAME> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
# libquill.so.1 exports its own function, not the libexpat it carries.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--exclude-libs,libexpat.a")

set(CMAKE_FIND_ROOT_PATH ${PLANFORGE_MUSL_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the musl prefix's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} ${PLANFORGE_MUSL_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
