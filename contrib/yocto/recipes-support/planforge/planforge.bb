# planforge as the checkout that holds this layer has it, uncommitted
# changes included (as Buildroot's local site does): the layer lies in
# contrib/yocto of that checkout. Its program names the checkout's git
# revision in --version. A product layer that pins a release writes a
# recipe of its own on planforge.inc (see the README).
require planforge.inc

PV = "1.0.2.1"

PLANFORGE_CHECKOUT := "${@os.path.abspath(os.path.join(d.getVar('THISDIR'), '../../../..'))}"
inherit externalsrc
EXTERNALSRC ?= "${PLANFORGE_CHECKOUT}"
# Built in the work directory; nothing is added to the checkout.
EXTERNALSRC_BUILD ?= "${WORKDIR}/build"
EXTERNALSRC_SYMLINKS = ""
