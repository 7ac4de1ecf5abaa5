SUMMARY = "Task file and script generator for the camera's event manager"
DESCRIPTION = "planforge reads the camera's event, media, recording, server \
and profile configuration and writes the task files of the event manager \
daemon and the shell scripts that go with them."
SECTION = "console/utils"
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://LICENSE;md5=bdd8e26fbe8086a1f642754c17c0fdb8"

# This layer lives in the planforge repository; the recipe builds the
# release commit SRCREV of that repository's main branch. A product layer
# points SRC_URI and SRCREV at its own copy in a .bbappend.
PLANFORGE_REPO ?= "${@os.path.abspath(os.path.join(d.getVar('THISDIR'), '../../../..'))}"
SRC_URI = "git://${PLANFORGE_REPO};protocol=file;branch=main"
SRCREV = "43c4b262652c19f205d861cdd936e90f48b39021"
PV = "1.0.2.1+git${SRCPV}"
S = "${WORKDIR}/git"

DEPENDS = "expat"

inherit cmake pkgconfig

# The device program only: no tests, sandbox program or stand-ins.
EXTRA_OECMAKE = "-DPLANFORGE_TESTS=OFF"

# libquill.so.1 comes from the device SDK (the recipe QUILL_PROVIDER names)
# unless bundled-quill builds the one that comes with planforge.
PACKAGECONFIG ??= ""
PACKAGECONFIG[bundled-quill] = "-DPLANFORGE_QUILL=bundled,-DPLANFORGE_QUILL=system"
QUILL_PROVIDER ?= "libquill"
DEPENDS += "${@bb.utils.contains('PACKAGECONFIG', 'bundled-quill', '', d.getVar('QUILL_PROVIDER'), d)}"

# With bundled-quill, the bundled library in a package of its own, named
# apart from the SDK's libquill recipe's; its header, quill.pc and CMake
# package go to ${PN}-dev. Without it nothing of libquill is installed.
PACKAGE_BEFORE_PN = "${@bb.utils.contains('PACKAGECONFIG', 'bundled-quill', '${PN}-libquill', '', d)}"
FILES:${PN}-libquill = "${libdir}/libquill.so.1"
