/*
 * Opens a plug-in bundle and plays the host's side of its interfaces, so tests can drive it and
 * inspect what it did. The loader walks from bundle path to factory and stops at the first failed
 * step, leaving its message in error. The host objects keep what the plug-in hands them in public
 * vectors, which the tests read directly or fill beforehand. AudioBuffers lends its memory to a
 * process call, so it has to outlive the ProcessData it was attached to. EditorFrame supplies the
 * event loop: whatever is registered with it runs inside RunUntil, on the caller's thread.
 */
#include "host_support.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vorlex {

namespace host {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Serves objects with a single interface: the answer to FUnknown and to Interface is the same
// pointer. A match adds a reference that the caller must release; a miss nulls the output, so no
// stale pointer is left behind.
template <typename Self, typename Interface>
tresult AnswerSelf(Self* self, const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (FUnknown::iid.Matches(iid) || Interface::iid.Matches(iid)) {
    *obj = static_cast<Interface*>(self);
    self->addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

}  // namespace

// Each step depends on the one before it, so the first failure records its message and returns,
// and an empty error means that a factory was obtained. The destructor still runs after such a
// failure, which is why it tests every pointer before using it.
LoadedModule::LoadedModule(const std::string& bundlePath) {
  std::string bundle = bundlePath;
  while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
  const std::size_t slash = bundle.rfind('/');
  // For "/a/Vorlex.vst3/" the trailing slash is already gone, so the stem starts as "Vorlex.vst3"
  // and is later cut to "Vorlex". A path without a slash is taken whole.
  std::string stem = bundle.substr(slash == std::string::npos ? 0 : slash + 1);
  // The size test comes first because compare needs at least five characters before the end, and
  // it also refuses a bundle named just ".vst3".
  if (stem.size() <= 5 || stem.compare(stem.size() - 5, 5, ".vst3") != 0) {
    error = "not a .vst3 bundle: " + bundle;
    return;
  }
  stem.resize(stem.size() - 5);
  utsname names{};
  uname(&names);
  if (!IsDirectory(bundle)) {
    error = "bundle is not a directory";
    return;
  }
  if (!IsDirectory(bundle + "/Contents")) {
    error = "Expecting 'Contents' as first subfolder.";
    return;
  }
  // The folder name follows the running machine: uname reports x86_64 on a 64-bit PC, which gives
  // "x86_64-linux".
  const std::string arch = bundle + "/Contents/" + names.machine + "-linux";
  if (!IsDirectory(arch)) {
    error = "Expecting architecture subfolder " + arch;
    return;
  }
  libraryPath = arch + "/" + stem + ".so";
  // RTLD_LOCAL keeps the plug-in's symbols from resolving references in libraries loaded later;
  // the entry points are looked up through the handle instead.
  handle = dlopen(libraryPath.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    error = std::string("dlopen failed: ") + dlerror();
    return;
  }
  moduleEntry = reinterpret_cast<ModuleEntryFunc>(dlsym(handle, "ModuleEntry"));
  moduleExit = reinterpret_cast<ModuleExitFunc>(dlsym(handle, "ModuleExit"));
  getPluginFactory = reinterpret_cast<GetPluginFactoryFunc>(dlsym(handle, "GetPluginFactory"));
  if (!moduleEntry) {
    error = "The shared library does not export the required 'ModuleEntry' function";
    return;
  }
  if (!moduleExit) {
    error = "The shared library does not export the required 'ModuleExit' function";
    return;
  }
  if (!getPluginFactory) {
    error = "The shared library does not export the required 'GetPluginFactory' function";
    return;
  }
  if (!moduleEntry(handle)) {
    error = "Calling 'ModuleEntry' failed";
    // Clearing the pointer keeps the destructor from calling ModuleExit after an entry that
    // failed. The library itself is still closed there.
    moduleExit = nullptr;
    return;
  }
  factory = getPluginFactory();
  if (!factory) error = "GetPluginFactory returned null";
}

// The order matters: the factory's code and ModuleExit both live in the library, so the factory is
// released first, the exit function runs next, and dlclose comes last. Interfaces obtained from
// the module must be released before this point.
LoadedModule::~LoadedModule() {
  if (factory) factory->release();
  if (moduleExit) moduleExit();
  if (handle) dlclose(handle);
}

// ---- MemoryStream ------------------------------------------------------------------

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
  return AnswerSelf<MemoryStream, IBStream>(this, iid, obj);
}

// Running out of data is not an error: the call succeeds with a smaller count, down to 0. With 10
// bytes stored and position 8, a request for 4 copies 2 and moves the position to 10. Callers
// therefore have to look at numBytesRead, not just at the result.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  ++readCalls;
  if (numBytesRead) *numBytesRead = 0;
  if (!buffer || numBytes < 0) return kInvalidArgument;
  // seek may place the position beyond the end, which would make the difference negative; clamping
  // it turns that into an empty read.
  const int64 available = std::max<int64>(0, static_cast<int64>(bytes.size()) - position);
  int64 count = std::min<int64>(numBytes, available);
  if (maxBytesPerCall > 0) count = std::min<int64>(count, maxBytesPerCall);
  if (count > 0) std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(count));
  position += count;
  if (numBytesRead) *numBytesRead = static_cast<int32>(count);
  return kResultOk;
}

// Overwrites from the current position and grows the vector where needed. With maxBytesPerCall set
// to 3, a 10-byte write stores 3 bytes and still returns kResultOk, so a caller that doesn't loop
// on numBytesWritten loses the rest.
tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  ++writeCalls;
  if (numBytesWritten) *numBytesWritten = 0;
  if (!buffer || numBytes < 0) return kInvalidArgument;
  int64 count = numBytes;
  if (maxBytesPerCall > 0) count = std::min<int64>(count, maxBytesPerCall);
  // Bytes between the old end and a position beyond it become zero, since resize value-initializes
  // them.
  if (position + count > static_cast<int64>(bytes.size()))
    bytes.resize(static_cast<std::size_t>(position + count));
  if (count > 0) std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(count));
  position += count;
  if (numBytesWritten) *numBytesWritten = static_cast<int32>(count);
  return kResultOk;
}

// A mode other than set or current counts from the end. A target below 0 is refused and leaves the
// position as it was, while a target beyond the end is accepted.
tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = mode == kIBSeekSet   ? 0
               : mode == kIBSeekCur ? position
                                    : static_cast<int64>(bytes.size());
  if (base + pos < 0) return kInvalidArgument;
  position = base + pos;
  if (result) *result = position;
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (!pos) return kInvalidArgument;
  *pos = position;
  return kResultOk;
}

// ---- Parameter changes and events ------------------------------------------------------

tresult ParamQueue::queryInterface(const TUID iid, void** obj) {
  return AnswerSelf<ParamQueue, IParamValueQueue>(this, iid, obj);
}

tresult ParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  if (index < 0 || index >= getPointCount()) return kInvalidArgument;
  sampleOffset = points[static_cast<std::size_t>(index)].first;
  value = points[static_cast<std::size_t>(index)].second;
  return kResultOk;
}

// Points stay in the order they were added; nothing sorts them by offset, so the caller has to add
// them in the order the plug-in should see.
tresult ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  points.emplace_back(sampleOffset, value);
  index = getPointCount() - 1;
  return kResultOk;
}

tresult ParameterChanges::queryInterface(const TUID iid, void** obj) {
  return AnswerSelf<ParameterChanges, IParameterChanges>(this, iid, obj);
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= getParameterCount()) return nullptr;
  return &queues[static_cast<std::size_t>(index)];
}

// Keeps one queue per id: a known id yields its existing queue and index. A new id may make the
// vector reallocate, so queue pointers handed out earlier are valid only until then.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  for (std::size_t i = 0; i < queues.size(); ++i) {
    if (queues[i].id == id) {
      index = static_cast<int32>(i);
      return &queues[i];
    }
  }
  queues.emplace_back(id);
  index = getParameterCount() - 1;
  return &queues.back();
}

void ParameterChanges::Add(ParamID id, int32 offset, ParamValue value) {
  int32 index = 0;
  int32 point = 0;
  addParameterData(id, index)->addPoint(offset, value, point);
}

tresult EventList::queryInterface(const TUID iid, void** obj) {
  return AnswerSelf<EventList, IEventList>(this, iid, obj);
}

tresult EventList::getEvent(int32 index, Event& e) {
  if (index < 0 || index >= getEventCount()) return kInvalidArgument;
  e = events[static_cast<std::size_t>(index)];
  return kResultOk;
}

tresult EventList::addEvent(Event& e) {
  events.push_back(e);
  return kResultOk;
}

// ---- Handler and context -------------------------------------------------------------

tresult RecordingComponentHandler::queryInterface(const TUID iid, void** obj) {
  return AnswerSelf<RecordingComponentHandler, IComponentHandler>(this, iid, obj);
}

tresult RecordingComponentHandler::beginEdit(ParamID id) {
  calls.push_back("begin " + std::to_string(id));
  return kResultOk;
}

tresult RecordingComponentHandler::performEdit(ParamID id, ParamValue value) {
  char text[64];
  // %g keeps six significant digits and drops trailing zeros: 1.0 is recorded as "1" and 0.1234567
  // as "0.123457". Expected strings in tests must follow that form.
  std::snprintf(text, sizeof text, "perform %u %g", id, value);
  calls.emplace_back(text);
  return kResultOk;
}

tresult RecordingComponentHandler::endEdit(ParamID id) {
  calls.push_back("end " + std::to_string(id));
  return kResultOk;
}

tresult RecordingComponentHandler::restartComponent(int32 flags) {
  calls.push_back("restart " + std::to_string(flags));
  return kResultOk;
}

// Two interfaces live in this object, so each request needs its own cast. FUnknown goes through
// IHostApplication, the same face AsUnknown returns, which keeps the object's identity pointer the
// same. Clearing offersRunLoop makes it act as a host without a run loop.
tresult TestHostContext::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (FUnknown::iid.Matches(iid) || IHostApplication::iid.Matches(iid)) {
    *obj = static_cast<IHostApplication*>(this);
  } else if (offersRunLoop && IRunLoop::iid.Matches(iid)) {
    *obj = static_cast<IRunLoop*>(this);
  } else {
    return kNoInterface;
  }
  addRef();
  return kResultOk;
}

tresult TestHostContext::getName(String128 name) {
  static const char16_t text[] = u"Vorlex test host";
  std::memset(name, 0, sizeof(String128));
  std::memcpy(name, text, sizeof text);
  return kResultOk;
}

tresult TestHostContext::createInstance(TUID, TUID, void** obj) {
  if (obj) *obj = nullptr;
  return kNotImplemented;
}

tresult TestHostContext::registerEventHandler(IEventHandler*, FileDescriptor) {
  return kNotImplemented;
}
tresult TestHostContext::unregisterEventHandler(IEventHandler*) {
  return kNotImplemented;
}

// Stores the handler without taking a reference, so the handler must stay alive until it is
// unregistered. The interval is only recorded; FireTimers pays no heed to it.
tresult TestHostContext::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
  if (!handler) return kInvalidArgument;
  timers.emplace_back(handler, milliseconds);
  return kResultOk;
}

// Removes every entry of this handler, and reports an invalid argument when there was none.
tresult TestHostContext::unregisterTimer(ITimerHandler* handler) {
  const auto before = timers.size();
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const auto& t) { return t.first == handler; }),
               timers.end());
  return timers.size() < before ? kResultOk : kInvalidArgument;
}

void TestHostContext::FireTimers() {
  // onTimer may register or unregister timers, which would invalidate iterators into the live
  // vector, so the loop walks a copy.
  const auto copy = timers;
  for (const auto& timer : copy) timer.first->onTimer();
}

// ---- Audio buffers ------------------------------------------------------------------

AudioBuffers::AudioBuffers(int inputs, int outputs, int frameCount, bool useDouble)
    : frames(frameCount), doublePrecision(useDouble) {
  // At least one sample is allocated per channel, so a buffer made for 0 frames still has real
  // channel pointers.
  const auto size = static_cast<std::size_t>(std::max(frameCount, 1));
  in32.assign(static_cast<std::size_t>(inputs), std::vector<float>(size, 0.0f));
  out32.assign(static_cast<std::size_t>(outputs), std::vector<float>(size, 0.0f));
  in64.assign(static_cast<std::size_t>(inputs), std::vector<double>(size, 0.0));
  out64.assign(static_cast<std::size_t>(outputs), std::vector<double>(size, 0.0));
  // The pointer tables are filled after the sample vectors have their final size; resizing any
  // channel later would leave its pointer stale.
  for (auto& v : in32) inPtr32.push_back(v.data());
  for (auto& v : out32) outPtr32.push_back(v.data());
  for (auto& v : in64) inPtr64.push_back(v.data());
  for (auto& v : out64) outPtr64.push_back(v.data());
}

void AudioBuffers::FillInputs(double value) {
  for (std::size_t c = 0; c < in64.size(); ++c) {
    for (int i = 0; i < frames; ++i) {
      in64[c][static_cast<std::size_t>(i)] = value * (i + 1);
      in32[c][static_cast<std::size_t>(i)] = static_cast<float>(value * (i + 1));
    }
  }
}

double AudioBuffers::Output(int channel, int frame) const {
  const auto c = static_cast<std::size_t>(channel);
  const auto i = static_cast<std::size_t>(frame);
  return doublePrecision ? out64[c][i] : out32[c][i];
}

double AudioBuffers::Input(int channel, int frame) const {
  const auto c = static_cast<std::size_t>(channel);
  const auto i = static_cast<std::size_t>(frame);
  return doublePrecision ? in64[c][i] : in32[c][i];
}

void AudioBuffers::Attach(ProcessData& data, int numSamples) {
  inBus.numChannels = static_cast<int32>(in64.size());
  outBus.numChannels = static_cast<int32>(out64.size());
  // Flags from an earlier call are cleared, so those found after processing were set by the
  // plug-in.
  inBus.silenceFlags = outBus.silenceFlags = 0;
  if (doublePrecision) {
    inBus.channelBuffers64 = inPtr64.data();
    outBus.channelBuffers64 = outPtr64.data();
  } else {
    inBus.channelBuffers32 = inPtr32.data();
    outBus.channelBuffers32 = outPtr32.data();
  }
  data.processMode = kRealtime;
  data.symbolicSampleSize = doublePrecision ? kSample64 : kSample32;
  data.numSamples = numSamples;
  // A direction without channels is presented as no bus at all, with a null pointer, and not as a
  // bus of zero channels.
  data.numInputs = in64.empty() ? 0 : 1;
  data.numOutputs = out64.empty() ? 0 : 1;
  data.inputs = in64.empty() ? nullptr : &inBus;
  data.outputs = out64.empty() ? nullptr : &outBus;
}

// Stops at the terminator or after max units, so an unterminated field is fine as long as max fits
// it. Units of 128 and above become '?', hence a surrogate pair gives two.
std::string Utf16(const char16* text, int max) {
  std::string out;
  for (int i = 0; i < max && text[i]; ++i)
    out.push_back(text[i] < 128 ? static_cast<char>(text[i]) : '?');
  return out;
}

std::string Hex(const void* bytes, int size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (int i = 0; i < size; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

// ---- EditorFrame -----------------------------------------------------------------------

namespace {

// Uses the steady clock so that a change of the system time can't stretch or cut short a timer or
// a timeout.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

tresult EditorFrame::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (FUnknown::iid.Matches(iid) || IPlugFrame::iid.Matches(iid)) {
    *obj = static_cast<IPlugFrame*>(this);
  } else if (offersRunLoop && IRunLoop::iid.Matches(iid)) {
    *obj = static_cast<IRunLoop*>(this);
  } else {
    return kNoInterface;
  }
  addRef();
  return kResultOk;
}

tresult EditorFrame::resizeView(IPlugView* view, ViewRect* newSize) {
  if (!view || !newSize) return kInvalidArgument;
  // The request is recorded before the view is called, so it is kept even when onSize refuses the
  // size.
  resizeRequests.push_back(*newSize);
  return view->onSize(newSize);
}

tresult EditorFrame::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
  if (!handler) return kInvalidArgument;
  handler->addRef();
  handlers.push_back({handler, fd});
  return kResultOk;
}

tresult EditorFrame::unregisterEventHandler(IEventHandler* handler) {
  for (auto it = handlers.begin(); it != handlers.end(); ++it) {
    if (it->handler == handler) {
      // The entry goes before the reference does, so the list no longer holds the handler if
      // release destroys it.
      handlers.erase(it);
      handler->release();
      return kResultOk;
    }
  }
  return kResultFalse;
}

tresult EditorFrame::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
  // A zero interval is refused because such a timer would be due again on every pass and poll
  // would never wait.
  if (!handler || milliseconds == 0) return kInvalidArgument;
  handler->addRef();
  timers.push_back({handler, milliseconds, NowMs() + static_cast<std::int64_t>(milliseconds)});
  return kResultOk;
}

tresult EditorFrame::unregisterTimer(ITimerHandler* handler) {
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->handler == handler) {
      timers.erase(it);
      handler->release();
      return kResultOk;
    }
  }
  return kResultFalse;
}

// With a null done this serves until the timeout and returns false. Otherwise done is checked
// before each pass and once more at the end, so it must bear repeated calls.
bool EditorFrame::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  while (!(done && done())) {
    const std::int64_t now = NowMs();
    if (now >= deadline) break;
    std::int64_t wait = deadline - now;
    // Sleep ends at the nearest event: with 100 ms left and a timer due in 16 ms, poll waits 16
    // ms. An overdue timer gives 0, because a negative timeout would make poll block indefinitely.
    for (const Timer& t : timers) wait = std::min(wait, std::max<std::int64_t>(t.dueMs - now, 0));
    std::vector<pollfd> fds;
    for (const Handler& h : handlers) fds.push_back({h.fd, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(wait));
    if (ready > 0) {
      // A handler may unregister itself or others: serve a copy.
      const std::vector<Handler> current = handlers;
      for (std::size_t i = 0; i < fds.size() && i < current.size(); ++i) {
        if (fds[i].revents & POLLIN) current[i].handler->onFDIsSet(current[i].fd);
      }
    }
    const std::int64_t after = NowMs();
    // Walks by index because onTimer may add or remove timers and so reallocate the vector.
    for (std::size_t i = 0; i < timers.size(); ++i) {
      if (timers[i].dueMs > after) continue;
      // The next due time is set before the call and counts from now, so missed ticks aren't made
      // up: a 50 ms timer due at 100 but served at 250 fires once and is next due at 300.
      timers[i].dueMs = after + static_cast<std::int64_t>(timers[i].interval);
      ITimerHandler* handler = timers[i].handler;
      ++timerCalls;
      handler->onTimer();
    }
  }
  return done && done();
}

}  // namespace host

}  // namespace vorlex
