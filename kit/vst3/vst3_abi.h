/*
 * Fixes the memory picture that a VST3 host and a plug-in share, so field order, enum values and
 * the order of virtual functions are the contract, and the only code that runs is in the small ID
 * type. A host enters through the module exports at the end, gets a factory, creates objects by
 * 16-byte ID and reaches their other interfaces through queryInterface. Audio then flows in
 * blocks: a process call receives one struct that points to buffers, parameter queues, an event
 * list and the transport state. Editing runs beside it, from controller to component handler and
 * from view to frame. Reordering, inserting or retyping a member compiles without complaint but
 * breaks every caller built against the old layout.
 */
#pragma once
// Our declarations of the VST3 binary interface on Linux x86-64: basic types, result
// codes, interface IDs, the interfaces (C++ abstract classes whose virtual tables are the
// ABI) and the structs. Written from the published facts of the interface; the layout test
// checks every size, offset and ID byte. Interfaces declare no destructor on purpose: a
// destructor would add virtual-table slots that the binary interface does not have.

#include <cstdint>
#include <cstring>

namespace kit {

namespace vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using FIDString = const char8*;
using CString = const char8*;
using TUID = char[16];
using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using CtrlNumber = int16;
using TSamples = int64;
using TQuarterNotes = double;
using AttrID = const char8*;
using FileDescriptor = int;
using TimerInterval = uint64;

// Result codes as a non-COM platform defines them.
enum : tresult {
  // Success is zero, so compare a result with a code instead of testing it as a boolean: if
  // (result) is taken for kResultFalse and for each error.
  kNoInterface = -1,
  kResultOk = 0,
  // The same value as kResultOk, so a switch cannot have a case for both.
  kResultTrue = 0,
  kResultFalse = 1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kInternalError = 4,
  kNotInitialized = 5,
  kOutOfMemory = 6,
};

// 16 ID bytes: the four declared 32-bit words, each most significant byte first.
struct Uid {
  // Held as bytes rather than as four words, so comparing and copying do not depend on the byte
  // order of the machine.
  unsigned char bytes[16];

  // Being constexpr, it makes the IDs compile-time constants, usable during static initialisation
  // in any order. Example: 0x22888DDB as l1 gives bytes 22 88 8D DB, whereas copying that word
  // from memory on x86 would give DB 8D 88 22.
  static constexpr Uid FromWords(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    // The braces matter: before C++20 a constexpr function may not define an uninitialised
    // variable.
    Uid id{};
    const uint32 words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w) {
      // The shift runs 24, 16, 8, 0 and the cast keeps the low eight bits. For w = 3 and b = 3,
      // the last byte of the fourth word lands at index 15.
      for (int b = 0; b < 4; ++b)
        id.bytes[w * 4 + b] = static_cast<unsigned char>(words[w] >> (24 - 8 * b));
    }
    return id;
  }
  // Whether 16 raw bytes (a TUID argument) hold this ID; null never does.
  bool Matches(const void* raw) const { return raw && std::memcmp(raw, bytes, 16) == 0; }
  // The target must have room for 16 bytes and must not be null; no terminator is written.
  void CopyTo(void* out) const { std::memcpy(out, bytes, 16); }
  // Points into this object, so it is valid only as long as the Uid lives. The bytes may contain
  // zeros and must not be treated as a C string.
  const char* AsTUID() const { return reinterpret_cast<const char*>(bytes); }
};

// ---- Enumerations and constants ---------------------------------------------------------

enum FactoryFlags : int32 {
  // These are bits to be combined with OR; note that the value 4 is skipped.
  kNoFlags = 0,
  kClassesDiscardable = 1,
  kLicenseCheck = 2,
  kComponentNonDiscardable = 8,
  kUnicode = 16,
};
// The largest int32, for the cardinality field of the class info structs: no limit on the number
// of instances.
constexpr int32 kManyInstances = 0x7FFFFFFF;
enum ComponentFlags : uint32 { kDistributable = 1, kSimpleModeSupported = 2 };

// Unscoped enums with a fixed underlying type convert to the int32 aliases without a cast. Their
// names land directly in namespace vst3, so a new enumerator must not reuse one such as kInput or
// kSimple.
enum MediaTypes : MediaType { kAudio = 0, kEvent = 1 };
enum BusDirections : BusDirection { kInput = 0, kOutput = 1 };
enum BusTypes : BusType { kMain = 0, kAux = 1 };
enum BusFlags : uint32 { kDefaultActive = 1, kIsControlVoltage = 2 };
enum IoModes : IoMode { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
// The value decides which member of the union in AudioBusBuffers is the one to read.
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
constexpr uint32 kNoTail = 0;
// The top value of uint32 is reserved as a marker, so a tail length returned by getTailSamples
// must not be added to without checking for it first.
constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Bits for ParameterInfo::flags. Bits 5 to 14 have no name here. An automatable bypass is
// kCanAutomate | kIsBypass = 1 + 65536 = 65537.
enum ParameterFlags : int32 {
  kParamNoFlags = 0,
  kCanAutomate = 1 << 0,
  kIsReadOnly = 1 << 1,
  kIsWrapAround = 1 << 2,
  kIsList = 1 << 3,
  kIsHidden = 1 << 4,
  kIsProgramChange = 1 << 15,
  kIsBypass = 1 << 16,
};
// No real parameter may use this ID.
constexpr ParamID kNoParamId = 0xFFFFFFFFu;
constexpr UnitID kRootUnitId = 0;
// Zero is already the root unit, so "no parent" needs a negative value: the root has id 0 and
// parentUnitId -1.
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;

// Bits for restartComponent; several changes can go in one call, for example kParamValuesChanged |
// kLatencyChanged = 4 + 8 = 12.
enum RestartFlags : int32 {
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
  kMidiCCAssignmentChanged = 1 << 5,
  kNoteExpressionChanged = 1 << 6,
  kIoTitlesChanged = 1 << 7,
  kPrefetchableSupportChanged = 1 << 8,
  kRoutingInfoChanged = 1 << 9,
  kKeyswitchChanged = 1 << 10,
  kParamIDMappingChanged = 1 << 11,
};

// Bits for the value getProcessContextRequirements returns. Tempo and time signature together are
// 64 + 128 = 192.
enum ProcessContextRequirementFlags : uint32 {
  kNeedSystemTime = 1 << 0,
  kNeedContinousTimeSamples = 1 << 1,
  kNeedProjectTimeMusic = 1 << 2,
  kNeedBarPositionMusic = 1 << 3,
  kNeedCycleMusic = 1 << 4,
  kNeedSamplesToNextClock = 1 << 5,
  kNeedTempo = 1 << 6,
  kNeedTimeSignature = 1 << 7,
  kNeedChord = 1 << 8,
  kNeedFrameRate = 1 << 9,
  kNeedTransportState = 1 << 10,
};

// The same numbers as SEEK_SET, SEEK_CUR and SEEK_END on Linux, passed as the mode of
// IBStream::seek.
enum SeekModes : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

// Each speaker is one bit, so the number of set bits in an arrangement is its channel count. The
// shift is done in int and widened afterwards; a speaker at bit 31 or above would need a 64-bit
// left operand.
constexpr Speaker kSpeakerL = 1 << 0;
constexpr Speaker kSpeakerR = 1 << 1;
constexpr Speaker kSpeakerC = 1 << 2;
constexpr Speaker kSpeakerLfe = 1 << 3;
constexpr Speaker kSpeakerLs = 1 << 4;
constexpr Speaker kSpeakerRs = 1 << 5;
constexpr Speaker kSpeakerM = 1 << 19;
constexpr SpeakerArrangement kEmptyArrangement = 0;
// Mono is a speaker of its own, bit 19 (524288), and not the left or centre one. Comparing a
// one-channel arrangement with kSpeakerC does not find it.
constexpr SpeakerArrangement kMono = kSpeakerM;
// Bits 0 and 1, so the value is 3.
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

// Controller numbers of IMidiMapping: 0..127 are control changes.
enum ControllerNumbers : CtrlNumber {
  kAfterTouch = 128,
  kPitchBend = 129,
  // A bound for loops and tables, not a controller: valid numbers are 0 to 129.
  kCountCtrlNumber = 130,
};

// The tag stored in Event::type; it tells which member of the union in Event holds the data.
enum EventTypes : uint16 {
  kNoteOnEvent = 0,
  kNoteOffEvent = 1,
  kDataEvent = 2,
  kPolyPressureEvent = 3,
  kNoteExpressionValueEvent = 4,
  kNoteExpressionTextEvent = 5,
  kChordEvent = 6,
  kScaleEvent = 7,
  kLegacyMIDICCOutEvent = 65535,
};
// Bit 15 is 32768, which fits uint16 but not int16, so the underlying type has to stay unsigned.
enum EventFlags : uint16 { kIsLive = 1 << 0, kUserReserved1 = 1 << 14, kUserReserved2 = 1 << 15 };

// Keys a host forwards through IPlugView::onKeyDown/onKeyUp: the virtual key codes
// (VirtualKeyCodes, numbered from 1) and the modifier bits (KeyModifier).
enum VirtualKeyCodes : int16 {
  // Entries without a number count on from the one above, so inserting or removing a name shifts
  // those after it up to the next explicit value. KEY_RETURN comes out as 4 and KEY_ESCAPE as 6.
  KEY_BACK = 1,
  KEY_TAB,
  KEY_CLEAR,
  KEY_RETURN,
  KEY_PAUSE,
  KEY_ESCAPE,
  KEY_SPACE,
  KEY_NEXT,
  KEY_END,
  KEY_HOME,
  KEY_LEFT,
  KEY_UP,
  KEY_RIGHT,
  KEY_DOWN,
  KEY_PAGEUP,
  KEY_PAGEDOWN,
  KEY_SELECT,
  KEY_PRINT,
  KEY_ENTER,
  KEY_SNAPSHOT,
  KEY_INSERT,
  KEY_DELETE,
  KEY_HELP,
  // Comes out as 24. The other digits have no names; digit d is KEY_NUMPAD0 + d, so 5 is 29.
  KEY_NUMPAD0,  // ..KEY_NUMPAD9 = 33
  // The explicit value steps over the unnamed digits; without it this key would become 25, which
  // is digit 1.
  KEY_MULTIPLY = 34,
  KEY_ADD,
  KEY_SEPARATOR,
  KEY_SUBTRACT,
  KEY_DECIMAL,
  KEY_DIVIDE,
  // Comes out as 40, so F5 is KEY_F1 + 4 = 44.
  KEY_F1,  // ..KEY_F12 = 51
  KEY_NUMLOCK = 52,
  KEY_SCROLL,
  KEY_SHIFT,
  KEY_CONTROL,
  KEY_ALT,
  KEY_EQUALS,
  KEY_CONTEXTMENU,
  KEY_MEDIA_PLAY,
  KEY_MEDIA_STOP,
  KEY_MEDIA_PREV,
  KEY_MEDIA_NEXT,
  KEY_VOLUME_UP,
  KEY_VOLUME_DOWN,
  // Comes out as 65 and does not continue from F12, so F13 to F24 need a range check of their own.
  KEY_F13,  // ..KEY_F24 = 76
  KEY_SUPER = 77,
};
// kCommandKey is the Ctrl key on Linux; kControlKey the Super (Windows) key.
enum KeyModifier : int16 {
  // Modifiers arrive combined, so test with & rather than ==. Ctrl+Shift is 4 + 1 = 5.
  kShiftKey = 1 << 0,
  kAlternateKey = 1 << 1,
  kCommandKey = 1 << 2,
  kControlKey = 1 << 3,
};

// Matched by content, so the spelling must stay exact. The text is copied into a 32-byte category
// field; the longer of the two class names takes 27 bytes with its terminator.
constexpr const char* kVstAudioEffectClass = "Audio Module Class";
constexpr const char* kVstComponentControllerClass = "Component Controller Class";
constexpr const char* kEditorViewType = "editor";
// Names the kind of parent given to IPlugView::attached. With this type the void pointer carries
// an X11 window ID as a number and must not be dereferenced.
constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// ---- Structs ------------------------------------------------------------------------------

struct PFactoryInfo {
  // Fixed arrays with no length beside them: a text must be cut to leave room for the terminator,
  // here at 63 characters.
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

struct PClassInfo {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

// The first four fields repeat PClassInfo at the same offsets, 116 bytes in all, and the additions
// follow them.
struct PClassInfo2 {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

// Not PClassInfo2 with wider text throughout: category and subCategories stay 8-bit. The 16-bit
// name takes 128 bytes, which moves classFlags from offset 116 to 180.
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

// Three int32 fields take 12 bytes and the double is aligned to 8, so sampleRate sits at offset 16
// and the struct is 24 bytes.
struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  // One bit per channel, bit 0 for the first: a stereo bus with both channels silent has the value
  // 3.
  uint64 silenceFlags;
  // Both members share one pointer slot; ProcessData::symbolicSampleSize says which type it really
  // has.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

// Declarations are enough here, because ProcessData holds only pointers to these types.
class IParameterChanges;
class IEventList;
struct ProcessContext;

// Pointers here may be null when there is nothing to pass, and numSamples may be 0 when a host
// only delivers parameter changes, so check before touching buffers. The five counts take 20
// bytes, and four of padding put the first pointer at 24.
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Counts steps, not states: 0 is continuous, 1 a switch, and 2 gives three states at the
  // normalized values 0, 0.5 and 1.
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

// Holds edges, not sizes: the width is right - left and the height bottom - top.
struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;
  int32 length;
  int32 noteId;
};

// The fields after pitch are in a different order from NoteOnEvent, so neither struct can be
// copied over the other.
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};

struct DataEvent {
  uint32 size;
  uint32 type;
  // Only the pointer travels with the event; copying an Event does not copy these bytes. The text
  // pointers in the events below work the same way.
  const uint8* bytes;
};

struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;
  int32 noteId;
};

struct NoteExpressionValueEvent {
  uint32 typeId;
  int32 noteId;
  double value;
};

struct NoteExpressionTextEvent {
  uint32 typeId;
  int32 noteId;
  uint32 textLen;
  const TChar* text;
};

struct ChordEvent {
  int16 root;
  int16 bassNote;
  int16 mask;
  uint16 textLen;
  const TChar* text;
};

struct ScaleEvent {
  int16 root;
  int16 mask;
  uint16 textLen;
  const TChar* text;
};

struct LegacyMIDICCOutEvent {
  uint8 controlNumber;
  int8 channel;
  int8 value;
  int8 value2;
};

// The header ends at byte 20 and the union is aligned to 8, so it starts at 24. Its largest
// member, the note expression text, also takes 24 bytes, which makes an Event 48 bytes.
struct Event {
  int32 busIndex;
  // Counted in samples from the start of the current block, not from the start of the song.
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    PolyPressureEvent polyPressure;
    NoteExpressionValueEvent noteExpressionValue;
    NoteExpressionTextEvent noteExpressionText;
    ChordEvent chord;
    ScaleEvent scale;
    LegacyMIDICCOutEvent midiCCOut;
  };
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

struct ProcessContext {
  // Flag bits that also tell which of the optional fields below are valid; read a field such as
  // tempo only when its bit is set.
  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;
  TSamples continousTimeSamples;
  TQuarterNotes projectTimeMusic;
  // In quarter notes, whatever the time signature: a 6/8 bar is 6 * 4 / 8 = 3 long.
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32 programCount;
};

// ---- Interfaces -------------------------------------------------------------------------

class FUnknown {
 public:
  // On success the returned pointer carries a reference that the caller must release. The iid
  // parameter is really a pointer, so sizeof on it gives 8 and not 16.
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  // The object frees itself when its count reaches zero, from code that knows its concrete class.
  // With no virtual destructor here, delete through an interface pointer is undefined.
  virtual uint32 release() = 0;
  // Static, so it adds nothing to the object or the virtual table. Each derived interface hides it
  // with its own; one that left it out would silently answer to its parent's ID.
  static constexpr Uid iid = Uid::FromWords(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

class IBStream : public FUnknown {
 public:
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  // The buffer is not const, so a caller with constant data needs a cast.
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
  static constexpr Uid iid = Uid::FromWords(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

class IPluginBase : public FUnknown {
 public:
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
  static constexpr Uid iid = Uid::FromWords(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

class IPluginFactory : public FUnknown {
 public:
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 countClasses() = 0;
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  // Both IDs are typed as strings but are 16 raw bytes. Compare them with Uid::Matches, since a
  // string comparison would stop at the first zero byte.
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
  static constexpr Uid iid = Uid::FromWords(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

// Each later factory appends its functions after the inherited ones, so one object can answer the
// IDs of all three factory interfaces with the same pointer.
class IPluginFactory2 : public IPluginFactory {
 public:
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
  static constexpr Uid iid = Uid::FromWords(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;
  static constexpr Uid iid = Uid::FromWords(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

// Shares IPluginBase with IEditController. A class that implements both holds two such bases, and
// queryInterface must return the pointer converted to the interface asked for.
class IComponent : public IPluginBase {
 public:
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  static constexpr Uid iid = Uid::FromWords(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

class IAudioProcessor : public FUnknown {
 public:
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                     SpeakerArrangement* outputs, int32 numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 getLatencySamples() = 0;
  // Comes before setActive(1), while the component is inactive; setProcessing(1) and the process
  // calls follow activation.
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData& data) = 0;
  virtual uint32 getTailSamples() = 0;
  static constexpr Uid iid = Uid::FromWords(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

class IProcessContextRequirements : public FUnknown {
 public:
  virtual uint32 getProcessContextRequirements() = 0;
  static constexpr Uid iid = Uid::FromWords(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

class IComponentHandler : public FUnknown {
 public:
  virtual tresult beginEdit(ParamID id) = 0;
  // Belongs between beginEdit and endEdit for the same ID, so that a host can record the whole
  // gesture as one.
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32 flags) = 0;
  static constexpr Uid iid = Uid::FromWords(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IComponentHandler2 : public FUnknown {
 public:
  virtual tresult setDirty(TBool state) = 0;
  virtual tresult requestOpenEditor(FIDString name) = 0;
  virtual tresult startGroupEdit() = 0;
  virtual tresult finishGroupEdit() = 0;
  static constexpr Uid iid = Uid::FromWords(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
};

// The view and the frame name each other, so one has to be declared ahead.
class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  // Takes the proposed rectangle and adjusts it in place to a size the view accepts.
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
  static constexpr Uid iid = Uid::FromWords(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

class IPlugFrame : public FUnknown {
 public:
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
  static constexpr Uid iid = Uid::FromWords(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

class IPlugViewContentScaleSupport : public FUnknown {
 public:
  virtual tresult setContentScaleFactor(float factor) = 0;
  static constexpr Uid iid = Uid::FromWords(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
};

class IEditController : public IPluginBase {
 public:
  // Receives the state that the component wrote, so that the controller's values match it;
  // setState below is for the controller's own data.
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  // The array parameter is only a pointer; the caller supplies 128 UTF-16 units, so at most 127
  // may be used before the terminator.
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                        String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // The returned view already carries one reference, which passes to the caller.
  virtual IPlugView* createView(FIDString name) = 0;
  static constexpr Uid iid = Uid::FromWords(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

class IEditController2 : public FUnknown {
 public:
  virtual tresult setKnobMode(int32 mode) = 0;
  virtual tresult openHelp(TBool onlyCheck) = 0;
  virtual tresult openAboutBox(TBool onlyCheck) = 0;
  static constexpr Uid iid = Uid::FromWords(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
};

class IMidiMapping : public FUnknown {
 public:
  virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel,
                                              CtrlNumber midiControllerNumber, ParamID& id) = 0;
  static constexpr Uid iid = Uid::FromWords(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
};

class IMessage;

class IConnectionPoint : public FUnknown {
 public:
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;
  static constexpr Uid iid = Uid::FromWords(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

class IUnitInfo : public FUnknown {
 public:
  virtual int32 getUnitCount() = 0;
  virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
  virtual int32 getProgramListCount() = 0;
  virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
  virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
  virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                 String128 attributeValue) = 0;
  virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
  virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                      String128 name) = 0;
  virtual UnitID getSelectedUnit() = 0;
  virtual tresult selectUnit(UnitID unitId) = 0;
  virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                               UnitID& unitId) = 0;
  virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
  static constexpr Uid iid = Uid::FromWords(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
};

class IHostApplication : public FUnknown {
 public:
  virtual tresult getName(String128 name) = 0;
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
  static constexpr Uid iid = Uid::FromWords(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

class IAttributeList : public FUnknown {
 public:
  virtual tresult setInt(AttrID id, int64 value) = 0;
  virtual tresult getInt(AttrID id, int64& value) = 0;
  virtual tresult setFloat(AttrID id, double value) = 0;
  virtual tresult getFloat(AttrID id, double& value) = 0;
  virtual tresult setString(AttrID id, const TChar* string) = 0;
  // The size is in bytes, not characters: a String128 buffer is 256.
  virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
  virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  // Hands out a pointer to the list's own data instead of filling a buffer, so the caller must not
  // free it.
  virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
  static constexpr Uid iid = Uid::FromWords(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
};

class IMessage : public FUnknown {
 public:
  virtual FIDString getMessageID() = 0;
  virtual void setMessageID(FIDString id) = 0;
  virtual IAttributeList* getAttributes() = 0;
  static constexpr Uid iid = Uid::FromWords(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
};

class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
  static constexpr Uid iid = Uid::FromWords(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

class IParameterChanges : public FUnknown {
 public:
  virtual int32 getParameterCount() = 0;
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  // The ID is passed by reference, which is a pointer in the binary interface; taking it by value
  // would change the call.
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
  static constexpr Uid iid = Uid::FromWords(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

class IEventList : public FUnknown {
 public:
  virtual int32 getEventCount() = 0;
  virtual tresult getEvent(int32 index, Event& e) = 0;
  virtual tresult addEvent(Event& e) = 0;
  static constexpr Uid iid = Uid::FromWords(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

class IUnitHandler : public FUnknown {
 public:
  virtual tresult notifyUnitSelection(UnitID unitId) = 0;
  virtual tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;
  static constexpr Uid iid = Uid::FromWords(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);
};

class IPlugInterfaceSupport : public FUnknown {
 public:
  virtual tresult isPlugInterfaceSupported(const TUID iid) = 0;
  static constexpr Uid iid = Uid::FromWords(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);
};

class IMidiLearn : public FUnknown {
 public:
  virtual tresult onLiveMIDIControllerInput(int32 busIndex, int16 channel, CtrlNumber midiCC) = 0;
  static constexpr Uid iid = Uid::FromWords(0x6B2449CC, 0x419740B5, 0xAB3C79DA, 0xC5FE5C86);
};

class IEventHandler : public FUnknown {
 public:
  virtual void onFDIsSet(FileDescriptor fd) = 0;
  static constexpr Uid iid = Uid::FromWords(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

class ITimerHandler : public FUnknown {
 public:
  virtual void onTimer() = 0;
  static constexpr Uid iid = Uid::FromWords(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

class IRunLoop : public FUnknown {
 public:
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  // Takes no descriptor: the handler alone identifies what to remove.
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  // The interval is in milliseconds, so 16 asks for about 62 calls a second.
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
  static constexpr Uid iid = Uid::FromWords(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

// IDs of interfaces we only name (hosts may ask for them).
namespace ids {
// These are plain Uid constants and not classes, so they are used directly, without ::iid.
constexpr Uid IAudioPresentationLatency =
    Uid::FromWords(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);
constexpr Uid ISizeableStream = Uid::FromWords(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
constexpr Uid IStreamAttributes = Uid::FromWords(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);
constexpr Uid INoteExpressionController =
    Uid::FromWords(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);
constexpr Uid IKeyswitchController = Uid::FromWords(0x1F2F76D3, 0xBFFB4B96, 0xB99527A5, 0x5EBCCEF4);
constexpr Uid IEditControllerHostEditing =
    Uid::FromWords(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E);
constexpr Uid IProgramListData = Uid::FromWords(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF);
constexpr Uid IUnitData = Uid::FromWords(0x6C389611, 0xD391455D, 0xB870B833, 0x94A0EFDD);
}  // namespace ids

// The three exports of a Linux module.
using ModuleEntryFunc = bool (*)(void* sharedLibraryHandle);
using ModuleExitFunc = bool (*)();
using GetPluginFactoryFunc = IPluginFactory* (*)();

}  // namespace vst3

}  // namespace kit
