// The design document's writer and reader.

#include "design/design_document.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "design/json_nesting.h"

namespace vorlex {

using nlohmann::json;

namespace {

// Any type other than MIX is written as "IR". ReadRow accepts just these two texts and refuses any
// other, so a new node type needs a name here and a branch there.
const char* NodeTypeName(CabSimNodeType type) {
  return type == CabSimNodeType::MIX ? "MIX" : "IR";
}

// An input index as the document can hold it: one that names no other row of the pool
// (the row itself, which a row deletion can leave behind, or a missing row) becomes -1.
std::int32_t WritableInput(std::int32_t input, std::size_t rowIndex, std::size_t rowCount) {
  // The sign test comes first, so the casts to size_t never see a negative number. In a pool of 3
  // rows, row 1 keeps the inputs 0 and 2, while 1, 3 and -5 become -1.
  if (input < 0 || static_cast<std::size_t>(input) >= rowCount ||
      static_cast<std::size_t>(input) == rowIndex) {
    return -1;
  }
  return input;
}

// Settings are written as held, without range checks; ReadRow applies the limits when the document
// is read. A member added here also needs a line in ReadRow and in SameRowFields, or a reload
// loses it and the comparison overlooks it.
json RowToJson(const VorlexCabSimIRRow& row, std::size_t rowIndex, std::size_t rowCount) {
  const bool isMix = row.nodeType == CabSimNodeType::MIX;
  json out = json::object();
  out["nodeType"] = NodeTypeName(row.nodeType);
  out["name"] = common::MakeValidUtf8(row.name);
  // A MIX row's rate means nothing; a non-finite one would print as null.
  out["sampleRate"] = isMix && !std::isfinite(row.sampleRate) ? 0.0 : row.sampleRate;
  out["bitDepth"] = row.bitDepth;
  out["floatingPoint"] = row.floatingPoint;
  out["originalChannels"] = row.originalChannels;
  out["originalFrames"] = row.originalFrames;
  out["wasTruncated"] = row.wasTruncated;
  out["usedLeftChannel"] = row.usedLeftChannel;
  // After this conversion each input is -1 or another row's index, which is exactly what
  // validInput in ReadRow accepts. A stale index left in the record therefore does not make the
  // saved document unreadable.
  out["inputIndex"] = WritableInput(row.inputIndex, rowIndex, rowCount);
  out["mixInputA"] = WritableInput(row.mixInputA, rowIndex, rowCount);
  out["mixInputB"] = WritableInput(row.mixInputB, rowIndex, rowCount);
  out["mixPosition"] = row.mixPosition;
  out["outEnabled"] = row.outEnabled;
  out["mptEnabled"] = row.mptEnabled;
  out["skipNormalization"] = row.skipNormalization;
  out["phaseInverted"] = row.phaseInverted;
  out["blend"] = row.blend;
  out["gainDb"] = row.gainDb;
  out["hpfEnabled"] = row.hpfEnabled;
  out["hpfHz"] = row.hpfHz;
  out["lpfEnabled"] = row.lpfEnabled;
  out["lpfHz"] = row.lpfHz;
  out["truncationEnabled"] = row.truncationEnabled;
  out["truncationFadeOut"] = row.truncationFadeOut;
  out["truncationSeconds"] = row.truncationSeconds;
  // A MIX row gets no sample member, and ReadRow looks for one in IR rows only.
  if (!isMix) out["irFloat64Base64"] = EncodeFloat64Base64(row.samples);
  return out;
}

// ---- reading ----

// A reading failure with one of the reader's own messages (not a library error).
struct DesignError {
  // Points to a string literal at each throw below, so the text outlives the stack unwinding and
  // can be copied in the handler.
  const char* message;
};

// The member `key` of `object`, or null when absent. Like a required lookup, a lookup in
// something that is not an object raises the library's type error.
const json* Optional(const json& object, const char* key) {
  // find on something that is not an object just returns end(), so without this line an array in
  // place of an object would read as one with all its optional members absent. The at call is made
  // only for the exception it raises.
  if (!object.is_object()) (void)object.at(key);
  const auto it = object.find(key);
  // The pointer refers into `object` and is valid while that document is unchanged. A member
  // present with the value null is not absent: it comes back as a non-null pointer, and the typed
  // readers then raise a type error instead of using a fallback.
  return it == object.end() ? nullptr : &*it;
}

std::string ReadString(const json& value) {
  return value.get<std::string>();
}
// Takes a JSON boolean only; the numbers 0 and 1 raise the library's type error.
bool ReadBool(const json& value) {
  return value.get<bool>();
}
// Takes integers as well as floating-point numbers. It tests no range, so callers that need a
// bound or a finite value check the result themselves.
double ReadDouble(const json& value) {
  return value.get<double>();
}

// An integer member: any JSON number, a floating-point value truncated toward zero.
// Anything else (a boolean included) raises the library's type error. The value is
// clamped into [low, high] as a double or exact integer before narrowing; `inRange`
// tells whether it had to be.
template <typename T>
T ReadInteger(const json& value, bool& inRange) {
  constexpr T low = std::numeric_limits<T>::lowest();
  constexpr T high = std::numeric_limits<T>::max();
  // This test must precede the signed one, because is_number_integer is also true for unsigned
  // values, and one above the int64 maximum would not survive get<std::int64_t>. For T = int32,
  // 3000000000 gives 2147483647 with inRange false.
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    inRange = v <= static_cast<std::uint64_t>(high);
    return inRange ? static_cast<T>(v) : high;
  }
  if (value.is_number_integer()) {
    const std::int64_t v = value.get<std::int64_t>();
    // For an unsigned T, low is 0 and any negative value is out of range: -1 gives 0. For int32,
    // -3000000000 gives -2147483648.
    if (v < 0 && (low == 0 || v < static_cast<std::int64_t>(low))) {
      inRange = false;
      return low;
    }
    // The test for v > 0 keeps a negative v out of the unsigned comparison, where it would turn
    // into a huge number and be clamped to the wrong end.
    if (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(high)) {
      inRange = false;
      return high;
    }
    inRange = true;
    return static_cast<T>(v);
  }
  if (value.is_number_float()) {
    // Truncation comes before the limits are tested, so for int32 2147483647.9 is still in range,
    // and for an unsigned T -0.5 becomes zero and is accepted.
    const double v = std::trunc(value.get<double>());
    // 2^63 and 2^64 are exact doubles; every double below them converts exactly.
    const double highLimit = std::is_signed_v<T> && sizeof(T) == 8 ? 9223372036854775808.0
                             : sizeof(T) == 8                      ? 18446744073709551616.0
                                              : static_cast<double>(high) + 1.0;
    // Converting a double outside T's range is undefined behaviour, so both limits are tested
    // before the cast. The negated comparison is what catches NaN, for which every ordered
    // comparison is false; v < low would let it through.
    if (!(v >= static_cast<double>(low))) {  // NaN too
      inRange = false;
      return low;
    }
    if (v >= highLimit) {
      inRange = false;
      return high;
    }
    inRange = true;
    return static_cast<T>(v);
  }
  // Only values that are not numbers get here. The get below raises for them, so the return after
  // it is not reached.
  inRange = false;
  (void)value.get<double>();  // raises "type must be number, but is ..."
  return low;
}

template <typename T>
T ReadIntegerOr(const json& object, const char* key, T fallback, bool& inRange) {
  // An absent member counts as in range, so callers can test the flag without asking whether the
  // member was there.
  inRange = true;
  const json* value = Optional(object, key);
  return value ? ReadInteger<T>(*value, inRange) : fallback;
}

bool ReadBoolOr(const json& object, const char* key, bool fallback) {
  const json* value = Optional(object, key);
  return value ? ReadBool(*value) : fallback;
}

double ReadDoubleOr(const json& object, const char* key, double fallback) {
  const json* value = Optional(object, key);
  return value ? ReadDouble(*value) : fallback;
}

// Both ends are included; NaN and the infinities are refused.
bool InRange(double v, double low, double high) {
  return std::isfinite(v) && v >= low && v <= high;
}

// True for a JSON integer (signed or unsigned) whose value is exactly `expected`.
bool IsIntegerEqualTo(const json& value, std::int64_t expected) {
  // A parsed document holds 1 as unsigned, while one built in memory from an int holds it as
  // signed, so both forms are compared. The cast needs an `expected` that is not negative. The
  // floating-point 1.0 matches neither form and is refused.
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>() == static_cast<std::uint64_t>(expected);
  if (value.is_number_integer()) return value.get<std::int64_t>() == expected;
  return false;
}

// Samples of an IR held as "irFloat64Base64": 1 to maxSamples of them.
bool ReadSamples(const json* encoded, std::size_t maxSamples, SharedSamples& out) {
  // A missing or non-string member is reported as false rather than by an exception, so the caller
  // can raise its own message.
  if (encoded == nullptr || !encoded->is_string()) return false;
  std::vector<double> samples;
  // get_ref reads the text in place, without copying a string that may be many megabytes long.
  // Decoding goes into a local vector, so `out` changes only when the count is valid too.
  if (!DecodeFloat64Base64(encoded->get_ref<const std::string&>(), samples)) return false;
  if (samples.empty() || samples.size() > maxSamples) return false;
  out = std::move(samples);
  return true;
}

// Four seconds of samples, rounded down: 48000 Hz allows 192000. The rate must already be known to
// be finite and in range, since the conversion to an integer is undefined otherwise; both callers
// test it first in the same condition.
std::size_t MaxSamplesAt(double sampleRate) {
  return static_cast<std::size_t>(std::floor(4.0 * sampleRate));
}

// Fills the design's single-IR fields and then mirrors them into a pool of one row. Writing
// straight into `d` is fine even when a later check throws, because AmpDesignFromJson passes a
// local design that it drops on failure.
void ReadSingleIR(const json& cabSim, AmpDesign& d) {
  if (!cabSim.is_object()) throw DesignError{"cabSim must be an object"};
  d.hasCabSimIR = true;
  d.cabSimEnabled = ReadBool(cabSim.at("enabled"));
  // Kept in a local because the accepted range starts at 0.0, while the stored volume is raised to
  // kCabSimVolumeMin further down.
  const double volume = ReadDouble(cabSim.at("volume"));
  d.irName = ReadString(cabSim.at("name"));
  d.sampleRate = ReadDouble(cabSim.at("sampleRate"));
  // Left uninitialised because the integer readers set their flag on every path that returns.
  bool bitDepthOk, framesOk, channelsOk;
  d.bitDepth = ReadInteger<std::uint32_t>(cabSim.at("bitDepth"), bitDepthOk);
  d.floatingPoint = ReadBoolOr(cabSim, "floatingPoint", false);
  d.truncationEnabled = ReadBoolOr(cabSim, "truncationEnabled", false);
  d.truncationSeconds = ReadDoubleOr(cabSim, "truncationSeconds", 4.0);
  d.hpfEnabled = ReadBoolOr(cabSim, "hpfEnabled", false);
  d.hpfHz = ReadDoubleOr(cabSim, "hpfHz", 20.0);
  d.lpfEnabled = ReadBoolOr(cabSim, "lpfEnabled", false);
  d.lpfHz = ReadDoubleOr(cabSim, "lpfHz", 10000.0);
  d.wasTruncated = ReadBoolOr(cabSim, "wasTruncated", false);
  d.usedLeftChannel = ReadBoolOr(cabSim, "usedLeftChannel", false);
  d.originalFrames = ReadIntegerOr<std::uint64_t>(cabSim, "originalFrames", 0, framesOk);
  d.originalChannels = ReadIntegerOr<std::uint32_t>(cabSim, "originalChannels", 1, channelsOk);

  // The one-row pool below holds these as int32: larger values are refused rather than
  // saturated, so that what is read is what the next save writes.
  constexpr std::uint32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  // bitDepthOk and its siblings are needed besides the limits: a clamped originalFrames, for
  // example, would otherwise pass as a genuine count.
  const bool bounded =
      bitDepthOk && framesOk && channelsOk && d.bitDepth <= kInt32Max &&
      d.originalChannels <= kInt32Max && InRange(volume, 0.0, kCabSimVolumeMax) &&
      InRange(d.hpfHz, kCabSimHpfHzMin, kCabSimHpfHzMax) &&
      InRange(d.lpfHz, kCabSimLpfHzMin, kCabSimLpfHzMax) &&
      InRange(d.truncationSeconds, kCabSimTruncationSecondsMin, kCabSimTruncationSecondsMax) &&
      InRange(d.sampleRate, kCabSimIRSampleRateMin, kCabSimIRSampleRateMax);
  // The order matters: `bounded` covers the sample rate, and the short circuit keeps MaxSamplesAt
  // from running on a NaN or a huge rate.
  if (!bounded ||
      !ReadSamples(Optional(cabSim, "irFloat64Base64"), MaxSamplesAt(d.sampleRate), d.irSamples)) {
    throw DesignError{"cabSim embedded IR data is invalid"};
  }
  // A volume from 0.0 up to the minimum is accepted here and raised, whereas ReadGlobal refuses
  // one below the minimum.
  d.cabSimVolume = std::max(volume, kCabSimVolumeMin);

  // Members not assigned below, such as the inputs, gainDb and truncationFadeOut, keep the row
  // type's defaults, as the cabSim object has no counterpart for them.
  VorlexCabSimIRRow row;
  row.nodeType = CabSimNodeType::IR;
  row.name = d.irName;
  row.sampleRate = d.sampleRate;
  // This cast and the one for originalChannels cannot overflow, since `bounded` limited both
  // values to the int32 maximum.
  row.bitDepth = static_cast<std::int32_t>(d.bitDepth);
  row.floatingPoint = d.floatingPoint;
  row.originalChannels = static_cast<std::int32_t>(d.originalChannels);
  row.originalFrames = d.originalFrames;
  row.wasTruncated = d.wasTruncated;
  row.usedLeftChannel = d.usedLeftChannel;
  row.samples = d.irSamples;
  row.hpfEnabled = d.hpfEnabled;
  row.hpfHz = d.hpfHz;
  row.lpfEnabled = d.lpfEnabled;
  row.lpfHz = d.lpfHz;
  row.truncationEnabled = d.truncationEnabled;
  row.truncationSeconds = d.truncationSeconds;
  // With an IR row in the pool, WritesSingleIRObject turns false, so the next save writes this IR
  // as a cabSimPool row and no cabSim object.
  d.cabSimPool.clear();
  d.cabSimPool.push_back(std::move(row));
}

// Runs after ReadSingleIR, so these values replace the switch and volume that the cabSim object
// repeats.
void ReadGlobal(const json& global, AmpDesign& d) {
  d.cabSimEnabled = ReadBool(global.at("enabled"));
  const double volume = ReadDouble(global.at("volume"));
  if (!InRange(volume, kCabSimVolumeMin, kCabSimVolumeMax)) {
    throw DesignError{"cabSimGlobal volume is invalid"};
  }
  d.cabSimVolume = volume;
}

// rowCount is the size of the whole array, not the number of rows read so far, so a row may name
// an input that comes later in the pool.
VorlexCabSimIRRow ReadRow(const json& element, std::size_t rowIndex, std::size_t rowCount) {
  VorlexCabSimIRRow row;
  // A row without a nodeType is an IR row; a present but unknown one is an error, not a fallback.
  std::string type = "IR";
  if (const json* value = Optional(element, "nodeType")) type = ReadString(*value);
  if (type == "IR") {
    row.nodeType = CabSimNodeType::IR;
  } else if (type == "MIX") {
    row.nodeType = CabSimNodeType::MIX;
  } else {
    throw DesignError{"cabSimPool contains an unknown node type"};
  }

  bool bitDepthOk, channelsOk, framesOk, inputOk, mixAOk, mixBOk;
  row.name = ReadString(element.at("name"));
  row.sampleRate = ReadDouble(element.at("sampleRate"));
  row.bitDepth = ReadInteger<std::int32_t>(element.at("bitDepth"), bitDepthOk);
  row.floatingPoint = ReadBoolOr(element, "floatingPoint", false);
  row.originalChannels = ReadIntegerOr<std::int32_t>(element, "originalChannels", 1, channelsOk);
  row.originalFrames = ReadIntegerOr<std::uint64_t>(element, "originalFrames", 0, framesOk);
  row.wasTruncated = ReadBoolOr(element, "wasTruncated", false);
  row.usedLeftChannel = ReadBoolOr(element, "usedLeftChannel", false);
  row.inputIndex = ReadIntegerOr<std::int32_t>(element, "inputIndex", -1, inputOk);
  row.mptEnabled = ReadBoolOr(element, "mptEnabled", false);
  row.mixInputA = ReadIntegerOr<std::int32_t>(element, "mixInputA", -1, mixAOk);
  row.mixInputB = ReadIntegerOr<std::int32_t>(element, "mixInputB", -1, mixBOk);
  row.mixPosition = ReadDoubleOr(element, "mixPosition", 0.5);
  row.outEnabled = ReadBoolOr(element, "outEnabled", true);
  row.skipNormalization = ReadBoolOr(element, "skipNormalization", false);
  row.phaseInverted = ReadBoolOr(element, "phaseInverted", false);
  row.blend = ReadDoubleOr(element, "blend", 1.0);
  row.gainDb = ReadDoubleOr(element, "gainDb", 0.0);
  row.hpfEnabled = ReadBoolOr(element, "hpfEnabled", false);
  row.hpfHz = ReadDoubleOr(element, "hpfHz", 20.0);
  row.lpfEnabled = ReadBoolOr(element, "lpfEnabled", false);
  row.lpfHz = ReadDoubleOr(element, "lpfHz", 10000.0);
  row.truncationEnabled = ReadBoolOr(element, "truncationEnabled", false);
  row.truncationFadeOut = ReadBoolOr(element, "truncationFadeOut", false);
  row.truncationSeconds = ReadDoubleOr(element, "truncationSeconds", 4.0);

  // Accepts -1 for no input, or the index of another row. With 3 rows, row 1 may name 0 or 2; 1, 3
  // and -2 are refused.
  const auto validInput = [&](std::int32_t input) {
    return input == -1 || (input >= 0 && static_cast<std::size_t>(input) < rowCount &&
                           static_cast<std::size_t>(input) != rowIndex);
  };
  bool ok = bitDepthOk && channelsOk && framesOk && inputOk && mixAOk && mixBOk &&
            validInput(row.inputIndex) && validInput(row.mixInputA) && validInput(row.mixInputB);
  // Rate and samples are checked for IR rows only, so a MIX row's rate of 0 passes. The rate test
  // precedes MaxSamplesAt, and skipNormalization must have been read by now because it selects the
  // limit: at 48000 Hz 192000 samples, or 4000000 when it is set.
  if (ok && row.nodeType == CabSimNodeType::IR) {
    ok = InRange(row.sampleRate, kCabSimIRSampleRateMin, kCabSimIRSampleRateMax) &&
         ReadSamples(
             Optional(element, "irFloat64Base64"),
             row.skipNormalization ? kMaxUnnormalizedRowSamples : MaxSamplesAt(row.sampleRate),
             row.samples);
  }
  // These limits hold for both node types, so a MIX row with an invalid filter frequency is
  // refused even if that filter is disabled.
  ok = ok && InRange(row.mixPosition, 0.0, 1.0) && InRange(row.blend, 0.0, 1.0) &&
       InRange(row.gainDb, -24.0, 24.0) && InRange(row.hpfHz, kCabSimHpfHzMin, kCabSimHpfHzMax) &&
       InRange(row.lpfHz, kCabSimLpfHzMin, kCabSimLpfHzMax) &&
       InRange(row.truncationSeconds, kCabSimTruncationSecondsMin, kCabSimTruncationSecondsMax);
  if (!ok) throw DesignError{"cabSimPool contains invalid IR data or settings"};
  return row;
}

void ReadPool(const json& pool, AmpDesign& d) {
  if (!pool.is_array() || pool.size() > kMaxCabSimIRRows) {
    throw DesignError{"cabSimPool must contain at most 64 IR rows"};
  }
  // Drops the row that ReadSingleIR may have added: when both members are present, the pool in the
  // document is the one kept. An empty array is valid and leaves no rows.
  d.cabSimPool.clear();
  d.cabSimPool.reserve(pool.size());
  for (const json& element : pool) {
    // The pool's size before the push is the index of the row being read.
    d.cabSimPool.push_back(ReadRow(element, d.cabSimPool.size(), pool.size()));
  }
  // Copies the first IR row into the single-IR fields: for MIX, IR, IR that is row 1. With no IR
  // row, the fields stay as ReadSingleIR left them, so an IR stored beside a pool of MIX rows is
  // kept.
  for (const VorlexCabSimIRRow& row : d.cabSimPool) {
    if (row.nodeType != CabSimNodeType::IR) continue;
    d.irSamples = row.samples;
    d.irName = row.name;
    d.sampleRate = row.sampleRate;
    // ReadRow accepts a negative bit depth or channel count, and a plain cast would turn -1 into
    // 4294967295. Only this copy is raised to 0; the row keeps its value.
    d.bitDepth = static_cast<std::uint32_t>(std::max(row.bitDepth, 0));
    d.floatingPoint = row.floatingPoint;
    d.originalChannels = static_cast<std::uint32_t>(std::max(row.originalChannels, 0));
    d.originalFrames = row.originalFrames;
    d.wasTruncated = row.wasTruncated;
    d.usedLeftChannel = row.usedLeftChannel;
    d.hpfEnabled = row.hpfEnabled;
    d.hpfHz = row.hpfHz;
    d.lpfEnabled = row.lpfEnabled;
    d.lpfHz = row.lpfHz;
    d.truncationEnabled = row.truncationEnabled;
    d.truncationSeconds = row.truncationSeconds;
    d.hasCabSimIR = true;
    break;
  }
}

// All members but toneStackPosition are required, and a missing one raises the library's error.
// Knob and bypass values get no range test here; AmpDesignFromJson validates the finished design
// afterwards.
void ReadAmplifier(const json& amplifier, AmpDesign& d) {
  const json& dna = amplifier.at("dna");
  if (!dna.is_array() || dna.size() != static_cast<std::size_t>(kAmpDNASize)) {
    throw DesignError{"amplifier.dna must contain exactly 73 byte values"};
  }
  for (int i = 0; i < kAmpDNASize; ++i) {
    const json& byte = dna[static_cast<std::size_t>(i)];
    bool ok = false;
    // The range is tested on the full-width integer, before the narrowing, where 256 would become
    // 0. A floating-point 12.0 is refused, unlike in ReadInteger.
    if (byte.is_number_unsigned()) {
      ok = byte.get<std::uint64_t>() <= 255;
    } else if (byte.is_number_integer()) {
      const std::int64_t v = byte.get<std::int64_t>();
      ok = v >= 0 && v <= 255;
    }
    if (!ok) throw DesignError{"amplifier.dna values must be integers from 0 to 255"};
    d.dna[i] = static_cast<std::uint8_t>(byte.get<std::uint64_t>());
  }
  const json& knobs = amplifier.at("knobs");
  for (int k = 0; k < kAmpKnobCount; ++k) d.knobs[k] = ReadDouble(knobs.at(AmpKnobName(k)));
  const json& sections = amplifier.at("sections");
  for (int s = 0; s < kAmpSectionCount; ++s)
    d.sections[s] = ReadBool(sections.at(AmpSectionName(s)));
  const json& bypass = amplifier.at("bypassGainDb");
  if (!bypass.is_object()) throw DesignError{"amplifier.bypassGainDb must be an object"};
  for (int s = 0; s < kAmpSectionCount; ++s)
    d.bypassGainDb[s] = ReadDouble(bypass.at(AmpSectionName(s)));
  if (const json* position = Optional(amplifier, "toneStackPosition")) {
    // Covers signed and unsigned integers but not 2.0, so the truncation in ReadInteger never
    // applies to a position.
    if (!position->is_number_integer()) {
      throw DesignError{"amplifier.toneStackPosition must be an integer from 1 to 4"};
    }
    // Saturated, not wrapped: a huge position stays out of range for the validation.
    bool inRange;
    d.toneStackPosition = ReadInteger<std::int32_t>(*position, inRange);
  }
}

}  // namespace

// The writer and the comparison both decide through this function, so they agree on when the
// cabSim object exists. For an empty pool any_of is false, and the single IR alone decides.
bool WritesSingleIRObject(const AmpDesign& design) {
  const bool poolHasIR =
      std::any_of(design.cabSimPool.begin(), design.cabSimPool.end(),
                  [](const VorlexCabSimIRRow& row) { return row.nodeType == CabSimNodeType::IR; });
  return !poolHasIR && design.hasCabSimIR && !design.irSamples.empty();
}

// SameDesignDocument promises the same answer as comparing two results of this function, so a
// member added or converted differently here needs the same change there, and a reader in
// AmpDesignFromJson.
json AmpDesignToJson(const AmpDesign& design) {
  json amplifier = json::object();
  json dna = json::array();
  for (std::uint8_t byte : design.dna) dna.push_back(static_cast<unsigned>(byte));
  amplifier["dna"] = std::move(dna);
  json knobs = json::object();
  for (int k = 0; k < kAmpKnobCount; ++k) knobs[AmpKnobName(k)] = design.knobs[k];
  json sections = json::object();
  json bypass = json::object();
  for (int s = 0; s < kAmpSectionCount; ++s) {
    // The cast makes this a JSON boolean whatever the element type is; ReadBool would refuse a
    // number.
    sections[AmpSectionName(s)] = static_cast<bool>(design.sections[s]);
    bypass[AmpSectionName(s)] = design.bypassGainDb[s];
  }
  amplifier["knobs"] = std::move(knobs);
  amplifier["sections"] = std::move(sections);
  amplifier["bypassGainDb"] = std::move(bypass);
  amplifier["toneStackPosition"] = design.toneStackPosition;

  json out = json::object();
  out["format"] = kDesignFormat;
  out["formatVersion"] = kDesignFormatVersion;
  out["name"] = common::MakeValidUtf8(design.name);
  out["author"] = common::MakeValidUtf8(design.author);
  out["createdAt"] = common::MakeValidUtf8(design.createdAt);
  out["description"] = common::MakeValidUtf8(design.description);
  out["oversampling"] = design.oversampling;
  out["amplifierEnabled"] = design.amplifierEnabled;
  out["amplifier"] = std::move(amplifier);
  // The library turns a list made up only of pairs that start with a string into an object, not an
  // array.
  out["trims"] = json{{"inputGainDb", design.inputGainDb}, {"outputGainDb", design.outputGainDb}};
  out["script"] = common::MakeValidUtf8(design.script);
  out["playerControlValues"] = design.playerControlValues;

  // This object can stand beside a pool of MIX rows. On reading, ReadSingleIR fills the single-IR
  // fields and ReadPool then replaces the rows, so both parts come back.
  if (WritesSingleIRObject(design)) {
    json cabSim = json::object();
    cabSim["enabled"] = design.cabSimEnabled;
    cabSim["volume"] = design.cabSimVolume;
    cabSim["name"] = common::MakeValidUtf8(design.irName);
    cabSim["sampleRate"] = design.sampleRate;
    cabSim["bitDepth"] = design.bitDepth;
    cabSim["floatingPoint"] = design.floatingPoint;
    cabSim["truncationEnabled"] = design.truncationEnabled;
    cabSim["truncationSeconds"] = design.truncationSeconds;
    cabSim["hpfEnabled"] = design.hpfEnabled;
    cabSim["hpfHz"] = design.hpfHz;
    cabSim["lpfEnabled"] = design.lpfEnabled;
    cabSim["lpfHz"] = design.lpfHz;
    cabSim["wasTruncated"] = design.wasTruncated;
    cabSim["usedLeftChannel"] = design.usedLeftChannel;
    cabSim["originalFrames"] = design.originalFrames;
    cabSim["originalChannels"] = design.originalChannels;
    cabSim["irFloat64Base64"] = EncodeFloat64Base64(design.irSamples);
    out["cabSim"] = std::move(cabSim);
  }
  if (!design.cabSimPool.empty()) {
    json pool = json::array();
    const std::size_t count = design.cabSimPool.size();
    for (std::size_t i = 0; i < count; ++i)
      pool.push_back(RowToJson(design.cabSimPool[i], i, count));
    out["cabSimPool"] = std::move(pool);
  }
  // Written even for a design without any IR, so the switch and volume survive a reload.
  out["cabSimGlobal"] = json{{"enabled", design.cabSimEnabled}, {"volume", design.cabSimVolume}};
  return out;
}

// Everything is read into a local design, and the helpers report failures by throwing. The
// handlers at the end turn a DesignError, a library error or a lack of memory into one message and
// false.
bool AmpDesignFromJson(const json& document, AmpDesign& out, std::string& error) {
  try {
    if (!document.is_object()) {
      error = "Not a Vorlex design file";
      return false;
    }
    if (!JsonValueNestingWithin(document)) {
      error = std::string("Invalid Vorlex design: ") + kJsonTooDeepMessage;
      return false;
    }
    AmpDesign d;
    // A value of another type compares unequal and gives this message too; a missing member raises
    // the library's error instead.
    if (document.at("format") != kDesignFormat) throw DesignError{"Not a Vorlex design file"};
    if (!IsIntegerEqualTo(document.at("formatVersion"), kDesignFormatVersion)) {
      throw DesignError{"Unsupported Vorlex design format version"};
    }
    d.name = ReadString(document.at("name"));
    d.author = ReadString(document.at("author"));
    d.createdAt = ReadString(document.at("createdAt"));
    d.description = ReadString(document.at("description"));
    bool inRange;
    // inRange can be ignored because a clamped value is none of the four allowed ones. A fraction
    // is truncated first: 2.7 is read as 2 and accepted, 0.5 becomes 0 and is refused.
    d.oversampling = ReadIntegerOr<std::int32_t>(document, "oversampling", 1, inRange);
    if (d.oversampling != 1 && d.oversampling != 2 && d.oversampling != 4 && d.oversampling != 8) {
      throw DesignError{"oversampling must be 1, 2, 4, or 8"};
    }
    d.amplifierEnabled = ReadBoolOr(document, "amplifierEnabled", true);
    d.script = ReadString(document.at("script"));
    // The order of these three decides which wins: cabSimGlobal overrides the switch and volume
    // from cabSim, and cabSimPool replaces the row made from it.
    if (const json* cabSim = Optional(document, "cabSim")) ReadSingleIR(*cabSim, d);
    if (const json* global = Optional(document, "cabSimGlobal")) ReadGlobal(*global, d);
    if (const json* pool = Optional(document, "cabSimPool")) ReadPool(*pool, d);
    if (const json* values = Optional(document, "playerControlValues")) {
      if (!values->is_array()) throw DesignError{"playerControlValues must be an array"};
      d.playerControlValues.reserve(values->size());
      for (const json& value : *values) {
        const double v = ReadDouble(value);
        if (!std::isfinite(v)) throw DesignError{"Player control values must be finite numbers"};
        d.playerControlValues.push_back(v);
      }
    }
    ReadAmplifier(document.at("amplifier"), d);
    const json& trims = document.at("trims");
    d.inputGainDb = ReadDouble(trims.at("inputGainDb"));
    d.outputGainDb = ReadDouble(trims.at("outputGainDb"));
    std::string message;
    // Runs last because it judges the complete design; its message is passed on without a prefix.
    if (!d.Validate(message)) {
      error = std::move(message);
      return false;
    }
    // The only write to `out`, made after every step that can fail on the document's content.
    out = std::move(d);
    error.clear();
    return true;
  } catch (const DesignError& e) {
    error = e.message;
  } catch (const json::exception& e) {
    error = std::string("Invalid Vorlex design: ") + e.what();
  } catch (const std::bad_alloc&) {
    error = "Could not read Vorlex design: not enough memory";
  }
  // Reached from the three handlers only; each has set `error`.
  return false;
}

}  // namespace vorlex
