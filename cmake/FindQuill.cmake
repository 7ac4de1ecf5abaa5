# The SDK's libquill.so.1 and quill.h, as the imported target Quill::quill.
# pkg-config's module quill says where they are when the SDK ships it;
# otherwise they are looked up by name in the sysroot (CMAKE_FIND_ROOT_PATH)
# and the usual prefixes. Sets Quill_FOUND, QUILL_LIBRARY, QUILL_INCLUDE_DIR.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_QUILL QUIET quill)
endif()

find_path(QUILL_INCLUDE_DIR quill.h HINTS ${PC_QUILL_INCLUDE_DIRS})
# The development link first; a runtime-only SDK has the versioned file alone.
find_library(QUILL_LIBRARY NAMES quill libquill.so.1 HINTS ${PC_QUILL_LIBRARY_DIRS})
mark_as_advanced(QUILL_INCLUDE_DIR QUILL_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Quill
  REQUIRED_VARS QUILL_LIBRARY QUILL_INCLUDE_DIR
  VERSION_VAR PC_QUILL_VERSION
  REASON_FAILURE_MESSAGE "PLANFORGE_QUILL=system takes the SDK's libquill.so.1 and quill.h, and none was found: name the folder that holds lib/libquill.so and include/quill.h with -DCMAKE_PREFIX_PATH=<dir> (an SDK's sysroot: -DPLANFORGE_SYSROOT=<dir> with cmake/arm-linux-gnueabihf.cmake), or build the bundled one with -DPLANFORGE_QUILL=bundled")

if(Quill_FOUND AND NOT TARGET Quill::quill)
  add_library(Quill::quill SHARED IMPORTED)
  set_target_properties(Quill::quill PROPERTIES
    IMPORTED_LOCATION ${QUILL_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${QUILL_INCLUDE_DIR})
endif()
