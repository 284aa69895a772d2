/*
 * Produces and checks the plain values of an amplifier design: creation times, bounds, the default
 * design and the display text of DNA bytes. Validation builds on the time stamp check and reports
 * the first value out of range, naming knobs and sections from the same tables that serve the name
 * lookups. Formatting maps a byte through its parameter row, picks unit and decimals, and writes
 * into the caller's fixed buffer. The only state the functions share is constant tables.
 */
#include "design/amp_design.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

namespace vorlex {

namespace {

// The order must match the indices of the knobs array, because Validate and AmpKnobName look names
// up by that index. A list that is too short would still compile and leave null entries.
constexpr const char* kKnobNames[kAmpKnobCount] = {
    "gain", "bass", "mid", "treble", "master", "resonance", "presence",
};
constexpr const char* kSectionNames[kAmpSectionCount] = {
    "preamp1", "preamp2", "preamp3", "preamp4", "toneStack", "powerAmp",
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Both characters must already be known to be digits; IsUtcTimestamp calls this only after its
// loop has checked them.
int TwoDigits(const std::string& text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Appends `text` to buffer[length...] without passing the terminating zero's place.
void Append(char* buffer, std::size_t& length, const char* text, std::size_t count) {
  // Longer text is cut silently. As length never passes kDNAValueTextSize - 1, the unsigned
  // subtraction cannot wrap; at length 28 of 32, room is 3.
  const std::size_t room = kDNAValueTextSize - 1 - length;
  if (count > room) count = room;
  std::memcpy(buffer + length, text, count);
  length += count;
  buffer[length] = '\0';
}

}  // namespace

std::string CurrentUtcTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32];
  // gmtime_r fills the local struct, so no static buffer is shared between threads. strftime
  // reports text that does not fit as 0, which also leads to the fallback.
  if (now == static_cast<std::time_t>(-1) || gmtime_r(&now, &parts) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
    return "1970-01-01T00:00:00Z";
  }
  return text;
}

bool IsUtcTimestamp(const std::string& text) {
  // The exact length comes first, since the fixed positions read below go up to index 19.
  if (text.size() != 20) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (i) {
      case 4:
      case 7:
        if (text[i] != '-') return false;
        break;
      case 10:
        if (text[i] != 'T') return false;
        break;
      case 13:
      case 16:
        if (text[i] != ':') return false;
        break;
      case 19:
        if (text[i] != 'Z') return false;
        break;
      default:
        if (!IsDigit(text[i])) return false;
    }
  }
  // The year is not limited: any four digits pass.
  const int month = TwoDigits(text, 5);
  const int day = TwoDigits(text, 8);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && TwoDigits(text, 11) <= 23 &&
         TwoDigits(text, 14) <= 59 && TwoDigits(text, 17) <= 59;
}

bool AmpDesign::Validate(std::string& error) const {
  if (!IsUtcTimestamp(createdAt)) {
    error = "createdAt must use UTC timestamp format YYYY-MM-DDTHH:MM:SSZ";
    return false;
  }
  if (toneStackPosition < 1 || toneStackPosition > 4) {
    error = "amplifier.toneStackPosition must be from 1 to 4";
    return false;
  }
  const bool inputOk = std::isfinite(inputGainDb) && inputGainDb >= kInputGainDbMin &&
                       inputGainDb <= kInputGainDbMax;
  const bool outputOk = std::isfinite(outputGainDb) && outputGainDb >= kOutputGainDbMin &&
                        outputGainDb <= kOutputGainDbMax;
  if (!inputOk || !outputOk) {
    error = "inputGainDb must be from -24 to +24 dB and outputGainDb from -120 to +24 dB";
    return false;
  }
  for (int k = 0; k < kAmpKnobCount; ++k) {
    const double v = knobs[k];
    // The finite test is needed here: NaN compares false with both bounds and would otherwise pass
    // as in range.
    if (!std::isfinite(v) || v < kKnobMin || v > kKnobMax) {
      error = std::string("amplifier.knobs.") + kKnobNames[k] +
              " must be a finite number from 0 to 100";
      return false;
    }
  }
  for (int s = 0; s < kAmpSectionCount; ++s) {
    const double v = bypassGainDb[s];
    if (!std::isfinite(v) || v < kBypassGainDbMin || v > kBypassGainDbMax) {
      error =
          std::string("amplifier.bypassGainDb.") + kSectionNames[s] + " must be from -60 to +60 dB";
      return false;
    }
  }
  error.clear();
  return true;
}

void MakeDefaultAmpDesign(AmpDesign& out) {
  // Building a fresh design and moving it in resets every field of out, including a new creation
  // time.
  AmpDesign design;
  design.dna = DefaultAmpDNA;
  for (int stage = 0; stage < kPreampStageCount; ++stage) {
    // Offsets are relative to each stage's block, and the blocks start at DNA index 0. The
    // defaults must be copied first, or they would overwrite these two bytes.
    design.dna[stage * kPreampStageSize + 7] = 0;    // TUBE: CUT-OFF SHARP
    design.dna[stage * kPreampStageSize + 8] = 191;  // TUBE: SAT SHARP
  }
  out = std::move(design);
}

const char* AmpKnobName(int index) {
  return index >= 0 && index < kAmpKnobCount ? kKnobNames[index] : "";
}

const char* AmpSectionName(int index) {
  return index >= 0 && index < kAmpSectionCount ? kSectionNames[index] : "";
}

bool FormatDNAValue(int index, std::uint8_t value, char* buffer) {
  if (buffer == nullptr) return false;
  // Emptied before any further check, so each later failure leaves an empty text, not an old one.
  buffer[0] = '\0';
  if (index < 0 || index >= kAmpDNASize) return false;
  const DNAParameter& row = DNAParameterTable[index];
  if (!std::isfinite(row.minValue) || !std::isfinite(row.maxValue)) return false;
  // Bytes 0 and 255 hit the range's ends exactly. For a range of 0 to 1000, byte 128 gives about
  // 502 on a linear row and about 126.5 on a cubic one.
  const double t = value / 255.0;
  double v = row.minValue + (row.maxValue - row.minValue) * (row.cubic ? t * t * t : t);
  if (!std::isfinite(v) || row.unit == nullptr) return false;

  const char* unit = row.unit;
  // Converted before the decimals are chosen, so 2500 Hz prints as "2.50 kHz". The test uses the
  // unrounded value: 999.96 stays in Hz and prints as "1000.0 Hz".
  if (std::strcmp(unit, "Hz") == 0 && v >= 1000.0) {
    unit = "kHz";
    v /= 1000.0;
  }
  // Chosen from the value itself, not from the printed text.
  const int decimals = std::fabs(v) < 10.0 ? 2 : 1;

  // std::to_chars always writes "." whatever locale the host process set.
  char number[64];
  const auto result =
      std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return false;
  const std::size_t numberLength = static_cast<std::size_t>(result.ptr - number);

  std::size_t length = 0;
  if (std::strcmp(unit, "dB") == 0) {
    // The sign is read from the printed text, so zero becomes "+0.00 dB", while -0.001 keeps its
    // minus as "-0.00 dB".
    if (number[0] != '-') Append(buffer, length, "+", 1);
    Append(buffer, length, number, numberLength);
    Append(buffer, length, " dB", 3);
  } else if (unit[0] == '\0' || std::strcmp(unit, "%") == 0 || std::strcmp(unit, ".") == 0) {
    // The units "%" and "." are not printed; such values show the bare number.
    Append(buffer, length, number, numberLength);
  } else {
    Append(buffer, length, number, numberLength);
    Append(buffer, length, " ", 1);
    Append(buffer, length, unit, std::strlen(unit));
  }
  return true;
}

}  // namespace vorlex
