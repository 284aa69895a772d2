// Our binary-interface declarations against the measured layout of the interface: struct
// sizes and field offsets, the 16 bytes of every interface ID and the virtual-table slot
// of every method we call or serve. A wrong byte order or a missing padding compiles fine
// and only shows in a host as "no interface" or garbage, so each is pinned here.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "kit/vst3/vst3_abi.h"

namespace kit {

using namespace vst3;

namespace {

// One row of the layout table: a label for the trace, the value this compiler produced and the
// value the interface demands.
struct FieldCase {
  const char* what;
  std::size_t actual;
  std::size_t expected;
};

// Builds a row from the names themselves, so the label can't differ from the field that is
// measured. FIELD(ProcessData, inputs, 24) becomes the text "ProcessData.inputs", its offsetof and
// 24.
#define FIELD(type, field, offset)                  \
  FieldCase {                                       \
#type "." #field, offsetof(type, field), offset \
  }
// Also works for plain aliases and array types. String128, for example, holds 128 characters of 2
// bytes, which gives 256.
#define SIZE(type, size)                \
  FieldCase {                           \
    "sizeof " #type, sizeof(type), size \
  }

// Offsets pin the padding as well as the order of fields. In ProcessData, numOutputs ends at 20
// and the pointer after it starts at 24, so 4 bytes of padding lie between. In Event, type at 18
// is followed by payloads at 24. The sizes assume 8-byte pointers, so this table describes a
// 64-bit build. Adding, removing or resizing a field moves whatever comes after it and shows up as
// several failing rows at once.
TEST(Vst3Abi, StructSizesAndOffsets) {
  // Equal offsets are intended where members share storage: channelBuffers32 and channelBuffers64
  // both sit at 16, and the event payloads noteOn and midiCCOut both sit at 24.
  const FieldCase cases[] = {
      SIZE(PFactoryInfo, 452),
      FIELD(PFactoryInfo, url, 64),
      FIELD(PFactoryInfo, email, 320),
      FIELD(PFactoryInfo, flags, 448),
      SIZE(PClassInfo, 116),
      FIELD(PClassInfo, cardinality, 16),
      FIELD(PClassInfo, category, 20),
      FIELD(PClassInfo, name, 52),
      SIZE(PClassInfo2, 440),
      FIELD(PClassInfo2, classFlags, 116),
      FIELD(PClassInfo2, subCategories, 120),
      FIELD(PClassInfo2, vendor, 248),
      FIELD(PClassInfo2, version, 312),
      FIELD(PClassInfo2, sdkVersion, 376),
      SIZE(PClassInfoW, 696),
      FIELD(PClassInfoW, name, 52),
      FIELD(PClassInfoW, classFlags, 180),
      FIELD(PClassInfoW, subCategories, 184),
      FIELD(PClassInfoW, vendor, 312),
      FIELD(PClassInfoW, version, 440),
      FIELD(PClassInfoW, sdkVersion, 568),
      SIZE(ProcessSetup, 24),
      FIELD(ProcessSetup, symbolicSampleSize, 4),
      FIELD(ProcessSetup, maxSamplesPerBlock, 8),
      FIELD(ProcessSetup, sampleRate, 16),
      SIZE(AudioBusBuffers, 24),
      FIELD(AudioBusBuffers, silenceFlags, 8),
      FIELD(AudioBusBuffers, channelBuffers32, 16),
      FIELD(AudioBusBuffers, channelBuffers64, 16),
      SIZE(ProcessData, 80),
      FIELD(ProcessData, numSamples, 8),
      FIELD(ProcessData, numInputs, 12),
      FIELD(ProcessData, numOutputs, 16),
      FIELD(ProcessData, inputs, 24),
      FIELD(ProcessData, outputs, 32),
      FIELD(ProcessData, inputParameterChanges, 40),
      FIELD(ProcessData, outputParameterChanges, 48),
      FIELD(ProcessData, inputEvents, 56),
      FIELD(ProcessData, outputEvents, 64),
      FIELD(ProcessData, processContext, 72),
      SIZE(ParameterInfo, 792),
      FIELD(ParameterInfo, title, 4),
      FIELD(ParameterInfo, shortTitle, 260),
      FIELD(ParameterInfo, units, 516),
      FIELD(ParameterInfo, stepCount, 772),
      FIELD(ParameterInfo, defaultNormalizedValue, 776),
      FIELD(ParameterInfo, unitId, 784),
      FIELD(ParameterInfo, flags, 788),
      SIZE(BusInfo, 276),
      FIELD(BusInfo, direction, 4),
      FIELD(BusInfo, channelCount, 8),
      FIELD(BusInfo, name, 12),
      FIELD(BusInfo, busType, 268),
      FIELD(BusInfo, flags, 272),
      SIZE(RoutingInfo, 12),
      FIELD(RoutingInfo, channel, 8),
      SIZE(ViewRect, 16),
      FIELD(ViewRect, bottom, 12),
      SIZE(Event, 48),
      FIELD(Event, sampleOffset, 4),
      FIELD(Event, ppqPosition, 8),
      FIELD(Event, flags, 16),
      FIELD(Event, type, 18),
      FIELD(Event, noteOn, 24),
      FIELD(Event, midiCCOut, 24),
      SIZE(NoteOnEvent, 20),
      FIELD(NoteOnEvent, tuning, 4),
      FIELD(NoteOnEvent, velocity, 8),
      FIELD(NoteOnEvent, length, 12),
      FIELD(NoteOnEvent, noteId, 16),
      SIZE(NoteOffEvent, 16),
      FIELD(NoteOffEvent, velocity, 4),
      FIELD(NoteOffEvent, noteId, 8),
      FIELD(NoteOffEvent, tuning, 12),
      SIZE(DataEvent, 16),
      FIELD(DataEvent, bytes, 8),
      SIZE(PolyPressureEvent, 12),
      FIELD(PolyPressureEvent, pressure, 4),
      FIELD(PolyPressureEvent, noteId, 8),
      SIZE(NoteExpressionValueEvent, 16),
      FIELD(NoteExpressionValueEvent, value, 8),
      SIZE(NoteExpressionTextEvent, 24),
      FIELD(NoteExpressionTextEvent, textLen, 8),
      FIELD(NoteExpressionTextEvent, text, 16),
      SIZE(ChordEvent, 16),
      FIELD(ChordEvent, textLen, 6),
      FIELD(ChordEvent, text, 8),
      SIZE(ScaleEvent, 16),
      FIELD(ScaleEvent, textLen, 4),
      FIELD(ScaleEvent, text, 8),
      SIZE(LegacyMIDICCOutEvent, 4),
      FIELD(LegacyMIDICCOutEvent, value2, 3),
      SIZE(ProcessContext, 112),
      FIELD(ProcessContext, sampleRate, 8),
      FIELD(ProcessContext, projectTimeSamples, 16),
      FIELD(ProcessContext, systemTime, 24),
      FIELD(ProcessContext, continousTimeSamples, 32),
      FIELD(ProcessContext, projectTimeMusic, 40),
      FIELD(ProcessContext, barPositionMusic, 48),
      FIELD(ProcessContext, cycleStartMusic, 56),
      FIELD(ProcessContext, cycleEndMusic, 64),
      FIELD(ProcessContext, tempo, 72),
      FIELD(ProcessContext, timeSigNumerator, 80),
      FIELD(ProcessContext, timeSigDenominator, 84),
      FIELD(ProcessContext, chord, 88),
      FIELD(ProcessContext, smpteOffsetSubframes, 92),
      FIELD(ProcessContext, frameRate, 96),
      FIELD(ProcessContext, samplesToNextClock, 104),
      SIZE(UnitInfo, 268),
      FIELD(UnitInfo, name, 8),
      FIELD(UnitInfo, programListId, 264),
      SIZE(ProgramListInfo, 264),
      FIELD(ProgramListInfo, programCount, 260),
      SIZE(TBool, 1),
      SIZE(TChar, 2),
      SIZE(String128, 256),
      SIZE(TUID, 16),
      SIZE(SpeakerArrangement, 8),
  };
  // Rows are checked at run time and with EXPECT, so one run lists every wrong field. Static
  // assertions would have to be written out one by one and would stop the build.
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.actual, c.expected);
  }
  // Pointers and 64-bit values need 8-byte alignment here. Packing the struct to 4 would pull
  // inputs from 24 back to 20.
  EXPECT_EQ(alignof(ProcessData), 8u);
  // The size alone can't show this. 440 is a multiple of 8 as well as of 4, so a wrongly widened
  // alignment would leave sizeof unchanged.
  EXPECT_EQ(alignof(PClassInfo2), 4u);
  // 276 is a multiple of 4 but not of 8. With 8-byte alignment the struct would grow to 280, and
  // an array of them would be stepped through wrongly.
  EXPECT_EQ(alignof(BusInfo), 4u);
}

// Pairs the ID that our code declares with its expected text form. Uid is held by value, so the
// table doesn't depend on how the constant is stored.
struct IdCase {
  const char* what;
  Uid id;
  const char* hex;  // the 16 bytes in memory order
};

// Writes two upper-case digits per byte in the order the bytes lie in memory, with no regrouping
// into words. The table must use upper case too, because the result is compared as text.
std::string Hex(const Uid& id) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The high half of the byte goes first: 0xE8 gives 14 and 8, which are the digits E and 8. The
  // bytes are read as unsigned, since a negative value would shift to a negative index.
  for (unsigned char b : id.bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// An interface is asked for by these raw bytes, so their order matters as much as their values.
// IComponent must begin E8 31 FF 31. The same value stored as a little-endian 32-bit word would
// begin 31 FF 31 E8 and match nothing. When an interface is added, give it a row here.
TEST(Vst3Abi, InterfaceIdBytes) {
  // Most rows read the iid of an interface class. Those under ids:: read bare ID constants, which
  // can be recognised and named without using a class of that name here.
  const IdCase cases[] = {
      {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046"},
      {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
      {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
      {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
      {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
      {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
      {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
      {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
      {"IEditController2", IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038"},
      {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
      {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
      {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
      {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
      {"IProcessContextRequirements", IProcessContextRequirements::iid,
       "2A654303EF764E3D95B5FE83730EF6D0"},
      {"IMidiMapping", IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
      {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
      {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid,
       "65ED96908AC445258AADEF7A72EA703F"},
      {"IRunLoop", IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
      {"IEventHandler", IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
      {"ITimerHandler", ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
      {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
      {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
      {"IComponentHandler2", IComponentHandler2::iid, "F040B4B3A36045ECABCDC045B4D5A2CC"},
      {"IMessage", IMessage::iid, "936F033BC6C047DBBB0882F813C1E613"},
      {"IAttributeList", IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
      {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
      {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
      {"IEventList", IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
      {"IUnitHandler", IUnitHandler::iid, "4B5147F84654486B8DAB30BA163A3C56"},
      {"IPlugInterfaceSupport", IPlugInterfaceSupport::iid, "4FB58B9E9EAA4E0FAB361C1CCCB56FEA"},
      {"IMidiLearn", IMidiLearn::iid, "6B2449CC419740B5AB3C79DAC5FE5C86"},
      {"IAudioPresentationLatency", ids::IAudioPresentationLatency,
       "309ECE78EB7D4FAE8B2225D909FD08B6"},
      {"ISizeableStream", ids::ISizeableStream, "04F9549EE02F4E6E87E86A8747F4E17F"},
      {"IStreamAttributes", ids::IStreamAttributes, "D6CE2FFCEFAF4B8C9E74F1BB12DA44B4"},
      {"INoteExpressionController", ids::INoteExpressionController,
       "B7F8F85941234872911695814F3721A3"},
      {"IKeyswitchController", ids::IKeyswitchController, "1F2F76D3BFFB4B96B99527A55EBCCEF4"},
      {"IEditControllerHostEditing", ids::IEditControllerHostEditing,
       "C127120870594098B9DD34B36BB0195E"},
      {"IProgramListData", ids::IProgramListData, "8683B01F7B354F70A2651DEC353AF4FF"},
      {"IUnitData", ids::IUnitData, "6C389611D391455DB870B83394A0EFDD"},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing text and not bytes makes a failure print both IDs in full, so a swapped group is
    // easy to spot.
    EXPECT_EQ(Hex(c.id), c.hex);
  }
  // The documented example of the byte rule, spelled out.
  const unsigned char component[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                       0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
  // Goes through Matches and a raw byte array, without Hex, so an error in the text helper can't
  // hide one in the comparison.
  EXPECT_TRUE(IComponent::iid.Matches(component));
  // A null ID counts as no match and must not be read.
  EXPECT_FALSE(IComponent::iid.Matches(nullptr));
}

// The virtual-table slot of a virtual member function: g++ encodes a pointer to a virtual
// member as 1 + the slot's byte offset in the table.
template <typename F>
long Slot(F member) {
  // The two words of a member function pointer in the Itanium C++ ABI: the function address or
  // encoded slot, then the adjustment applied to this. Only the first word is needed for the slot.
  struct Raw {
    std::uintptr_t ptr;
    std::ptrdiff_t adjust;
  };
  // Stops the build on a compiler whose member pointers have another size. A matching size alone
  // doesn't prove the encoding: on AArch64, for instance, the virtual flag sits in the adjustment
  // word, so this decoding doesn't carry over.
  static_assert(sizeof(F) == sizeof(Raw));
  Raw raw;
  // Copies the bytes because a member pointer can't be cast to an integer, and reading it through
  // another type would be undefined behaviour.
  std::memcpy(&raw, &member, sizeof raw);
  // A clear low bit means an ordinary function address, so the method is not virtual. -1 can't
  // equal an expected slot, and the row fails.
  if ((raw.ptr & 1) == 0) return -1;
  // Removes the flag and turns bytes into entries. With 8-byte pointers slot 5 is stored as 41,
  // and (41 - 1) / 8 gives 5 again.
  return static_cast<long>((raw.ptr - 1) / sizeof(void*));
}

// One row of the slot table. An actual value of -1 says that the method has lost its virtual
// keyword, while another wrong number says that the order has changed.
struct SlotCase {
  const char* what;
  long actual;
  long expected;
};
// The method name must not be overloaded. With two candidates &type::method would be ambiguous and
// F could not be deduced.
#define SLOT(type, method, slot)                  \
  SlotCase {                                      \
#type "::" #method, Slot(&type::method), slot \
  }

// Calls across the interface go by position, so the order of declarations is part of the contract.
// FUnknown fills slots 0 to 2, and a direct child starts at 3. IComponent and IEditController
// start at 5 because IPluginBase adds two methods before them. A chain keeps counting:
// IPluginFactory ends at 6, IPluginFactory2 adds 7 and IPluginFactory3 adds 8 and 9. A virtual
// destructor in one of these bases would take slots of its own and push later methods down.
TEST(Vst3Abi, VirtualTableSlots) {
  // Where only some methods of an interface are listed, a late one still guards the count before
  // it. For IPlugView, slot 14 holds only if eleven slots lie between it and slot 3.
  const SlotCase cases[] = {
      SLOT(FUnknown, queryInterface, 0),
      SLOT(FUnknown, addRef, 1),
      SLOT(FUnknown, release, 2),
      SLOT(IPluginBase, initialize, 3),
      SLOT(IPluginBase, terminate, 4),
      SLOT(IPluginFactory, getFactoryInfo, 3),
      SLOT(IPluginFactory, countClasses, 4),
      SLOT(IPluginFactory, getClassInfo, 5),
      SLOT(IPluginFactory, createInstance, 6),
      SLOT(IPluginFactory2, getClassInfo2, 7),
      SLOT(IPluginFactory3, getClassInfoUnicode, 8),
      SLOT(IPluginFactory3, setHostContext, 9),
      SLOT(IComponent, getControllerClassId, 5),
      SLOT(IComponent, setIoMode, 6),
      SLOT(IComponent, getBusCount, 7),
      SLOT(IComponent, getBusInfo, 8),
      SLOT(IComponent, getRoutingInfo, 9),
      SLOT(IComponent, activateBus, 10),
      SLOT(IComponent, setActive, 11),
      SLOT(IComponent, setState, 12),
      SLOT(IComponent, getState, 13),
      SLOT(IAudioProcessor, setBusArrangements, 3),
      SLOT(IAudioProcessor, getBusArrangement, 4),
      SLOT(IAudioProcessor, canProcessSampleSize, 5),
      SLOT(IAudioProcessor, getLatencySamples, 6),
      SLOT(IAudioProcessor, setupProcessing, 7),
      SLOT(IAudioProcessor, setProcessing, 8),
      SLOT(IAudioProcessor, process, 9),
      SLOT(IAudioProcessor, getTailSamples, 10),
      SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),
      SLOT(IEditController, setComponentState, 5),
      SLOT(IEditController, setState, 6),
      SLOT(IEditController, getState, 7),
      SLOT(IEditController, getParameterCount, 8),
      SLOT(IEditController, getParameterInfo, 9),
      SLOT(IEditController, getParamStringByValue, 10),
      SLOT(IEditController, getParamValueByString, 11),
      SLOT(IEditController, normalizedParamToPlain, 12),
      SLOT(IEditController, plainParamToNormalized, 13),
      SLOT(IEditController, getParamNormalized, 14),
      SLOT(IEditController, setParamNormalized, 15),
      SLOT(IEditController, setComponentHandler, 16),
      SLOT(IEditController, createView, 17),
      SLOT(IMidiMapping, getMidiControllerAssignment, 3),
      SLOT(IBStream, read, 3),
      SLOT(IBStream, write, 4),
      SLOT(IBStream, seek, 5),
      SLOT(IBStream, tell, 6),
      SLOT(IComponentHandler, beginEdit, 3),
      SLOT(IComponentHandler, performEdit, 4),
      SLOT(IComponentHandler, endEdit, 5),
      SLOT(IComponentHandler, restartComponent, 6),
      SLOT(IParameterChanges, getParameterCount, 3),
      SLOT(IParameterChanges, getParameterData, 4),
      SLOT(IParameterChanges, addParameterData, 5),
      SLOT(IParamValueQueue, getParameterId, 3),
      SLOT(IParamValueQueue, getPointCount, 4),
      SLOT(IParamValueQueue, getPoint, 5),
      SLOT(IParamValueQueue, addPoint, 6),
      SLOT(IEventList, getEventCount, 3),
      SLOT(IEventList, getEvent, 4),
      SLOT(IEventList, addEvent, 5),
      SLOT(IPlugView, isPlatformTypeSupported, 3),
      SLOT(IPlugView, checkSizeConstraint, 14),
      SLOT(IRunLoop, registerEventHandler, 3),
      SLOT(IRunLoop, unregisterEventHandler, 4),
      SLOT(IRunLoop, registerTimer, 5),
      SLOT(IRunLoop, unregisterTimer, 6),
      SLOT(ITimerHandler, onTimer, 3),
      SLOT(IEventHandler, onFDIsSet, 3),
      SLOT(IHostApplication, getName, 3),
      SLOT(IHostApplication, createInstance, 4),
      SLOT(IUnitInfo, setUnitProgramData, 14),
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A whole run of rows off by the same amount points to a method added or missing just above
    // the first of them.
    EXPECT_EQ(c.actual, c.expected);
  }
}

// These values cross the binary interface as bare numbers, so renumbering an enum would compile
// and still change what the other side reads.
TEST(Vst3Abi, ResultCodesAndConstants) {
  EXPECT_EQ(kNoInterface, -1);
  // Both names are one value. A caller can't tell "yes" from "done", and only kResultFalse or an
  // error code differs.
  EXPECT_EQ(kResultTrue, kResultOk);
  EXPECT_EQ(kResultFalse, 1);
  EXPECT_EQ(kInternalError, 4);
  EXPECT_EQ(kOutOfMemory, 6);
  // An arrangement is a set of speaker bits, and the number of bits set is the number of channels.
  // 0x80000 has one bit set and 3 has two.
  EXPECT_EQ(kMono, 0x80000u);
  EXPECT_EQ(kStereo, 3u);
  // Two neighbouring single bits, so a parameter can carry both flags together without one
  // changing the other.
  EXPECT_EQ(kIsBypass, 0x10000);
  EXPECT_EQ(kIsProgramChange, 0x8000);
}

}  // namespace

}  // namespace kit
