// A host built without any of our declarations: it writes its own copies of the VST3
// interfaces (another namespace, other class names, other type information) as every real
// host does, and drives the built bundle through them. The bundle calls into this host's
// objects (the context, its run loop, the component handler, streams, parameter changes);
// in a sanitizer build those calls must not be taken for calls on objects of a wrong type.
// This file is built without the vptr check itself: a real host is not built with ours.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace elsewhere {

using tresult = std::int32_t;
// The numeric values are part of the binary contract: the bundle returns bare integers, so these
// must equal the non-Windows VST3 result codes.
constexpr tresult kOk = 0, kNoIface = -1, kFalse = 1, kNotImpl = 3;

// An interface or class id as 16 raw bytes. Ids cross the boundary as char pointers with no
// terminator, so they are compared over exactly 16 bytes, zeros included.
struct Guid {
  unsigned char bytes[16];
  bool Is(const char* other) const { return std::memcmp(bytes, other, 16) == 0; }
  const char* Raw() const { return reinterpret_cast<const char*>(bytes); }
};
constexpr Guid kUnknownId{{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kFactory3Id{{0x45, 0x55, 0xA2, 0xAB, 0xC1, 0x23, 0x4E, 0x57, 0x9B, 0x12, 0x29, 0x10,
                            0x36, 0x87, 0x89, 0x31}};
constexpr Guid kComponentId{{0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01, 0x92, 0x8E, 0xBB, 0xEE,
                             0x25, 0x69, 0x78, 0x02}};
constexpr Guid kProcessorId{{0x42, 0x04, 0x3F, 0x99, 0xB7, 0xDA, 0x45, 0x3C, 0xA5, 0x69, 0xE7, 0x9D,
                             0x9A, 0xAE, 0xC3, 0x3D}};
constexpr Guid kControllerId{{0xDC, 0xD7, 0xBB, 0xE3, 0x77, 0x42, 0x44, 0x8D, 0xA8, 0x74, 0xAA,
                              0xCC, 0x97, 0x9C, 0x75, 0x9E}};
constexpr Guid kHostAppId{{0x58, 0xE5, 0x95, 0xCC, 0xDB, 0x2D, 0x49, 0x69, 0x8B, 0x6A, 0xAF, 0x8C,
                           0x36, 0xA6, 0x64, 0xE5}};
constexpr Guid kRunLoopId{{0x18, 0xC3, 0x53, 0x66, 0x97, 0x76, 0x4F, 0x1A, 0x9C, 0x5B, 0x83, 0x85,
                           0x7A, 0x87, 0x13, 0x89}};
constexpr Guid kHandlerId{{0x93, 0xA0, 0xBE, 0xA3, 0x0B, 0xD0, 0x45, 0xDB, 0x8E, 0x89, 0x0B, 0x0C,
                           0xC1, 0xE4, 0x6A, 0xC6}};
constexpr Guid kStreamId{{0xC3, 0xBF, 0x6E, 0xA2, 0x30, 0x99, 0x47, 0x52, 0x9B, 0x6B, 0xF9, 0x90,
                          0x1E, 0xE3, 0x3E, 0x9B}};
constexpr unsigned char kVorlexClass[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                            'T',  'r',  'n',  'w',  'V',  'r',  'l',  'x'};

// Root of every interface here. The order of the virtual methods is the contract, since a call
// goes through a vtable slot, not a name. There is no virtual destructor: under the Linux C++ ABI
// it would take two slots and shift every method declared in derived classes.
class Unknown {
 public:
  virtual tresult queryInterface(const char* iid, void** obj) = 0;
  virtual std::uint32_t addRef() = 0;
  virtual std::uint32_t release() = 0;
};

// The inherited levels of the factory interface are written as one flat class, which gives the
// same slots because each level has a single base. Methods the test never calls must stay, in this
// order, to keep setHostContext in its place.
class Factory3 : public Unknown {
 public:
  virtual tresult getFactoryInfo(void* info) = 0;
  virtual std::int32_t countClasses() = 0;
  virtual tresult getClassInfo(std::int32_t index, void* info) = 0;
  virtual tresult createInstance(const char* cid, const char* iid, void** obj) = 0;
  virtual tresult getClassInfo2(std::int32_t index, void* info) = 0;
  virtual tresult getClassInfoUnicode(std::int32_t index, void* info) = 0;
  virtual tresult setHostContext(Unknown* context) = 0;
};

// initialize and terminate come first because they belong to the base interface that the component
// extends. Arguments of uncalled methods can be plain void pointers: only the slot matters for
// them.
class Component : public Unknown {
 public:
  virtual tresult initialize(Unknown* context) = 0;
  virtual tresult terminate() = 0;
  virtual tresult getControllerClassId(char* cid) = 0;
  virtual tresult setIoMode(std::int32_t mode) = 0;
  virtual std::int32_t getBusCount(std::int32_t type, std::int32_t dir) = 0;
  virtual tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index,
                             void* info) = 0;
  virtual tresult getRoutingInfo(void* in, void* out) = 0;
  virtual tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index,
                              std::uint8_t state) = 0;
  virtual tresult setActive(std::uint8_t state) = 0;
  virtual tresult setState(Unknown* stream) = 0;
  virtual tresult getState(Unknown* stream) = 0;
};

// Three 32-bit integers fill 12 bytes, 4 bytes of padding follow, and rate sits at offset 16,
// which makes 24 bytes.
struct ProcessingSetup {
  std::int32_t mode, sampleSize, maxBlock;
  double rate;
};
struct Bus {
  std::int32_t channels;
  std::uint64_t silence;
  float** buffers;
};
// Five 32-bit integers take 20 bytes, padded to 24, and seven 8-byte pointers bring the total to
// 80. The bundle reads the fields by offset, so neither their order nor their widths may change.
struct Data {
  std::int32_t mode, sampleSize, frames, inputCount, outputCount;
  Bus* inputs;
  Bus* outputs;
  Unknown* inputChanges;
  Unknown* outputChanges;
  Unknown* inputEvents;
  Unknown* outputEvents;
  void* context;
};
// Stops the build where the compiler lays these structs out differently, instead of letting the
// bundle read wrong fields at run time. The sums hold for 64-bit pointers.
static_assert(sizeof(Data) == 80 && sizeof(Bus) == 24 && sizeof(ProcessingSetup) == 24);

class Processor : public Unknown {
 public:
  virtual tresult setBusArrangements(std::uint64_t* ins, std::int32_t n, std::uint64_t* outs,
                                     std::int32_t m) = 0;
  virtual tresult getBusArrangement(std::int32_t dir, std::int32_t index, std::uint64_t& a) = 0;
  virtual tresult canProcessSampleSize(std::int32_t size) = 0;
  virtual std::uint32_t getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessingSetup& setup) = 0;
  virtual tresult setProcessing(std::uint8_t state) = 0;
  virtual tresult process(Data& data) = 0;
  virtual std::uint32_t getTailSamples() = 0;
};

class Controller : public Unknown {
 public:
  virtual tresult initialize(Unknown* context) = 0;
  virtual tresult terminate() = 0;
  virtual tresult setComponentState(Unknown* stream) = 0;
  virtual tresult setState(Unknown* stream) = 0;
  virtual tresult getState(Unknown* stream) = 0;
  virtual std::int32_t getParameterCount() = 0;
  virtual tresult getParameterInfo(std::int32_t index, void* info) = 0;
  virtual tresult getParamStringByValue(std::uint32_t id, double value, char16_t* text) = 0;
  virtual tresult getParamValueByString(std::uint32_t id, char16_t* text, double& value) = 0;
  virtual double normalizedParamToPlain(std::uint32_t id, double value) = 0;
  virtual double plainParamToNormalized(std::uint32_t id, double value) = 0;
  virtual double getParamNormalized(std::uint32_t id) = 0;
  virtual tresult setParamNormalized(std::uint32_t id, double value) = 0;
  virtual tresult setComponentHandler(Unknown* handler) = 0;
  virtual void* createView(const char* name) = 0;
};

// Counts every call the plug-in makes into this host.
int calls = 0;

// Call and reference counting shared by the host objects. They live on the stack or inside another
// object, so release never deletes. The count starts at 1 for the owner's own reference and must
// be back at 1 once the bundle has let go.
template <typename Self>
class Counted : public Self {
 public:
  std::uint32_t addRef() override { return ++calls, ++refs; }
  std::uint32_t release() override { return ++calls, --refs; }
  std::uint32_t refs = 1;

 protected:
  // queryInterface of an object with one face besides FUnknown.
  tresult Answer(const char* iid, void** obj, const Guid& face) {
    ++calls;
    *obj = nullptr;
    // The result pointer was cleared above, so a refused query leaves the caller with null and no
    // reference to give back.
    if (!kUnknownId.Is(iid) && !face.Is(iid)) return kNoIface;
    *obj = this;
    // A granted query hands out a reference that the caller must release. It also adds two to
    // calls, one for the query and one here.
    addRef();
    return kOk;
  }
};

class HostContext : public Counted<Unknown> {
 public:
  // A second face: the Linux run loop, which refuses everything as the SDK's validator does.
  class Loop : public Unknown {
   public:
    // The loop is a member of the context, not a base, so its face has its own address and vtable.
    // Queries go back to the owner, so asking the loop for the unknown face yields the context's
    // own pointer.
    explicit Loop(HostContext& owner) : owner(owner) {}
    tresult queryInterface(const char* iid, void** obj) override {
      return owner.queryInterface(iid, obj);
    }
    // References to the loop land in the context's count, so the final check on context.refs also
    // catches a run loop the bundle failed to release.
    std::uint32_t addRef() override { return owner.addRef(); }
    std::uint32_t release() override { return owner.release(); }
    // These methods override nothing: as new virtuals they take the slots right after the three of
    // Unknown, in declaration order. The refusal makes the bundle run without timers or descriptor
    // events from this host.
    virtual tresult registerEventHandler(Unknown*, int) { return ++calls, kNotImpl; }
    virtual tresult unregisterEventHandler(Unknown*) { return ++calls, kNotImpl; }
    virtual tresult registerTimer(Unknown*, std::uint64_t) { return ++calls, kNotImpl; }
    virtual tresult unregisterTimer(Unknown*) { return ++calls, kNotImpl; }
    HostContext& owner;
  };
  tresult queryInterface(const char* iid, void** obj) override {
    ++calls;
    *obj = nullptr;
    if (kUnknownId.Is(iid)) {
      *obj = static_cast<Unknown*>(this);
    } else if (kRunLoopId.Is(iid)) {
      *obj = static_cast<Unknown*>(&loop);
    } else {
      return kNoIface;
    }
    addRef();
    return kOk;
  }
  // Passing *this during construction is fine because Loop merely binds a reference and calls
  // nothing on the owner yet.
  Loop loop{*this};
};

class Handler : public Counted<Unknown> {
 public:
  tresult queryInterface(const char* iid, void** obj) override {
    return this->Answer(iid, obj, kHandlerId);
  }
  virtual tresult beginEdit(std::uint32_t) { return ++calls, kOk; }
  virtual tresult performEdit(std::uint32_t, double) { return ++calls, kOk; }
  virtual tresult endEdit(std::uint32_t) { return ++calls, kOk; }
  virtual tresult restartComponent(std::int32_t) { return ++calls, kOk; }
};

class Stream : public Counted<Unknown> {
 public:
  tresult queryInterface(const char* iid, void** obj) override {
    return this->Answer(iid, obj, kStreamId);
  }
  // Copies at most what is left and still returns kOk when short. With 10 bytes stored and at = 8,
  // a request for 4 copies 2 and sets got to 2; the next one sets got to 0, which is how the
  // reader sees the end.
  virtual tresult read(void* buffer, std::int32_t n, std::int32_t* got) {
    ++calls;
    const std::int32_t left = static_cast<std::int32_t>(bytes.size() - at);
    const std::int32_t k = n < left ? n : left;
    std::memcpy(buffer, bytes.data() + at, static_cast<std::size_t>(k));
    at += static_cast<std::size_t>(k);
    if (got) *got = k;
    return kOk;
  }
  virtual tresult write(void* buffer, std::int32_t n, std::int32_t* written) {
    ++calls;
    const auto* p = static_cast<const unsigned char*>(buffer);
    // Writing appends and leaves the read position alone, so a stream just filled by getState can
    // be read from its first byte without a seek.
    bytes.insert(bytes.end(), p, p + n);
    if (written) *written = n;
    return kOk;
  }
  // Seeking is refused, so the bundle has to restore its state by reading straight through.
  virtual tresult seek(std::int64_t, std::int32_t, std::int64_t*) { return ++calls, kFalse; }
  virtual tresult tell(std::int64_t* pos) {
    ++calls;
    if (pos) *pos = static_cast<std::int64_t>(at);
    return kOk;
  }
  std::vector<unsigned char> bytes;
  std::size_t at = 0;
};

// One parameter change: a queue with one point.
class Queue : public Counted<Unknown> {
 public:
  tresult queryInterface(const char*, void** obj) override {
    return ++calls, *obj = nullptr, kNoIface;
  }
  virtual std::uint32_t getParameterId() { return ++calls, id; }
  virtual std::int32_t getPointCount() { return ++calls, 1; }
  // The single point sets the normalized value 1.0 at the first sample of the block. Any other
  // index gets kFalse and leaves the outputs untouched.
  virtual tresult getPoint(std::int32_t index, std::int32_t& offset, double& value) {
    ++calls;
    if (index != 0) return kFalse;
    offset = 0;
    value = 1.0;
    return kOk;
  }
  virtual tresult addPoint(std::int32_t, double, std::int32_t&) { return ++calls, kFalse; }
  std::uint32_t id = 0;
};

class Changes : public Counted<Unknown> {
 public:
  tresult queryInterface(const char*, void** obj) override {
    return ++calls, *obj = nullptr, kNoIface;
  }
  virtual std::int32_t getParameterCount() { return ++calls, 1; }
  // The queue is lent without addRef: it is a member and lives as long as this object, so the
  // bundle must not release it.
  virtual Unknown* getParameterData(std::int32_t index) {
    return ++calls, index == 0 ? &queue : nullptr;
  }
  virtual Unknown* addParameterData(const std::uint32_t&, std::int32_t&) {
    return ++calls, nullptr;
  }
  Queue queue;
};

// Returns the requested face with a reference the caller must release, or null when refused. The
// cast from void needs no adjustment, as the object already answered with the pointer for that
// interface.
template <typename T>
T* Ask(Unknown* object, const Guid& iid) {
  void* face = nullptr;
  return object->queryInterface(iid.Raw(), &face) == kOk ? static_cast<T*>(face) : nullptr;
}

TEST(ForeignTypesHost, DrivesTheBundleThroughItsOwnDeclarations) {
  const std::string bundle = VORLEX_BUNDLE_PATH;
  const std::string library = bundle + "/Contents/x86_64-linux/Vorlex.so";
  // RTLD_LOCAL keeps the bundle's symbols out of the global scope, so the two sides meet just
  // through the entry points looked up below.
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
  auto getFactory = reinterpret_cast<Unknown* (*)()>(dlsym(handle, "GetPluginFactory"));
  ASSERT_TRUE(entry && exit && getFactory);
  // ModuleEntry gets the library handle and must succeed before the factory is requested.
  // ModuleExit balances it at the end.
  ASSERT_TRUE(entry(handle));
  Unknown* factory = getFactory();
  ASSERT_NE(factory, nullptr);

  HostContext context;
  Factory3* factory3 = Ask<Factory3>(factory, kFactory3Id);
  ASSERT_NE(factory3, nullptr);
  EXPECT_EQ(factory3->setHostContext(&context), kOk);
  // Taken after setHostContext, so the final count measures what the instance does, not the
  // factory.
  const int callsAtStart = calls;

  void* face = nullptr;
  ASSERT_EQ(factory3->createInstance(reinterpret_cast<const char*>(kVorlexClass),
                                     kComponentId.Raw(), &face),
            kOk);
  auto* component = static_cast<Component*>(face);
  EXPECT_EQ(component->initialize(&context), kOk);
  // Processor and controller are asked of the component itself, so all three are faces of one
  // object. It is initialized and terminated once, through the component, but each face holds its
  // own reference.
  auto* processor = Ask<Processor>(component, kProcessorId);
  auto* controller = Ask<Controller>(component, kControllerId);
  ASSERT_TRUE(processor && controller);
  Handler handler;
  EXPECT_EQ(controller->setComponentHandler(&handler), kOk);

  ProcessingSetup setup{0, 0, 512, 48000.0};  // realtime, 32-bit samples
  // Setup comes while the component is inactive, then activation, then processing; the shutdown
  // below undoes the last two in reverse. The 256-frame blocks stay under the announced maximum of
  // 512.
  EXPECT_EQ(processor->setupProcessing(setup), kOk);
  EXPECT_EQ(component->setActive(1), kOk);
  EXPECT_EQ(processor->setProcessing(1), kOk);
  std::vector<float> in(256, 0.1f), left(256), right(256);
  float* inputs[] = {in.data()};
  float* outputs[] = {left.data(), right.data()};
  Bus inBus{1, 0, inputs}, outBus{2, 0, outputs};
  Changes changes;
  // One mono input bus and one stereo output bus. Output changes, both event lists and the process
  // context are null, which the bundle has to accept. The same changes object serves all four
  // blocks, so parameter 0 is set to 1.0 in each.
  Data data{0, 0, 256, 1, 1, &inBus, &outBus, &changes, nullptr, nullptr, nullptr, nullptr};
  for (int block = 0; block < 4; ++block) EXPECT_EQ(processor->process(data), kOk);

  Stream saved;
  EXPECT_EQ(component->getState(&saved), kOk);
  EXPECT_FALSE(saved.bytes.empty());
  EXPECT_EQ(component->setState(&saved), kOk);

  EXPECT_EQ(processor->setProcessing(0), kOk);
  EXPECT_EQ(component->setActive(0), kOk);
  // Clearing the handler lets the bundle drop its reference while handler still exists; the count
  // is checked at the end.
  EXPECT_EQ(controller->setComponentHandler(nullptr), kOk);
  EXPECT_EQ(component->terminate(), kOk);
  // Gives back the five references taken above: three faces of the instance and two of the
  // factory. This must precede ModuleExit and dlclose, because release runs code inside the
  // library.
  controller->release();
  processor->release();
  component->release();
  factory3->release();
  factory->release();
  EXPECT_TRUE(exit());
  dlclose(handle);

  // The bundle did call into this host's objects, and gave back every reference it took.
  EXPECT_GT(calls, callsAtStart + 10);
  EXPECT_EQ(context.refs, 1u);
  EXPECT_EQ(handler.refs, 1u);
  EXPECT_EQ(saved.refs, 1u);
}

}  // namespace elsewhere
