################################################################################
#
# planforge
#
################################################################################

PLANFORGE_VERSION = 1.0.2.1
# The source tree that holds this br2-external tree; a product tree sets
# PLANFORGE_OVERRIDE_SRCDIR or replaces SITE with its own repository.
PLANFORGE_SITE = $(realpath $(BR2_EXTERNAL_PLANFORGE_PATH)/../..)
PLANFORGE_SITE_METHOD = local
PLANFORGE_DEPENDENCIES = expat host-pkgconf
# The device program only: no tests, sandbox program or stand-ins.
PLANFORGE_CONF_OPTS = -DPLANFORGE_TESTS=OFF

ifeq ($(BR2_PACKAGE_PLANFORGE_QUILL_BUNDLED),y)
PLANFORGE_CONF_OPTS += -DPLANFORGE_QUILL=bundled
PLANFORGE_INSTALL_STAGING = YES
else
PLANFORGE_CONF_OPTS += -DPLANFORGE_QUILL=system
endif

$(eval $(cmake-package))
