// vorlex_render: runs a WAV file through the amplifier and writes the result, printing the
// real-time ratio of the processing (CPU seconds per second of audio). It is how the
// amplifier is compared with other amplifier simulators on the same input.
//
//   vorlex_render IN.wav OUT.wav [options]
//   vorlex_render IN.wav OUT.wav --design FILE.vrx
//
// The signal path is a list of stages built in BuildChain: the amplifier (unless --no-amp)
// and, with --ir, the cabinet after it, so that the cabinet can be compared with other IR
// loaders on the same input and IR (--no-amp --ir FILE for the cabinet alone). With --design
// it is one stage that plays a design file as the plug-in does, built by the plug-in's own
// functions: the script applied, the amplifier, the cabinet and the trims.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "design/amp_design.h"
#include "design/design_document.h"
#include "dsp/amp_dna.h"
#include "dsp/amp_engine.h"
#include "dsp/cab_sim_engine.h"
#include "dsp/denormal_guard.h"
#include "dsp/wav_ir.h"
#include "plugin/design_player.h"

namespace vorlex {

namespace {

// ---------------------------------------------------------------------------------------
// Options

// The DNA a new plug-in plays.
AmpDNA DefaultDesignDNA() {
  AmpDesign design;
  MakeDefaultAmpDesign(design);
  return design.dna;
}

// The initial values are what gets rendered when an option is left out. ParseArguments overwrites
// them, and BuildChain and main then only read the result.
struct RenderOptions {
  std::string inputPath, outputPath;
  AmpDNA dna = DefaultDesignDNA();
  // Indexed by the kKnob constants, through ApplyKnob, on a scale of 0 to 100.
  std::array<double, kAmpKnobCount> knobs{50, 50, 50, 50, 50, 50, 50};
  int oversampling = 1;
  int toneStackPosition = 4;
  // This array and bypassGainDb share one index, the position of the section's name in
  // kSectionNames.
  std::array<bool, kAmpSectionCount> sectionEnabled{true, true, true, true, true, true};
  std::array<double, kAmpSectionCount> bypassGainDb{};
  double inputGainDb = 0, outputGainDb = 0;
  int blockSize = 64;
  bool clip = true;              // clip to -1..+1 like the plug-in's output
  bool writePcm24 = false;       // else 32-bit float
  bool amplifierEnabled = true;  // --no-amp renders the cabinet alone
  std::string cabinetIRPath;     // --ir: a cabinet IR after the amplifier
  double cabinetVolumeDb = 0;
  std::string designPath;   // --design: everything from a design file
  std::string chainOption;  // the first option that shapes the chain, for --design
};

// The position of a name becomes the section index handed to the engine, so reordering these names
// would make --bypass switch off a different section.
const char* const kSectionNames[kAmpSectionCount] = {"preamp1", "preamp2",   "preamp3",
                                                     "preamp4", "toneStack", "powerAmp"};
const char* const kKnobNames[kAmpKnobCount] = {"gain",   "bass",      "mid",     "treble",
                                               "master", "resonance", "presence"};

// The whole text must be one finite number. "5dB" fails because parsing stops before its end, and
// empty text fails too. from_chars also accepts "inf" and "nan", hence the isfinite test.
std::optional<double> ParseNumber(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// As in ParseNumber, nothing may follow the number, so "4.0" is refused. A value too large for int
// comes back as an error from from_chars and also gives nullopt.
std::optional<int> ParseInteger(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Exactly 73 integers 0..255 separated by white space or commas.
std::optional<AmpDNA> ParseDNA(std::string_view text) {
  AmpDNA dna{};
  int count = 0;
  size_t at = 0;
  while (at < text.size()) {
    // A whole run of separators is skipped at once, so "12, 7" and "12,,7" both give two values.
    // The cast to unsigned char is needed because isspace is undefined for negative char values.
    while (at < text.size() &&
           (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == ','))
      ++at;
    // Separators after the last value end the loop here instead of producing an empty token, which
    // ParseInteger would refuse.
    if (at == text.size()) break;
    size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
           text[end] != ',')
      ++end;
    const auto value = ParseInteger(text.substr(at, end - at));
    // The count is tested before the write below, so a surplus value is refused rather than stored
    // past the end of the array.
    if (!value || *value < 0 || *value > 255 || count == kAmpDNASize) return std::nullopt;
    dna[count++] = static_cast<std::uint8_t>(*value);
    at = end;
  }
  // Too few values are an error as well; a partly filled DNA is never returned.
  if (count != kAmpDNASize) return std::nullopt;
  return dna;
}

// The match is exact and case-sensitive. Returns -1 for an unknown name, which the caller must
// test before using the result as an index.
int SectionIndex(std::string_view name) {
  for (int i = 0; i < kAmpSectionCount; ++i) {
    if (name == kSectionNames[i]) return i;
  }
  return -1;
}

// One option that takes a value. ParseArguments looks options up in the table of these entries and
// PrintUsage lists the same table, so a new row is both parsed and documented. Flags without a
// value are handled separately in both functions.
struct OptionEntry {
  const char* name;
  const char* valueHelp;
  const char* help;
  // Applies the value; returns an error text or an empty string.
  std::string (*apply)(RenderOptions&, std::string_view value);
};

// The knob index is a template argument because apply is a plain function pointer and cannot carry
// a captured index. Each knob's row gets its own instantiation.
template <int Knob>
std::string ApplyKnob(RenderOptions& o, std::string_view v) {
  const auto value = ParseNumber(v);
  if (!value || *value < 0 || *value > 100) return "a knob takes a number from 0 to 100";
  o.knobs[Knob] = *value;
  return {};
}

// The rows appear in the help in this order. Most appliers simply assign, so a repeated option
// takes its last value; --bypass instead adds one section each time.
const OptionEntry kOptions[] = {
    {"--design", "FILE.vrx",
     "play a design file as the plug-in does (script, cabinet, trims); beside it only "
     "--block, --no-clip, --pcm24",
     [](RenderOptions& o, std::string_view v) -> std::string {
       if (v.empty()) return "give a design file";
       o.designPath = std::string(v);
       return {};
     }},
    {"--dna", "\"B0 ... B72\"", "the amp DNA: 73 integers 0..255 (default: the default design's)",
     [](RenderOptions& o, std::string_view v) -> std::string {
       const auto dna = ParseDNA(v);
       if (!dna) return "the DNA must be exactly 73 integers from 0 to 255";
       o.dna = *dna;
       return {};
     }},
    {"--gain", "0..100", "gain knob (default 50)", ApplyKnob<kKnobGain>},
    {"--bass", "0..100", "bass knob", ApplyKnob<kKnobBass>},
    {"--mid", "0..100", "mid knob", ApplyKnob<kKnobMid>},
    {"--treble", "0..100", "treble knob", ApplyKnob<kKnobTreble>},
    {"--master", "0..100", "master knob", ApplyKnob<kKnobMaster>},
    {"--resonance", "0..100", "resonance knob", ApplyKnob<kKnobResonance>},
    {"--presence", "0..100", "presence knob", ApplyKnob<kKnobPresence>},
    {"--oversampling", "1|2|4|8", "oversampling factor (default 1)",
     [](RenderOptions& o, std::string_view v) -> std::string {
       const auto f = ParseInteger(v);
       if (!f || (*f != 1 && *f != 2 && *f != 4 && *f != 8)) return "oversampling is 1, 2, 4 or 8";
       o.oversampling = *f;
       return {};
     }},
    {"--tone-stack-position", "1..4", "the tone stack follows this preamp stage (default 4)",
     [](RenderOptions& o, std::string_view v) -> std::string {
       const auto p = ParseInteger(v);
       if (!p || *p < 1 || *p > 4) return "the tone-stack position is 1 to 4";
       o.toneStackPosition = *p;
       return {};
     }},
    {"--bypass", "SECTION[=DB]",
     "bypass a section (preamp1..4, toneStack, powerAmp), optionally with a gain of -60..60 dB",
     [](RenderOptions& o, std::string_view v) -> std::string {
       // For "preamp2=-6" the name ends at position 7, the section index is 1 and the gain is -6
       // dB. Without '=' find returns npos, so substr yields the whole text and the gain stays as
       // it was.
       const size_t eq = v.find('=');
       const int section = SectionIndex(v.substr(0, eq));
       if (section < 0) return "unknown section (preamp1..preamp4, toneStack, powerAmp)";
       o.sectionEnabled[section] = false;
       if (eq != std::string_view::npos) {
         const auto db = ParseNumber(v.substr(eq + 1));
         if (!db || *db < -60 || *db > 60) return "a bypass gain is -60 to 60 dB";
         o.bypassGainDb[section] = *db;
       }
       return {};
     }},
    {"--input-gain", "DB", "input trim in dB (default 0)",
     [](RenderOptions& o, std::string_view v) -> std::string {
       const auto db = ParseNumber(v);
       if (!db || std::fabs(*db) > 60) return "a trim is -60 to 60 dB";
       o.inputGainDb = *db;
       return {};
     }},
    {"--output-gain", "DB", "output trim in dB (default 0)",
     [](RenderOptions& o, std::string_view v) -> std::string {
       const auto db = ParseNumber(v);
       if (!db || std::fabs(*db) > 60) return "a trim is -60 to 60 dB";
       o.outputGainDb = *db;
       return {};
     }},
    {"--block", "N", "block size in samples (default 64)",
     [](RenderOptions& o, std::string_view v) -> std::string {
       const auto n = ParseInteger(v);
       if (!n || *n < 1 || *n > 65536) return "the block size is 1 to 65536";
       o.blockSize = *n;
       return {};
     }},
    {"--ir", "FILE.wav", "cabinet impulse response, convolved after the amplifier (default: none)",
     [](RenderOptions& o, std::string_view v) -> std::string {
       if (v.empty()) return "give a WAV file";
       o.cabinetIRPath = std::string(v);
       return {};
     }},
    {"--ir-volume", "DB", "cabinet volume in dB (default 0)",
     [](RenderOptions& o, std::string_view v) -> std::string {
       const auto db = ParseNumber(v);
       if (!db || std::fabs(*db) > 24) return "the cabinet volume is -24 to 24 dB";
       o.cabinetVolumeDb = *db;
       return {};
     }},
};

// The help goes to standard output when asked for, to standard error after a usage error.
void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: vorlex_render IN.wav OUT.wav [options]\n");
  std::fprintf(out,
               "Renders the first channel of IN.wav (PCM or float, mono or stereo) to mono "
               "OUT.wav.\n");
  for (const OptionEntry& option : kOptions) {
    // Name and value hint are joined first so that the pair is padded as one column of 34
    // characters.
    const std::string usage = std::string(option.name) + " " + option.valueHelp;
    std::fprintf(out, "  %-34s %s\n", usage.c_str(), option.help);
  }
  std::fprintf(out, "  %-34s %s\n", "--no-clip",
               "leave the output unclipped (default: clip to -1..+1)");
  std::fprintf(out, "  %-34s %s\n", "--pcm24", "write 24-bit PCM (default: 32-bit float)");
  std::fprintf(out, "  %-34s %s\n", "--no-amp", "amplifier off; needs --ir: the cabinet alone");
  std::fprintf(out, "  %-34s %s\n", "--help", "this text");
}

// Returns an error text, or empty on success.
std::string ParseArguments(int argc, char** argv, RenderOptions& options) {
  // File names may stand anywhere among the options; they are collected here and counted after the
  // loop.
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--no-clip") {
      options.clip = false;
      continue;
    }
    if (arg == "--pcm24") {
      options.writePcm24 = true;
      continue;
    }
    if (arg == "--no-amp") {
      options.amplifierEnabled = false;
      // Just the first such option is kept, because the error message about --design names a
      // single one.
      if (options.chainOption.empty()) options.chainOption = arg;
      continue;
    }
    // rfind with position 0 tests the prefix only. An argument with a single dash therefore counts
    // as a file name.
    if (arg.rfind("--", 0) != 0) {
      positional.push_back(arg);
      continue;
    }
    std::string_view name = arg, value;
    bool hasValue = false;
    if (const size_t eq = arg.find('=');
        eq != std::string_view::npos && arg.substr(0, eq) != "--bypass") {
      // "--gain=70" splits into the name "--gain" and the value "70", the same result as the two
      // arguments "--gain 70".
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const OptionEntry* entry = nullptr;
    for (const OptionEntry& s : kOptions) {
      if (name == s.name) entry = &s;
    }
    if (entry == nullptr) return "unknown option " + std::string(arg);
    if (!hasValue) {
      if (i + 1 >= argc) return std::string(name) + " needs a value";
      // The next argument is taken whatever it looks like, so that negative values such as
      // "--input-gain -6" work. Advancing i keeps it from being read again as an option.
      value = argv[++i];
    }
    if (std::string error = entry->apply(options, value); !error.empty()) {
      return std::string(name) + ": " + error;
    }
    // Only the block size is free beside a design: the rest would contradict the file.
    if (name != "--design" && name != "--block" && options.chainOption.empty())
      options.chainOption = name;
  }
  if (positional.size() != 2) return "give one input and one output file";
  // Checked after the loop so that the order does not matter: "--gain 70 --design F" and "--design
  // F --gain 70" are refused alike.
  if (!options.designPath.empty() && !options.chainOption.empty()) {
    return options.chainOption +
           " cannot be combined with --design, which takes the whole signal path from the file";
  }
  if (!options.amplifierEnabled && options.cabinetIRPath.empty())
    return "--no-amp renders the cabinet alone and needs --ir FILE.wav";
  options.inputPath = positional[0];
  options.outputPath = positional[1];
  return {};
}

// ---------------------------------------------------------------------------------------
// Reading through the plug-in's WAV reader (without its four-second limit for IRs); a small
// writer for the rendered mono output.

struct Audio {
  double sampleRate = 0;
  unsigned channels = 0;
  std::vector<double> samples;  // the first channel
};

// Returns an error text that starts with or contains the path, or an empty string once audio is
// filled. The file is held in memory as a whole and parsed from there.
std::string ReadWav(const std::string& path, Audio& audio) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "cannot open " + path;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  if (file.bad()) return "cannot read " + path;
  std::string error;
  if (!ParseWavAudio(bytes, audio.samples, audio.sampleRate, audio.channels, error))
    return path + ": " + error;
  // The lower bound also keeps zero out, since main divides by the rate to get the duration.
  if (audio.sampleRate < 8000 || audio.sampleRate > 768000)
    return path + ": the sample rate " + std::to_string(audio.sampleRate) + " Hz is not supported";
  return {};
}

// WAV numbers are little-endian. Shifting writes the lowest byte first on any machine: 0x01020304
// becomes 04 03 02 01.
void AppendU32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void AppendU16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

// Writes to a temporary file beside the target and renames it, so that a failed write never
// leaves a truncated file in the target's place.
std::string WriteWav(const std::string& path, const std::vector<double>& samples, double rate,
                     bool pcm24) {
  const int bytesPerSample = pcm24 ? 3 : 4;
  const size_t dataSize = samples.size() * bytesPerSample;
  // The size fields of a WAV file have 32 bits. In 32-bit float that leaves room for 1073741814
  // samples.
  if (dataSize + 36 > 0xFFFFFFFFu) return "the output is too long for a WAV file";
  std::vector<unsigned char> out;
  // 44 bytes of header, the samples, and one possible padding byte.
  out.reserve(44 + dataSize + 1);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts everything after its own first 8 bytes. Three 24-bit samples are 9 data
  // bytes plus 1 of padding, so the field holds 46 and the file has 54 bytes.
  AppendU32(out, static_cast<std::uint32_t>(36 + dataSize + (dataSize & 1)));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  AppendU32(out, 16);
  // Format code 1 is integer PCM and 3 is IEEE float. The next field is the channel count.
  AppendU16(out, pcm24 ? 1 : 3);
  AppendU16(out, 1);
  AppendU32(out, static_cast<std::uint32_t>(rate));
  AppendU32(out, static_cast<std::uint32_t>(rate) * bytesPerSample);
  AppendU16(out, static_cast<std::uint16_t>(bytesPerSample));
  AppendU16(out, static_cast<std::uint16_t>(8 * bytesPerSample));
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  // The data size leaves out the padding byte, unlike the RIFF size above.
  AppendU32(out, static_cast<std::uint32_t>(dataSize));
  for (double v : samples) {
    if (pcm24) {
      // Needed even with --no-clip, because 24-bit PCM cannot hold values beyond full scale.
      const double clamped = std::clamp(v, -1.0, 1.0);
      // The two scales reach both ends of the signed 24-bit range: -1.0 becomes -8388608 and +1.0
      // becomes 8388607. A single scale of 8388608 would push +1.0 one step out of range.
      const auto s =
          static_cast<std::int32_t>(std::lrint(clamped * (clamped < 0 ? 8388608.0 : 8388607.0)));
      for (int i = 0; i < 3; ++i) out.push_back(static_cast<unsigned char>(s >> (8 * i)));
    } else {
      const float f = static_cast<float>(v);
      // Copying the bits lets AppendU32 fix the byte order of the float; values above 1 are stored
      // as they are.
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      AppendU32(out, bits);
    }
  }
  // RIFF chunks are padded to an even length, which matters for an odd number of 24-bit samples.
  if (dataSize & 1) out.push_back(0);
  const std::string temporary = path + ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Closing before the test flushes the buffer, so a full disk shows up in the stream state. A
    // failed open is caught by the same test.
    file.close();
    if (!file) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return "cannot write " + path;
    }
  }
  std::error_code ec;
  // The input was read completely before this point, so the output path may be the same as the
  // input path.
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return "cannot write " + path;
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// The signal path

class RenderStage {
 public:
  // The chain owns its stages through base-class pointers, so deleting them needs a virtual
  // destructor.
  virtual ~RenderStage() = default;
  virtual const char* Name() const = 0;
  // Processes one block in place; n is at most the block size given at construction.
  virtual void Process(double* samples, int n) = 0;
  // The stage's amplifier, for the report; null without one.
  virtual const AmpEngine* Amplifier() const { return nullptr; }
};

class AmplifierStage : public RenderStage {
 public:
  // Takes over only the options that belong to the amplifier. The input and output trims are left
  // to main.
  AmplifierStage(const RenderOptions& o, double rate) {
    AmpEngineSetup setup;
    setup.dna = o.dna;
    setup.knobs = o.knobs;
    setup.sections = o.sectionEnabled;
    setup.bypassGainDb = o.bypassGainDb;
    setup.toneStackPosition = o.toneStackPosition;
    setup.oversampling = o.oversampling;
    setup.sampleRate = rate;
    engine = BuildAmpEngine(setup);
  }
  const char* Name() const override { return "amplifier"; }
  void Process(double* samples, int n) override { engine->Process(samples, samples, n); }
  const AmpEngine* Amplifier() const override { return engine.get(); }

 private:
  std::unique_ptr<AmpEngine> engine;
};

// The cabinet as the plug-in runs it: the IR file loaded and prepared for the rate, then the
// zero-latency convolver with the cabinet volume.
class CabinetStage : public RenderStage {
 public:
  // A failure is reported through error, not by an exception. The object then exists but is not
  // usable, and BuildChain drops it.
  CabinetStage(const RenderOptions& o, double rate, std::string& error) {
    // Must come before LoadIRFile, which prepares the IR for this rate.
    engine.hostSampleRate = rate;
    if (!engine.LoadIRFile(o.cabinetIRPath, error)) {
      error = o.cabinetIRPath + ": " + error;
      return;
    }
    // Decibels to a linear factor: 0 dB gives 1, and -6 dB gives about 0.501.
    engine.volume = std::pow(10.0, o.cabinetVolumeDb / 20.0);
    engine.SetEnabled(true);
  }
  const char* Name() const override { return "cabinet"; }
  void Process(double* samples, int n) override { engine.Process(samples, samples, n); }

 private:
  CabSimEngine engine;
};

// A design file as the plug-in plays it once running (DesignPlayer): the script applied to
// the player control values saved with the design, the amplifier and the cabinet, the
// design's trims, and with the amplifier switched off the input unchanged.
class DesignStage : public RenderStage {
 public:
  // If the file cannot be read, player stays null, and Process and Amplifier dereference it
  // without a test. BuildChain must therefore discard the stage whenever error is set.
  DesignStage(const std::string& path, double rate, std::string& error) {
    AmpDesign design;
    if (!ReadDesignFile(path, design, error)) {
      error = path + ": " + error;
      return;
    }
    player = std::make_unique<DesignPlayer>(design, rate);
    // Kept as a member because Name returns a pointer into it, which has to stay valid while the
    // stage lives.
    name = player->AmplifierEnabled() ? "design" : "design (amplifier off: unchanged)";
  }
  const char* Name() const override { return name.c_str(); }
  void Process(double* samples, int n) override { player->Process(samples, n); }
  const AmpEngine* Amplifier() const override { return player->Amplifier(); }

 private:
  std::unique_ptr<DesignPlayer> player;
  std::string name;
};

// Stages run in the order of the list, so the amplifier is added before the cabinet. When a stage
// fails, error is set and the returned list is empty.
std::vector<std::unique_ptr<RenderStage>> BuildChain(const RenderOptions& options, double rate,
                                                     std::string& error) {
  std::vector<std::unique_ptr<RenderStage>> chain;
  if (!options.designPath.empty()) {
    chain.push_back(std::make_unique<DesignStage>(options.designPath, rate, error));
    if (!error.empty()) chain.clear();
    return chain;
  }
  if (options.amplifierEnabled) chain.push_back(std::make_unique<AmplifierStage>(options, rate));
  if (!options.cabinetIRPath.empty()) {
    chain.push_back(std::make_unique<CabinetStage>(options, rate, error));
    if (!error.empty()) chain.clear();
  }
  return chain;
}

// Counts the CPU time of the calling thread alone, so waiting and other programs do not inflate
// the ratio. Work done on another thread would not be included.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

}  // namespace vorlex

// Exit codes: 0 on success or for the help, 1 when a file cannot be read, loaded or written, 2 for
// a usage error.
int main(int argc, char** argv) {
  using namespace vorlex;
  RenderOptions options;
  // Searched for ahead of the real parsing, so the help appears even when other arguments are
  // wrong.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      PrintUsage(stdout);
      return 0;
    }
  }
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  if (std::string error = ParseArguments(argc, argv, options); !error.empty()) {
    std::fprintf(stderr, "vorlex_render: %s\n", error.c_str());
    PrintUsage(stderr);
    return 2;
  }

  Audio audio;
  if (std::string error = ReadWav(options.inputPath, audio); !error.empty()) {
    std::fprintf(stderr, "vorlex_render: %s\n", error.c_str());
    return 1;
  }
  if (audio.channels > 1) {
    std::fprintf(stderr, "vorlex_render: %s has %u channels; rendering the first\n",
                 options.inputPath.c_str(), audio.channels);
  }

  std::string chainError;
  // Built after reading the input because the stages are prepared for its sample rate.
  auto chain = BuildChain(options, audio.sampleRate, chainError);
  if (!chainError.empty()) {
    std::fprintf(stderr, "vorlex_render: %s\n", chainError.c_str());
    return 1;
  }
  // The first stage that has an amplifier is the one reported on. The chain owns it, so the
  // pointer holds as long as the chain does.
  const AmpEngine* amplifier = nullptr;
  for (const auto& stage : chain) {
    if (!amplifier) amplifier = stage->Amplifier();
  }
  // Only a notice; rendering goes on. It cannot appear with --design, where --oversampling is
  // refused and the option keeps its value of 1.
  if (amplifier && options.oversampling > 1 && !amplifier->RunsOversampled()) {
    std::fprintf(stderr,
                 "vorlex_render: %dx oversampling is not available at %.0f Hz; rendering at 1x\n",
                 options.oversampling, audio.sampleRate);
  }
  const double inputGain = std::pow(10.0, options.inputGainDb / 20.0);
  const double outputGain = std::pow(10.0, options.outputGainDb / 20.0);
  std::vector<double>& samples = audio.samples;
  // With --design both trims here are 0 dB and so a factor of 1; the design's own trims are
  // applied inside its stage.
  for (double& v : samples) v *= inputGain;

  double cpuSeconds = 0;
  {
    DenormalGuard guard;
    // Only the stages are timed. Reading, trims, clipping and writing stay outside, so the ratio
    // describes the processing alone.
    const double start = ThreadCpuSeconds();
    const size_t total = samples.size();
    for (size_t at = 0; at < total; at += options.blockSize) {
      // The last block may be shorter: 1000 samples in blocks of 64 give 15 full blocks and one of
      // 40.
      const int n = static_cast<int>(std::min<size_t>(options.blockSize, total - at));
      // Each block passes through the whole chain in place before the next one starts. The output
      // keeps the input's length, so a cabinet's decay beyond the last input sample is not
      // written.
      for (auto& stage : chain) stage->Process(samples.data() + at, n);
    }
    cpuSeconds = ThreadCpuSeconds() - start;
  }

  size_t clipped = 0;
  for (double& v : samples) {
    v *= outputGain;
    // Comes before clipping, because NaN would pass through the comparison below. An infinite
    // sample thus becomes silence and is not counted as clipped.
    if (!std::isfinite(v)) v = 0;
    if (options.clip && std::fabs(v) > 1.0) {
      v = std::clamp(v, -1.0, 1.0);
      ++clipped;
    }
  }
  if (std::string error =
          WriteWav(options.outputPath, samples, audio.sampleRate, options.writePcm24);
      !error.empty()) {
    std::fprintf(stderr, "vorlex_render: %s\n", error.c_str());
    return 1;
  }

  const double audioSeconds = samples.size() / audio.sampleRate;
  // Half a second of CPU time for 10 s of audio gives 0.05, printed as 5 % of one core.
  const double ratio = cpuSeconds / audioSeconds;
  // Reports the factor the engine really runs at, which can differ from the one asked for and, for
  // a design, comes from the file.
  const int factor =
      amplifier && amplifier->RunsOversampled() ? amplifier->OversamplingFactor() : 1;
  std::printf("rendered %.3f s at %.0f Hz, oversampling %dx, blocks of %d:", audioSeconds,
              audio.sampleRate, factor, options.blockSize);
  for (const auto& stage : chain) std::printf(" %s", stage->Name());
  std::printf("\nCPU %.4f s, real-time ratio %.5f (%.3f %% of one core)\n", cpuSeconds, ratio,
              100 * ratio);
  if (clipped > 0) std::printf("%zu samples clipped to full scale\n", clipped);
  return 0;
}
