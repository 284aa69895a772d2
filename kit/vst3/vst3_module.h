#pragma once
// The VST3 module of a kit plug-in: the process-wide factory with its one class, instance
// creation, and the three exported entry points of a Linux module (defined in
// vst3_module.cpp with default visibility: GetPluginFactory, ModuleEntry, ModuleExit).

#include <string>

#include "kit/core/plugin_config.h"
#include "kit/vst3/vst3_abi.h"

namespace kit {

namespace vst3 {

// The first two words of every class ID this kit makes; the maker and plug-in codes follow.
constexpr uint32 kClassIdPrefix1 = 0xF2AEE70D;
constexpr uint32 kClassIdPrefix2 = 0x00DE4F4E;
constexpr const char* kSdkVersionString = "VST 3.8.0";

// (prefix, maker code, plug-in code) in the platform's byte order.
Uid ClassIdFor(const PluginConfig& config);
std::string SubCategoriesFor(const PluginConfig& config);

// Constructs one instance under a process-wide lock and returns its IComponent face with
// one reference; throws what the plug-in's constructor throws (the lock is released and the
// partly built instance freed first).
FUnknown* CreatePluginInstance(void* context);

// The context the host gave the factory (IPluginFactory3::setHostContext), with a reference
// for the caller, or null.
FUnknown* AcquireFactoryHostContext();

}  // namespace vst3

}  // namespace kit
