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
# The tree's own build folders (build/, build-san/, ...: hundreds of
# megabytes after make test) stay out of the copy Buildroot builds from.
PLANFORGE_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude='/build/' --exclude='/build-*/'
PLANFORGE_LICENSE = MIT
PLANFORGE_LICENSE_FILES = LICENSE
# CMake's files go to a folder of their own: the tree's Makefile is the project's.
PLANFORGE_SUPPORTS_IN_SOURCE_BUILD = NO
PLANFORGE_DEPENDENCIES = expat host-pkgconf
# The device program only: no tests, sandbox program or stand-ins.
PLANFORGE_CONF_OPTS = -DPLANFORGE_TESTS=OFF

ifeq ($(BR2_PACKAGE_PLANFORGE_QUILL_BUNDLED),y)
PLANFORGE_CONF_OPTS += -DPLANFORGE_QUILL=bundled
PLANFORGE_INSTALL_STAGING = YES
else
PLANFORGE_CONF_OPTS += -DPLANFORGE_QUILL=system
# The package that puts the SDK's libquill.so.1 and quill.h into staging.
PLANFORGE_QUILL_PROVIDER = $(call qstrip,$(BR2_PACKAGE_PLANFORGE_QUILL_PROVIDER))
PLANFORGE_DEPENDENCIES += $(PLANFORGE_QUILL_PROVIDER)
ifeq ($(BR2_PACKAGE_PLANFORGE),y)
ifneq ($(PLANFORGE_QUILL_PROVIDER),)
ifneq ($(BR2_PACKAGE_$(call UPPERCASE,$(PLANFORGE_QUILL_PROVIDER))),y)
$(error planforge: libquill is to come from the package $(PLANFORGE_QUILL_PROVIDER), which is not enabled: enable it, name another in BR2_PACKAGE_PLANFORGE_QUILL_PROVIDER, or choose the bundled libquill)
endif
endif
endif
endif

# The revision --version names: the copy Buildroot builds from holds no
# .git, so it is taken from the tree itself when that is a checkout of its own.
ifeq ($(BR2_PACKAGE_PLANFORGE),y)
ifeq ($(PLANFORGE_OVERRIDE_SRCDIR),)
ifeq ($(shell git -C $(PLANFORGE_SITE) rev-parse --show-toplevel 2>/dev/null),$(PLANFORGE_SITE))
PLANFORGE_CONF_OPTS += -DPLANFORGE_REVISION=$(shell git -C $(PLANFORGE_SITE) describe --always --dirty 2>/dev/null)
endif
endif
endif

$(eval $(cmake-package))
