#pragma once
// Our own VST3 test host: loads a built bundle with dlopen and talks to it only through
// the exported binary interface (the three entry points and the interfaces they lead to).
// Host-side objects here (streams, parameter changes, event lists, a component handler,
// a run loop) are plain stack objects whose reference counts never delete them.

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/vst3/vst3_abi.h"

namespace vorlex {

namespace host {

using namespace kit::vst3;

// An owning interface pointer: releases once when it goes.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : ptr(adopted) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : ptr(other.ptr) { other.ptr = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      ptr = other.ptr;
      other.ptr = nullptr;
    }
    return *this;
  }
  ~Ref() { reset(); }
  void reset() {
    if (ptr) ptr->release();
    ptr = nullptr;
  }
  T* get() const { return ptr; }
  T* operator->() const { return ptr; }
  explicit operator bool() const { return ptr != nullptr; }
  void** out() {
    reset();
    return reinterpret_cast<void**>(&ptr);
  }

 private:
  T* ptr = nullptr;
};

// queryInterface for T on any face; empty when the object does not answer.
template <typename T>
Ref<T> Query(FUnknown* object) {
  Ref<T> result;
  if (object && object->queryInterface(T::iid.AsTUID(), result.out()) != kResultOk) result.reset();
  return result;
}

// The bundle's library, loaded the way Linux hosts do.
class LoadedModule {
 public:
  // Checks the bundle layout (<name>.vst3/Contents/x86_64-linux/<name>.so), opens it, finds
  // the three entry points, calls ModuleEntry and GetPluginFactory. error() says what failed.
  explicit LoadedModule(const std::string& bundlePath);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool ok() const { return error.empty(); }
  std::string error;
  std::string libraryPath;
  void* handle = nullptr;
  ModuleEntryFunc moduleEntry = nullptr;
  ModuleExitFunc moduleExit = nullptr;
  GetPluginFactoryFunc getPluginFactory = nullptr;
  IPluginFactory* factory = nullptr;  // adopted: released once at unload
};

// A growable memory stream. maxBytesPerCall > 0 makes every read and write move at most
// that many bytes, as some hosts' streams do.
class MemoryStream : public IBStream {
 public:
  explicit MemoryStream(int maxBytesPerCall = 0) : maxBytesPerCall(maxBytesPerCall) {}
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return ++refs; }
  uint32 release() override { return --refs; }
  tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
  tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
  tresult seek(int64 pos, int32 mode, int64* result) override;
  tresult tell(int64* pos) override;

  std::vector<std::uint8_t> bytes;
  int64 position = 0;
  int maxBytesPerCall = 0;
  int readCalls = 0;
  int writeCalls = 0;
  std::atomic<uint32> refs{1};
};

class ParamQueue : public IParamValueQueue {
 public:
  explicit ParamQueue(ParamID id) : id(id) {}
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  ParamID getParameterId() override { return id; }
  int32 getPointCount() override { return static_cast<int32>(points.size()); }
  tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
  tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

  ParamID id;
  std::vector<std::pair<int32, ParamValue>> points;
};

class ParameterChanges : public IParameterChanges {
 public:
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
  IParamValueQueue* getParameterData(int32 index) override;
  IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;
  // Adds one point to the queue of id (made when missing).
  void Add(ParamID id, int32 offset, ParamValue value);

  std::vector<ParamQueue> queues;
};

class EventList : public IEventList {
 public:
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  int32 getEventCount() override { return static_cast<int32>(events.size()); }
  tresult getEvent(int32 index, Event& e) override;
  tresult addEvent(Event& e) override;

  std::vector<Event> events;
};

// Records every edit notification as text ("begin 0", "perform 0 1", "end 0").
class RecordingComponentHandler : public IComponentHandler {
 public:
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return ++refs; }
  uint32 release() override { return --refs; }
  tresult beginEdit(ParamID id) override;
  tresult performEdit(ParamID id, ParamValue valueNormalized) override;
  tresult endEdit(ParamID id) override;
  tresult restartComponent(int32 flags) override;

  std::vector<std::string> calls;
  std::atomic<uint32> refs{1};
};

// A run loop whose timers the test fires by hand; also answers IHostApplication.
class TestHostContext : public IHostApplication, public IRunLoop {
 public:
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return ++refs; }
  uint32 release() override { return --refs; }
  tresult getName(String128 name) override;
  tresult createInstance(TUID cid, TUID iid, void** obj) override;
  tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) override;
  tresult unregisterEventHandler(IEventHandler* handler) override;
  tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override;
  tresult unregisterTimer(ITimerHandler* handler) override;
  void FireTimers();
  FUnknown* AsUnknown() { return static_cast<IHostApplication*>(this); }

  bool offersRunLoop = true;
  std::vector<std::pair<ITimerHandler*, TimerInterval>> timers;
  std::atomic<uint32> refs{1};
};

// The frame a host gives an editor view, with the Linux run loop real hosts offer through
// it: descriptors are polled and timers fired by RunUntil, on the calling (GUI) thread.
// resizeView answers a view's request the way hosts do, by calling its onSize.
class EditorFrame : public IPlugFrame, public IRunLoop {
 public:
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return ++refs; }
  uint32 release() override { return --refs; }
  tresult resizeView(IPlugView* view, ViewRect* newSize) override;
  tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) override;
  tresult unregisterEventHandler(IEventHandler* handler) override;
  tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override;
  tresult unregisterTimer(ITimerHandler* handler) override;

  // Serves descriptors and timers until done() or the time is up; returns done().
  bool RunUntil(const std::function<bool()>& done, int timeoutMs);
  void RunFor(int ms) { RunUntil(nullptr, ms); }

  bool offersRunLoop = true;
  struct Handler {
    IEventHandler* handler;
    FileDescriptor fd;
  };
  struct Timer {
    ITimerHandler* handler;
    TimerInterval interval;
    std::int64_t dueMs;
  };
  std::vector<Handler> handlers;
  std::vector<Timer> timers;
  std::vector<ViewRect> resizeRequests;
  long long timerCalls = 0;
  std::atomic<uint32> refs{1};
};

// Audio buffers for one process call of the main buses.
class AudioBuffers {
 public:
  AudioBuffers(int inputs, int outputs, int frames, bool doublePrecision);
  // Fills input channel c with value * (i + 1) at sample i.
  void FillInputs(double value);
  double Output(int channel, int frame) const;
  double Input(int channel, int frame) const;
  // Wires the buffers into data (also its process mode, sample size and count).
  void Attach(ProcessData& data, int numSamples);

  int frames;
  bool doublePrecision;
  std::vector<std::vector<float>> in32, out32;
  std::vector<std::vector<double>> in64, out64;
  std::vector<float*> inPtr32, outPtr32;
  std::vector<double*> inPtr64, outPtr64;
  AudioBusBuffers inBus{}, outBus{};
};

std::string Utf16(const char16* text, int max = 128);
std::string Hex(const void* bytes, int size);

}  // namespace host

}  // namespace vorlex
