#pragma once
// Work that must happen when the plug-in module is unloaded (joining a process-wide
// thread, say). The host layer runs the hooks once, newest first: the VST3 module at its
// last ModuleExit, the standalone program before it returns from main. Thread-safe, and
// safe from static destructors at process exit (the list outlives them).

#include <functional>

namespace kit {

void AddModuleExitHook(std::function<void()> hook);
// Runs and forgets every hook added so far; an exception of a hook is swallowed.
void RunModuleExitHooks();

}  // namespace kit
