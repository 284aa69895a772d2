// What the plug-in module supplies to the kit's host layers (kit/core/plugin_module.h).

#include "kit/core/plugin_module.h"
#include "plugin/product_settings.h"
#include "plugin/vorlex.h"

const PluginConfig& GetPluginConfig() { return VorlexConfig(); }

PluginModuleInfo GetPluginModuleInfo() {
  const ProductSettings& settings = GetProductSettings();
  return {settings.vendorURL, settings.vendorEmail};
}

std::unique_ptr<IPluginBase> MakePlugin(const InstanceInfo& info) { return std::make_unique<Vorlex>(info); }
