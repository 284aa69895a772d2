#pragma once
// The four things a plug-in module supplies to the host layers of the kit. Exactly one
// library linked into a module (the plug-in's) defines them, so the choice is made at link
// time; the VST3 module and the standalone program call them.

#include <memory>
#include <string>

#include "kit/core/plugin_base.h"

namespace kit {

class IGraphics;  // kit/graphics/graphics.h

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

// The editor of an instance: its graphics of width x height pixels (the host layer passes
// the plug-in's editor size), with its fonts loaded and every control attached, ready to
// draw. Null when the instance shows no editor. The caller owns the graphics, shows them
// (IPluginBase::EditorOpened) and destroys them after IPluginBase::EditorClosing. GUI
// thread; may throw.
std::unique_ptr<IGraphics> MakeEditor(IPluginBase& plugin, int width, int height);

}  // namespace kit
