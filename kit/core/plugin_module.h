#pragma once
// The three things a plug-in module supplies to the host layers of the kit. Exactly one
// library linked into a module (the plug-in's) defines them; the VST3 module and the
// standalone program call them.

#include <memory>
#include <string>

#include "kit/core/plugin_base.h"

namespace kit {

// Facts about the maker that only the module's factory publishes.
struct PluginModuleInfo {
  std::string vendorURL;
  std::string vendorEmail;
};

// The configuration the plug-in class passes to its base; also read before any instance
// exists (a host scanning the module's classes).
const PluginConfig& GetPluginConfig();

PluginModuleInfo GetPluginModuleInfo();

// Constructs one plug-in instance; may throw. The host layers serialise the calls.
std::unique_ptr<IPluginBase> MakePlugin(const InstanceInfo& info);

}  // namespace kit
