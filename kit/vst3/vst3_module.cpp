/*
 * Offers a VST3 host a single factory with a single class and builds plug-in instances through it.
 * A host calls ModuleEntry, then GetPluginFactory, reads the class data and calls createInstance,
 * which goes through CreatePluginInstance to the plug-in's own MakePlugin. The class data is built
 * on first use and only read afterwards; instance creation, the host context and the entry count
 * each have their own mutex. The ModuleExit that matches the first ModuleEntry runs the exit hooks
 * and then gives up the host context.
 */
#include "kit/vst3/vst3_module.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "kit/core/module_lifetime.h"
#include "kit/core/plugin_module.h"
#include "kit/vst3/vst3_component.h"
#include "kit/vst3/vst3_strings.h"

namespace kit::vst3 {
namespace {

std::mutex& CreationMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guards the pointer in FactoryHostContext. Setting, acquiring and clearing it all take this lock,
// so a reader cannot take a reference on a context that is being released.
std::mutex& HostContextMutex() {
  static std::mutex mutex;
  return mutex;
}

// Returns a reference to the pointer itself so that callers can replace it. A non-null value owns
// one reference on the host's object.
FUnknown*& FactoryHostContext() {
  static FUnknown* context = nullptr;
  return context;
}

// The one class of the module, filled once.
struct ClassRecord {
  PFactoryInfo factory{};
  PClassInfo2 info2{};
  PClassInfoW infoW{};
  Uid cid{};
};

const ClassRecord& TheClass() {
  // Initialization of a function-local static is thread-safe, so concurrent first callers wait for
  // one fill. If the lambda throws, the static stays uninitialized and the next call tries again,
  // which is why the callers catch.
  static const ClassRecord record = [] {
    const PluginConfig& config = GetPluginConfig();
    const PluginModuleInfo module = GetPluginModuleInfo();
    ClassRecord r;
    CopyUtf8(r.factory.vendor, config.mfrName);
    CopyUtf8(r.factory.url, module.vendorURL);
    CopyUtf8(r.factory.email, module.vendorEmail);
    r.factory.flags = kUnicode;
    r.cid = ClassIdFor(config);
    const std::string version = VersionString(config.vendorVersion);
    const std::string subCategories = SubCategoriesFor(config);

    r.cid.CopyTo(r.info2.cid);
    r.info2.cardinality = kManyInstances;
    CopyUtf8(r.info2.category, kVstAudioEffectClass);
    CopyUtf8(r.info2.name, config.pluginName);
    r.info2.classFlags = kSimpleModeSupported;
    CopyUtf8(r.info2.subCategories, subCategories);
    CopyUtf8(r.info2.vendor, "");
    CopyUtf8(r.info2.version, version);
    CopyUtf8(r.info2.sdkVersion, kSdkVersionString);

    r.cid.CopyTo(r.infoW.cid);
    r.infoW.cardinality = kManyInstances;
    CopyUtf8(r.infoW.category, kVstAudioEffectClass);
    CopyUtf16(r.infoW.name, config.pluginName);
    r.infoW.classFlags = kSimpleModeSupported;
    CopyUtf8(r.infoW.subCategories, subCategories);
    CopyUtf16(r.infoW.vendor, "");
    CopyUtf16(r.infoW.version, version);
    CopyUtf16(r.infoW.sdkVersion, kSdkVersionString);
    return r;
  }();
  return record;
}

class PluginFactory final : public IPluginFactory3 {
 public:
  tresult queryInterface(const TUID iid, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // The four interfaces form one inheritance chain, so the same IPluginFactory3 pointer serves
    // for each of them.
    if (FUnknown::iid.Matches(iid) || IPluginFactory::iid.Matches(iid) ||
        IPluginFactory2::iid.Matches(iid) || IPluginFactory3::iid.Matches(iid)) {
      *obj = static_cast<IPluginFactory3*>(this);
      addRef();
      return kResultOk;
    }
    return kNoInterface;
  }
  // The factory lives as long as the module; the count is kept for hosts that look.
  uint32 addRef() override { return refs.fetch_add(1) + 1; }
  // Counts down but stops at 0, so an extra release cannot wrap the unsigned count. A failed
  // exchange reloads current and the loop tests it again. With a count of 2, current stays 2 after
  // the exchange and 1 is returned; with 0 the loop is skipped and 0 is returned. Nothing is
  // deleted, because the factory is a static object.
  uint32 release() override {
    uint32 current = refs.load();
    while (current > 0 && !refs.compare_exchange_weak(current, current - 1)) {
    }
    return current > 0 ? current - 1 : 0;
  }

  tresult getFactoryInfo(PFactoryInfo* info) override {
    try {
      if (!info) return kInvalidArgument;
      *info = TheClass().factory;
      return kResultOk;
    } catch (...) {
      return kInternalError;
    }
  }
  int32 countClasses() override { return 1; }
  tresult getClassInfo(int32 index, PClassInfo* info) override {
    try {
      if (!info || index != 0) return kInvalidArgument;
      // The oldest struct has a subset of the PClassInfo2 fields, so it is filled from that record
      // and both always agree.
      const PClassInfo2& full = TheClass().info2;
      std::memcpy(info->cid, full.cid, sizeof info->cid);
      info->cardinality = full.cardinality;
      std::memcpy(info->category, full.category, sizeof info->category);
      std::memcpy(info->name, full.name, sizeof info->name);
      return kResultOk;
    } catch (...) {
      return kInternalError;
    }
  }
  tresult getClassInfo2(int32 index, PClassInfo2* info) override {
    try {
      if (!info || index != 0) return kInvalidArgument;
      *info = TheClass().info2;
      return kResultOk;
    } catch (...) {
      return kInternalError;
    }
  }
  tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override {
    try {
      if (!info || index != 0) return kInvalidArgument;
      *info = TheClass().infoW;
      return kResultOk;
    } catch (...) {
      return kInternalError;
    }
  }
  // Creates an instance and returns it through the interface named by iid. *obj is null on every
  // failure after the first check. An unknown class or interface gives kNoInterface, failed
  // allocation kOutOfMemory, and any other exception, such as MakePlugin returning nothing,
  // kInternalError.
  tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    try {
      if (!TheClass().cid.Matches(cid)) return kNoInterface;
      FUnknown* instance = CreatePluginInstance(nullptr);
      // The host gets the face it asked for, or nothing; the creation reference goes.
      const tresult result = instance->queryInterface(iid, obj);
      // On success queryInterface has taken the host's own reference, so this leaves the host as
      // sole owner. On failure no other reference exists and the instance is destroyed here.
      instance->release();
      if (result != kResultOk) {
        *obj = nullptr;
        return kNoInterface;
      }
      return kResultOk;
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    } catch (...) {
      return kInternalError;
    }
  }
  tresult setHostContext(FUnknown* context) override {
    try {
      std::lock_guard<std::mutex> lock(HostContextMutex());
      FUnknown*& stored = FactoryHostContext();
      // The new context gains its reference before the old one loses its own, so passing the same
      // pointer again cannot drop it to zero in between. Null just clears the stored context.
      if (context) context->addRef();
      if (stored) stored->release();
      stored = context;
      return kResultOk;
    } catch (...) {
      return kInternalError;
    }
  }

  uint32 References() const { return refs.load(); }

 private:
  std::atomic<uint32> refs{0};
};

PluginFactory& TheFactory() {
  static PluginFactory factory;
  return factory;
}

std::mutex& EntryMutex() {
  static std::mutex mutex;
  return mutex;
}
// Number of ModuleEntry calls not yet matched by ModuleExit; read and written only under
// EntryMutex.
int moduleEntryCount = 0;

}  // namespace

// Hosts store this ID in saved projects, so changing mfrID or uniqueID makes the plug-in a
// different class to them.
Uid ClassIdFor(const PluginConfig& config) {
  return Uid::FromWords(kClassIdPrefix1, kClassIdPrefix2, config.mfrID, config.uniqueID);
}

std::string SubCategoriesFor(const PluginConfig& config) {
  switch (config.plugType) {
    case PluginType::kInstrument:
      return "Instrument";
    case PluginType::kMidiEffect:
      return "Fx|Instrument";
    case PluginType::kEffect:
    default:
      return "Fx";
  }
}

FUnknown* CreatePluginInstance(void*) {
  std::lock_guard<std::mutex> lock(CreationMutex());
  std::unique_ptr<kit::IPluginBase> plugin = MakePlugin(InstanceInfo{});
  if (!plugin) throw std::runtime_error("the plug-in module made no instance");
  auto* component = new Vst3Component(std::move(plugin));
  // The cast through IComponent settles which FUnknown base is returned.
  return static_cast<IComponent*>(component);
}

FUnknown* AcquireFactoryHostContext() {
  std::lock_guard<std::mutex> lock(HostContextMutex());
  FUnknown* context = FactoryHostContext();
  // The reference is taken while the lock is held; otherwise setHostContext could release the last
  // one between the read and this call.
  if (context) context->addRef();
  return context;
}

}  // namespace kit::vst3

#define VORLEX_EXPORT extern "C" __attribute__((visibility("default")))

VORLEX_EXPORT kit::vst3::IPluginFactory* GetPluginFactory() {
  try {
    kit::vst3::TheClass();  // fill the class record once, before any host thread races for it
  } catch (...) {
    return nullptr;
  }
  kit::vst3::PluginFactory& factory = kit::vst3::TheFactory();
  factory.addRef();
  return &factory;
}

VORLEX_EXPORT bool ModuleEntry(void*) {
  std::lock_guard<std::mutex> lock(kit::vst3::EntryMutex());
  ++kit::vst3::moduleEntryCount;
  return true;
}

VORLEX_EXPORT bool ModuleExit() {
  std::lock_guard<std::mutex> lock(kit::vst3::EntryMutex());
  // An exit without a matching entry is refused and leaves the count at 0. After two entries, the
  // first exit only lowers the count to 1 and the second does the cleanup.
  if (kit::vst3::moduleEntryCount <= 0) return false;
  if (--kit::vst3::moduleEntryCount == 0) {
    // The hooks run before HostContextMutex is taken, so they can still call
    // AcquireFactoryHostContext. EntryMutex is held meanwhile and is not recursive, so a hook must
    // not call ModuleEntry or ModuleExit.
    kit::RunModuleExitHooks();
    std::lock_guard<std::mutex> contextLock(kit::vst3::HostContextMutex());
    if (kit::vst3::FUnknown* context = kit::vst3::FactoryHostContext()) {
      try {
        context->release();
      } catch (...) {
      }
      kit::vst3::FactoryHostContext() = nullptr;
    }
  }
  return true;
}
