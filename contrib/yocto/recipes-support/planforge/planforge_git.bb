SUMMARY = "Task file and script generator for the camera's event manager"
DESCRIPTION = "planforge reads the camera's event, media, recording, server \
and profile configuration and writes the task files of the event manager \
daemon and the shell scripts that go with them."
SECTION = "console/utils"
LICENSE = "CLOSED"

# This layer lives in the planforge repository; by default the recipe builds
# the head of that repository's main branch. A product layer points SRC_URI
# and SRCREV at its own copy in a .bbappend.
PLANFORGE_REPO ?= "${@os.path.abspath(os.path.join(d.getVar('THISDIR'), '../../../..'))}"
SRC_URI = "git://${PLANFORGE_REPO};protocol=file;branch=main"
SRCREV ?= "${AUTOREV}"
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

# The bundled library in a package of its own, as the SDK's would be; its
# header, quill.pc and CMake package go to ${PN}-dev.
PACKAGE_BEFORE_PN = "libquill"
FILES:libquill = "${libdir}/libquill.so.1"
