// What the plug-in module supplies to the kit's host layers (kit/core/plugin_module.h).

#include "kit/core/plugin_module.h"
#include "plugin/product_settings.h"
#include "plugin/vorlex.h"

namespace kit {

const PluginConfig& GetPluginConfig() {
  return vorlex::VorlexConfig();
}

PluginModuleInfo GetPluginModuleInfo() {
  const vorlex::ProductSettings& settings = vorlex::GetProductSettings();
  return {settings.vendorURL, settings.vendorEmail};
}

std::unique_ptr<IPluginBase> MakePlugin(const InstanceInfo& info) {
  return std::make_unique<vorlex::Vorlex>(info);
}

}  // namespace kit
