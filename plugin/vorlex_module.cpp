// What the plug-in module supplies to the kit's host layers (kit/core/plugin_module.h).

#include "kit/core/plugin_module.h"
#include "plugin/editor_attachment.h"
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

std::unique_ptr<IGraphics> MakeEditor(IPluginBase& plugin, int width, int height) {
  auto* vorlex = dynamic_cast<vorlex::Vorlex*>(&plugin);
  if (!vorlex) return nullptr;
  auto graphics = vorlex::MakeEditorGraphics(*vorlex, width, height);
  try {
    vorlex::EditorLayoutFunc(*vorlex, graphics.get());
  } catch (...) {
    vorlex->OnUIClose();  // the pointers into the half-built layout go with it
    throw;
  }
  return graphics;
}

}  // namespace kit
