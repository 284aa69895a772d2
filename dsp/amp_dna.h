#pragma once
// The amplifier's inputs: the 73-byte amp DNA with its parameter table, the knobs and the
// sections. Everything here is constant data or a pure function, safe on any thread.

#include <array>
#include <cstdint>

namespace vorlex {

constexpr int kAmpDNASize = 73;
constexpr int kPreampStageCount = 4;
constexpr int kPreampStageSize = 11;  // bytes per preamp stage
constexpr int kToneStackOffset = 44;  // 16 bytes
constexpr int kToneStackSize = 16;
constexpr int kPowerAmpOffset = 60;  // 13 bytes
constexpr int kPowerAmpSize = 13;

// Byte j of preamp stage k (0-based) is DNA index kPreampStageSize * k + j.
using AmpDNA = std::array<std::uint8_t, kAmpDNASize>;

struct DNAParameter {
  const char* name;  // display text; its runs of blanks align the editor's rows
  double minValue;   // value at byte 0
  double maxValue;   // value at byte 255
  bool cubic;        // cubic in byte/255, else linear
  const char* unit;  // "Hz", "dB", "V", "%" or "." (a dimensionless Q)
};

#define VORLEX_PREAMP_ROWS(n)                                                                 \
  DNAParameter{"PREAMP " #n ": AC COUPLING", 0.2, 2500, true, "Hz"},                          \
      DNAParameter{"PREAMP " #n ": COLOR: f0", 100, 10000, true, "Hz"},                       \
      DNAParameter{"PREAMP " #n ": COLOR: GAIN", -32, 32, false, "dB"},                       \
      DNAParameter{"PREAMP " #n ":  TUBE: GAIN", -12, 52, false, "dB"},                       \
      DNAParameter{"PREAMP " #n ":  TUBE: B+ SUPPLY", 4.5, 600, true, "V"},                   \
      DNAParameter{"PREAMP " #n ":  TUBE: SAT LIMIT", 0, 100, false, "%"},                    \
      DNAParameter{"PREAMP " #n ":  TUBE: BIAS", 0, 100, false, "%"},                         \
      DNAParameter{"PREAMP " #n ":  TUBE: CUT-OFF SHARP", 0, 100, false, "%"},                \
      DNAParameter{"PREAMP " #n ":  TUBE: SAT SHARP", 0, 100, false, "%"},                    \
      DNAParameter{"PREAMP " #n ":  TUBE: BANDWIDTH", 200, 18000, true, "Hz"}, DNAParameter { \
    "PREAMP " #n ": GAIN KNOB EFFECT", 0, 100, false, "%"                                     \
  }

inline constexpr std::array<DNAParameter, kAmpDNASize> DNAParameterTable{{
    VORLEX_PREAMP_ROWS(1),
    VORLEX_PREAMP_ROWS(2),
    VORLEX_PREAMP_ROWS(3),
    VORLEX_PREAMP_ROWS(4),
    {"TONESTACK:    HPF: f0 MIN", 1, 1000, true, "Hz"},
    {"TONESTACK:    HPF: f0 MAX", 1, 1000, true, "Hz"},
    {"TONESTACK:   BASS: GAIN MIN", -64, 64, false, "dB"},
    {"TONESTACK:   BASS: GAIN MAX", -64, 64, false, "dB"},
    {"TONESTACK:   BASS: f0 MIN", 10, 1000, true, "Hz"},
    {"TONESTACK:   BASS: f0 MAX", 10, 1000, true, "Hz"},
    {"TONESTACK:    MID: GAIN MIN", -64, 64, false, "dB"},
    {"TONESTACK:    MID: GAIN MAX", -64, 64, false, "dB"},
    {"TONESTACK:    MID: Q MIN", 0.1, 10, true, "."},
    {"TONESTACK:    MID: Q MAX", 0.1, 10, true, "."},
    {"TONESTACK:    MID: f0 MIN", 100, 10000, true, "Hz"},
    {"TONESTACK:    MID: f0 MAX", 100, 10000, true, "Hz"},
    {"TONESTACK: TREBLE: GAIN MIN", -64, 64, false, "dB"},
    {"TONESTACK: TREBLE: GAIN MAX", -64, 64, false, "dB"},
    {"TONESTACK: TREBLE: f0 MIN", 500, 15000, true, "Hz"},
    {"TONESTACK: TREBLE: f0 MAX", 500, 15000, true, "Hz"},
    {"POWERAMP: GAIN", 0, 64, false, "dB"},
    {"POWERAMP: RAIL: POSITIVE", 4.5, 600, true, "V"},
    {"POWERAMP: RAIL: NEGATIVE", -4.5, -600, true, "V"},
    {"POWERAMP: CUT-OFF HARDNESS: POS", 0, 100, false, "%"},
    {"POWERAMP: CUT-OFF HARDNESS: NEG", 0, 100, false, "%"},
    {"POWERAMP: CROSSOVER: AMOUNT", 0, 100, false, "%"},
    {"POWERAMP: CROSSOVER: RANGE", 1, 100, false, "%"},
    {"POWERAMP: AC COUPLING", 0.2, 200, true, "Hz"},
    {"POWERAMP: BANDWIDTH", 200, 19000, true, "Hz"},
    {"POWERAMP: RESONANCE: f0", 30, 500, true, "Hz"},
    {"POWERAMP: RESONANCE: GAIN MAX", 0, 12, false, "dB"},
    {"POWERAMP:  PRESENCE: f0", 350, 5000, true, "Hz"},
    {"POWERAMP:  PRESENCE: GAIN MAX", 0, 12, false, "dB"},
}};

#undef VORLEX_PREAMP_ROWS

// The DNA a new amplifier holds before it is given another.
inline constexpr AmpDNA DefaultAmpDNA{{
    96,  96,  160, 170, 208, 32,  112, 240, 32,  224, 0,    // preamp stage 1
    96,  96,  160, 170, 208, 32,  112, 240, 32,  160, 255,  // preamp stage 2
    96,  96,  160, 170, 208, 32,  112, 240, 32,  208, 0,    // preamp stage 3
    0,   128, 128, 48,  255, 0,   128, 128, 128, 255, 0,    // preamp stage 4
    96,  64,  96,  123, 144, 144, 80,  112, 85,  64,  112, 96,  96,  124, 96, 135,  // tone stack
    176, 224, 216, 128, 128, 208, 16,  128, 208, 128, 144, 144, 160,                // power amp
}};

// The decoded physical values of one preamp stage, in DNA order.
struct PreampStageValues {
  double acCouplingHz;
  double colorHz;
  double colorGainDb;
  double tubeGainDb;
  double supplyVolts;
  double satLimitPercent;
  double biasPercent;
  double cutoffSharpPercent;
  double satSharpPercent;
  double bandwidthHz;
  double gainKnobEffectPercent;
};

// The 73 decoded values of an AmpDNA in DNA order: entry i belongs to byte i.
struct AmpDNAValues {
  std::array<PreampStageValues, kPreampStageCount> preamp;
  // tone stack, DNA 44-59
  double hpfHzMin, hpfHzMax;
  double bassGainDbMin, bassGainDbMax;
  double bassHzMin, bassHzMax;
  double midGainDbMin, midGainDbMax;
  double midQMin, midQMax;
  double midHzMin, midHzMax;
  double trebleGainDbMin, trebleGainDbMax;
  double trebleHzMin, trebleHzMax;
  // power amp, DNA 60-72
  double powerGainDb;
  double railPositiveVolts;
  double railNegativeVolts;
  double cutoffHardnessPosPercent;
  double cutoffHardnessNegPercent;
  double crossoverAmountPercent;
  double crossoverRangePercent;
  double powerAcCouplingHz;
  double powerBandwidthHz;
  double resonanceHz;
  double resonanceGainMaxDb;
  double presenceHz;
  double presenceGainMaxDb;

  // The entry of DNA byte `index` (0 to 72; checked by the caller).
  double& operator[](int index);
  double operator[](int index) const;
};

// The physical value of byte `b` at DNA index `index` (0 to 72), unclamped.
double DecodeDNAByte(int index, std::uint8_t b);

// Every byte of `dna` decoded by DNAParameterTable.
AmpDNAValues DecodeAmpDNA(const AmpDNA& dna);

enum AmpKnob : int {
  kKnobGain = 0,
  kKnobBass,
  kKnobMid,
  kKnobTreble,
  kKnobMaster,
  kKnobResonance,
  kKnobPresence,
};
constexpr int kAmpKnobCount = 7;

enum AmpSection : int {
  kSectionPreamp1 = 0,
  kSectionPreamp2,
  kSectionPreamp3,
  kSectionPreamp4,
  kSectionToneStack,
  kSectionPowerAmp,
};
constexpr int kAmpSectionCount = 6;

constexpr double kKnobMin = 0.0;
constexpr double kKnobMax = 100.0;
constexpr double kKnobDefault = 50.0;
constexpr double kBypassGainDbMin = -60.0;
constexpr double kBypassGainDbMax = 60.0;

}  // namespace vorlex
