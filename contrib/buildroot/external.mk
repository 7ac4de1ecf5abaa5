include $(sort $(wildcard $(BR2_EXTERNAL_PLANFORGE_PATH)/package/*/*.mk))
