#include "kit/core/module_lifetime.h"

#include <mutex>
#include <vector>

namespace kit {

namespace {

// Made on first use and never destroyed: a host may call ModuleExit from its own static
// destructors at process exit, after the module's static objects are gone.
std::mutex& HookMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::vector<std::function<void()>>& Hooks() {
  static auto* hooks = new std::vector<std::function<void()>>;
  return *hooks;
}

}  // namespace

void AddModuleExitHook(std::function<void()> hook) {
  if (!hook) return;
  std::lock_guard<std::mutex> lock(HookMutex());
  Hooks().push_back(std::move(hook));
}

void RunModuleExitHooks() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    // Taking the list out frees the mutex before the calls, so a hook may add another, which then
    // waits for the next run.
    hooks.swap(Hooks());
  }
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
    }
  }
}

}  // namespace kit
