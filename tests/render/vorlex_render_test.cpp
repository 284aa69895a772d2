// vorlex_render run as a program: its help and usage errors, and --design playing a design
// file as the plug-in does (the amplifier switch, the script and the trims).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "design/amp_design.h"
#include "design/design_document.h"
#include "dsp/wav_ir.h"
#include "support/temp_folder.h"

namespace vorlex {

namespace {

struct Result {
  // Stays -1 when the pipe cannot be opened or the command did not exit normally, so it matches
  // none of the exit codes the tests expect.
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the program with the arguments (each quoted) in `folder`'s files.
Result RunRender(const test::TempFolder& folder, const std::vector<std::string>& args) {
  // The path macro is a string literal joined to the quotes around it. Single quotes keep spaces
  // in paths intact for the shell, so an argument must not contain a single quote itself.
  std::string command = "'" VORLEX_RENDER_PATH "'";
  for (const std::string& a : args) command += " '" + a + "'";
  // The pipe carries standard output only. Standard error goes to a file in the test's folder,
  // which lets the tests check the two apart.
  command += " 2>'" + (folder / "stderr.txt") + "'";
  Result r;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // Reading on until fread returns 0 drains the pipe before pclose waits, so a program with much
    // output cannot block on a full pipe.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code itself, so the code has to be extracted, and
    // only after a normal exit.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream err(folder / "stderr.txt");
  r.err.assign(std::istreambuf_iterator<char>(err), {});
  return r;
}

// One second of a 220 Hz sine at -12 dBFS as 32-bit float mono at 48 kHz.
std::vector<double> WriteSine(const std::string& path) {
  std::vector<double> x(48000);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = 0.25 * std::sin(2 * std::numbers::pi * 220 * i / 48000.0);
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(EncodeWavIR(x, 48000, 32, true, bytes, error)) << error;  // peak-normalised
  // The encoder scales the peak to full scale, so the returned samples get the same factor to
  // match the file: 0.125 becomes 0.5. Dividing by 0.25 is exact because sample i lies at 11 * i /
  // 2400 periods, and as 11 and 2400 share no factor, some sample falls right on the crest.
  for (double& v : x) v /= 0.25;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return x;
}

// A parse failure is recorded but does not stop the test, so callers check the sample count before
// they index. The rate and channel count are parsed but not handed back.
std::vector<double> ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  std::vector<double> samples;
  double rate = 0;
  unsigned channels = 0;
  std::string error;
  EXPECT_TRUE(ParseWavAudio(bytes, samples, rate, channels, error)) << path << ": " << error;
  return samples;
}

double Rms(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  // An empty signal counts as level 0 instead of dividing by zero.
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

TEST(VorlexRender, HelpGoesToStandardOutput) {
  const test::TempFolder folder;
  const Result r = RunRender(folder, {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("usage: vorlex_render IN.wav OUT.wav"), std::string::npos);
  EXPECT_NE(r.out.find("--design FILE.vrx"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

TEST(VorlexRender, ContradictoryOptionsAreUsageErrors) {
  const test::TempFolder folder;
  WriteSine(folder / "in.wav");
  // Neither x.vrx nor cab.wav is ever created, so the expected message has to come from checking
  // the options against each other, not from opening the files. Exit code 2 marks such usage
  // errors; a design that cannot be read gives 1.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--no-amp"}, "--no-amp renders the cabinet alone and needs --ir"},
      {{"--design", "x.vrx", "--gain", "20"}, "--gain cannot be combined with --design"},
      {{"--design", "x.vrx", "--no-amp"}, "--no-amp cannot be combined with --design"},
      {{"--design", "x.vrx", "--ir", "cab.wav"}, "--ir cannot be combined with --design"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{folder / "in.wav", folder / "out.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    const Result r = RunRender(folder, args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::ifstream(folder / "out.wav").good()) << "nothing is written";
  }
}

TEST(VorlexRender, AnUnreadableDesignIsAnError) {
  const test::TempFolder folder;
  WriteSine(folder / "in.wav");
  std::ofstream(folder / "bad.vrx") << "{ not a design";
  const Result r =
      RunRender(folder, {folder / "in.wav", folder / "out.wav", "--design", folder / "bad.vrx"});
  EXPECT_EQ(r.exitCode, 1);
  // The message has to name the offending file, not just report a failure.
  EXPECT_NE(r.err.find("bad.vrx"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(folder / "out.wav").good());
}

// The design's amplifier switch, and the script driving the output trim from a player
// control saved with the design: at 0 the level sits 20 dB below the one at 100.
TEST(VorlexRender, ADesignPlaysWithItsSwitchScriptAndTrims) {
  const test::TempFolder folder;
  const std::vector<double> input = WriteSine(folder / "in.wav");
  // One round trip per design: write it as name.vrx, play in.wav through it, and read name.wav
  // back. The name keeps the files of several renders apart in the shared folder.
  const auto render = [&](const AmpDesign& design, const std::string& name) {
    std::string error;
    EXPECT_TRUE(WriteDesignFile(folder / (name + ".vrx"), design, error)) << error;
    const Result r = RunRender(folder, {folder / "in.wav", folder / (name + ".wav"), "--design",
                                        folder / (name + ".vrx"), "--no-clip"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadWav(folder / (name + ".wav"));
  };
  AmpDesign design;
  MakeDefaultAmpDesign(design);

  {
    SCOPED_TRACE("amplifier off: the input unchanged, from the first sample");
    AmpDesign off = design;
    off.amplifierEnabled = false;
    const std::vector<double> out = render(off, "off");
    // The sizes must agree before the loop, which indexes the input by the output's length. The
    // tolerance of 1e-6 leaves room for 32-bit float rounding, about 6e-8 near full scale.
    ASSERT_EQ(out.size(), input.size());
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], input[i], 1e-6) << i;
  }
  {
    SCOPED_TRACE("the script's output trim follows the saved player control");
    AmpDesign scripted = design;
    // At 100 the trim is -20 + 100 * 0.2 = 0 dB, and at 0 it is -20 dB. The two renders differ in
    // the saved control value alone.
    scripted.script = "slider: \"Level\"\noutputgain = -20 + x * 0.2\n";
    scripted.playerControlValues = {100.0};
    const std::vector<double> loud = render(scripted, "loud");
    scripted.playerControlValues = {0.0};
    const std::vector<double> quiet = render(scripted, "quiet");
    ASSERT_EQ(loud.size(), input.size());
    ASSERT_EQ(quiet.size(), input.size());
    // Two silent renders would turn the ratio below into 0 / 0, so the louder one must first show
    // a real level.
    ASSERT_GT(Rms(loud), 1e-3) << "the amplifier plays from the start, without silence";
    // The ratio cancels everything the two renders share, which leaves the difference of the
    // trims: 0 - (-20) = 20 dB.
    EXPECT_NEAR(20 * std::log10(Rms(loud) / Rms(quiet)), 20.0, 0.01);
  }
}

}  // namespace

}  // namespace vorlex
