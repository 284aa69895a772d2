/*
 * Builds small RIFF images byte by byte in memory and checks how the WAV parser, the encoder and
 * the engine's import and export treat them. Chunk wraps a body, Riff joins chunks, and Wav covers
 * the usual pair of format and data; Parse then gathers the parser's out-parameters into one
 * struct to compare. The ParseWav tests feed it images made without EncodeWavIR, so an error
 * shared by reader and writer cannot cancel out. The WavIRFile tests go through real files in a
 * temporary folder and look at the engine's state after success and failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "dsp/cab_sim_engine.h"
#include "dsp/wav_ir.h"
#include "support/temp_folder.h"

namespace vorlex {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as RIFF stores numbers: 0xFFFE becomes FE FF.
void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
// Copies exactly four characters and no terminator, so a shorter name must be filled up with
// spaces, as in "fmt ".
void PutId(Bytes& b, const char* id) {
  b.insert(b.end(), id, id + 4);
}

// The size field counts the body without its pad byte: a 3-byte body is stored with size 3 but
// takes 8 + 3 + 1 = 12 bytes. With pad false the extra byte is left out, which only makes sense
// for a last chunk.
Bytes Chunk(const char* id, const Bytes& body, bool pad = true) {
  Bytes b;
  PutId(b, id);
  AppendUInt32LE(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) b.push_back(0);
  return b;
}

// Gives a 16-byte body for plain tags and 40 bytes for 0xFFFE. A blockAlign of 0 means derive it,
// so 2 channels of 16 bits give 4. Depths that are not whole bytes must pass their own, since 12
// bits mono would truncate to 1.
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
          std::uint16_t blockAlign = 0, std::uint16_t subFormat = 0) {
  if (!blockAlign) blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  AppendUInt32LE(b, rate);
  // Unsigned 32-bit arithmetic, so the extreme rates wrap here without harm to the test:
  // 4294967295 * 2 is stored as 4294967294. The rate field itself stays exact.
  AppendUInt32LE(b, rate * blockAlign);
  Put16(b, blockAlign);
  Put16(b, bits);
  if (tag == 0xFFFE) {  // extensible: cbSize, valid bits, channel mask, sub-format GUID
    // 22 is the number of bytes that follow this field: 2 for the valid bits, 4 for the channel
    // mask and 16 for the GUID.
    Put16(b, 22);
    Put16(b, bits);
    AppendUInt32LE(b, 0);
    // The GUID's first two bytes carry the real format tag, 1 for PCM or 3 for float; the 14 fixed
    // bytes below complete it.
    Put16(b, subFormat);
    const std::uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), rest, rest + 14);
  }
  return b;
}

// The size in the header counts "WAVE" and all chunks with their pad bytes, which is the length of
// the image less 8.
Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  PutId(body, "WAVE");
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  PutId(b, "RIFF");
  AppendUInt32LE(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes Wav(const Bytes& fmt, const Bytes& data) {
  return Riff({Chunk("fmt ", fmt), Chunk("data", data)});
}

// Copies the floats in the processor's own byte order, so the data is valid WAV only on a
// little-endian machine.
Bytes Float32Data(const std::vector<float>& v) {
  Bytes b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

struct Parsed {
  bool ok = false;
  std::string error;
  std::vector<double> samples;
  double rate = 0;
  int bits = 0;
  unsigned channels = 0;
  std::uint64_t frames = 0;
  bool truncated = false, isFloat = false;
};

// Starts from a fresh Parsed each time, so a field the parser leaves unset shows its default and
// not a value from an earlier case.
Parsed Parse(const Bytes& bytes) {
  Parsed p;
  p.ok = ParseWavIR(bytes, p.samples, p.rate, p.bits, p.channels, p.frames, p.truncated, p.isFloat,
                    p.error);
  return p;
}

// The stream is flushed and closed when the function returns, so the file is complete before an
// engine opens it.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty result, which the caller's size check then reports.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

// The exact message tells which check refused the image, so each case is kept valid in other
// respects where it can be. Rate 0 and rate 999 show the difference: the first is refused as not
// being audio, the second as a bad rate.
TEST(ParseWavIR, RefusesBadFilesWithTheFirstFailingCheck) {
  const Bytes pcm16 = Fmt(1, 1, 48000, 16);
  const Bytes twoSamples{0, 0, 0, 0};
  // Cut just before the bits per sample field, the last 2 of the 16 bytes.
  Bytes shortFmt = pcm16;
  shortFmt.resize(14);
  Bytes pastEnd = Wav(pcm16, twoSamples);
  // The image ends with four size bytes and four sample bytes, so size() - 8 is the low byte of
  // the size. It goes from 4 to 255 while only 4 bytes follow.
  pastEnd[pastEnd.size() - 8] = 0xFF;  // the data chunk's size: 255 + 256 * 0
  // 16 bytes: a chunk id follows the 12-byte header, but its size field is absent. A chunk header
  // needs 20 bytes in all, so the parser has to end its search here and report the missing audio,
  // not a chunk past the end.
  Bytes headerOnly{'R', 'I', 'F', 'F', 8, 0, 0, 0, 'W', 'A', 'V', 'E', 'j', 'u', 'n', 'k'};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Bytes extensibleShort = Fmt(0xFFFE, 1, 48000, 16, 0, 1);
  // 24 bytes keep everything up to the channel mask but lose the sub-format, so the real tag
  // cannot be known.
  extensibleShort.resize(24);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"too short", Bytes{'R', 'I', 'F', 'F'}, "File is not a RIFF WAV"},
      {"not RIFF",
       [] {
         auto b = Wav(Fmt(1, 1, 48000, 16), {0, 0});
         b[0] = 'X';
         return b;
       }(),
       "File is not a RIFF WAV"},
      {"not WAVE",
       [] {
         auto b = Wav(Fmt(1, 1, 48000, 16), {0, 0});
         b[8] = 'X';
         return b;
       }(),
       "File is not a RIFF WAV"},
      {"chunk past the end", pastEnd, "WAV chunk extends past end of file"},
      {"12 to 19 bytes", headerOnly, "WAV must contain PCM or IEEE float audio"},
      {"no fmt", Riff({Chunk("data", twoSamples)}), "WAV must contain PCM or IEEE float audio"},
      {"fmt under 16 bytes", Riff({Chunk("fmt ", shortFmt), Chunk("data", twoSamples)}),
       "WAV must contain PCM or IEEE float audio"},
      {"no data", Riff({Chunk("fmt ", pcm16)}), "WAV must contain PCM or IEEE float audio"},
      {"extensible under 40 bytes", Wav(extensibleShort, twoSamples),
       "WAV must contain PCM or IEEE float audio"},
      {"format tag 2", Wav(Fmt(2, 1, 48000, 16), twoSamples),
       "WAV must contain PCM or IEEE float audio"},
      {"rate 0", Wav(Fmt(1, 1, 0, 16), twoSamples), "WAV must contain PCM or IEEE float audio"},
      // Refused before the samples are allocated: a large file declaring 4 GHz once took
      // eight times its size in memory before the rate was looked at.
      {"rate 999 Hz", Wav(Fmt(1, 1, 999, 16), twoSamples), "IR samples or sample rate are invalid"},
      {"rate 768001 Hz", Wav(Fmt(1, 1, 768001, 16), twoSamples),
       "IR samples or sample rate are invalid"},
      {"rate 4 GHz", Wav(Fmt(1, 1, 4000000000u, 8), Bytes(4096, 128)),
       "IR samples or sample rate are invalid"},
      {"rate 2^32 - 1 Hz", Wav(Fmt(1, 1, 4294967295u, 16), twoSamples),
       "IR samples or sample rate are invalid"},
      {"3 channels", Wav(Fmt(1, 3, 48000, 16), Bytes(6, 0)),
       "Only mono and stereo WAV IR files are supported"},
      {"PCM 64", Wav(Fmt(1, 1, 48000, 64), Bytes(8, 0)), "WAV bit depth is unsupported"},
      {"PCM 12", Wav(Fmt(1, 1, 48000, 12, 2), twoSamples), "WAV bit depth is unsupported"},
      {"float 16", Wav(Fmt(3, 1, 48000, 16), twoSamples), "WAV float bit depth is unsupported"},
      {"block align too small", Wav(Fmt(1, 2, 48000, 16, 2), twoSamples),
       "WAV block alignment is invalid"},
      {"empty data", Wav(pcm16, {}), "WAV contains no samples"},
      {"NaN", Wav(Fmt(3, 1, 48000, 32), Float32Data({0.5f, nan})),
       "WAV contains a non-finite sample"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(c.bytes);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.message);
  }
}

// Integer samples are divided by half their range, and 8-bit ones are unsigned around 128: 0 gives
// (0 - 128) / 128 = -1. The expected values are all exact in a double, so they are compared
// without a tolerance.
TEST(ParseWavIR, ReadsEveryFormat) {
  const Bytes pcm24{0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};  // -1, then 8388607 / 8388608
  // Little-endian 0x80000000 and 0x40000000: the lowest value gives -1, and 2^30 / 2^31 gives 0.5.
  const Bytes pcm32{0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40};
  Bytes f64(16);
  const double values[2] = {-0.25, 0.75};
  std::memcpy(f64.data(), values, 16);
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<double> samples;
    int bits;
    bool isFloat;
  };
  // Every case is mono at 44100 Hz so that the loop can check rate and channels alike. In the last
  // one the first format says 8000 Hz and 8 bits, so keeping any part of the earlier chunks would
  // show. In the one before, a reader that forgot the pad byte after the 3-byte LIST would look
  // for the next id one byte early.
  const std::vector<Case> cases = {
      {"PCM 8", Wav(Fmt(1, 1, 44100, 8), {0, 128, 255}), {-1.0, 0.0, 127.0 / 128.0}, 8, false},
      {"PCM 16",
       Wav(Fmt(1, 1, 44100, 16), {0x00, 0x80, 0xFF, 0x7F}),
       {-1.0, 32767.0 / 32768.0},
       16,
       false},
      {"PCM 24", Wav(Fmt(1, 1, 44100, 24), pcm24), {-1.0, 8388607.0 / 8388608.0}, 24, false},
      {"PCM 32", Wav(Fmt(1, 1, 44100, 32), pcm32), {-1.0, 0.5}, 32, false},
      {"float 32",
       Wav(Fmt(3, 1, 44100, 32), Float32Data({0.5f, -0.125f})),
       {0.5, -0.125},
       32,
       true},
      {"float 64", Wav(Fmt(3, 1, 44100, 64), f64), {-0.25, 0.75}, 64, true},
      {"extensible PCM", Wav(Fmt(0xFFFE, 1, 44100, 16, 0, 1), {0x00, 0x40}), {0.5}, 16, false},
      {"extensible float",
       Wav(Fmt(0xFFFE, 1, 44100, 32, 0, 3), Float32Data({0.25f})),
       {0.25},
       32,
       true},
      {"other chunks skipped, odd one padded",
       Riff({Chunk("LIST", {1, 2, 3}), Chunk("fmt ", Fmt(1, 1, 44100, 16)),
             Chunk("data", {0x00, 0x40})}),
       {0.5},
       16,
       false},
      {"later chunks replace earlier ones",
       Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("data", {0}),
             Chunk("fmt ", Fmt(1, 1, 44100, 16)), Chunk("data", {0x00, 0x40})}),
       {0.5},
       16,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(c.bytes);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.samples, c.samples);
    EXPECT_EQ(p.rate, 44100.0);
    EXPECT_EQ(p.bits, c.bits);
    EXPECT_EQ(p.isFloat, c.isFloat);
    EXPECT_EQ(p.channels, 1u);
    EXPECT_EQ(p.frames, c.samples.size());
    EXPECT_FALSE(p.truncated);
  }
}

// The two frames hold left 0.5 and -0.5, right -1 and almost 1. The channels differ in every
// frame, so mixing them or reading them as consecutive mono samples would change the result.
TEST(ParseWavIR, StereoKeepsTheLeftChannelAndLongFilesAreCut) {
  const Parsed stereo =
      Parse(Wav(Fmt(1, 2, 48000, 16), {0x00, 0x40, 0x00, 0x80, 0x00, 0xC0, 0xFF, 0x7F}));
  ASSERT_TRUE(stereo.ok);
  EXPECT_EQ(stereo.samples, (std::vector<double>{0.5, -0.5}));
  EXPECT_EQ(stereo.channels, 2u);

  // Six seconds of 48 kHz mono 8-bit: four seconds are kept.
  const Parsed longFile = Parse(Wav(Fmt(1, 1, 48000, 8), Bytes(288000, 128)));
  ASSERT_TRUE(longFile.ok);
  EXPECT_EQ(longFile.samples.size(), 192000u);
  // The frame count stays that of the file, not of the 4 * 48000 samples kept.
  EXPECT_EQ(longFile.frames, 288000u);
  EXPECT_TRUE(longFile.truncated);
}

// Audio to process is read whole, with the IR reader's checks and channel rule.
TEST(ParseWavAudio, KeepsEveryFrameOfTheFirstChannel) {
  Bytes frames;
  for (int i = 0; i < 288000; ++i) {
    // The loud sample lies beyond the 192000 frames that ParseWavIR would keep, so it is lost if
    // the same cut is applied here. 255 decodes to 127 / 128, about 0.992. The right channel's 0
    // decodes to -1, so mixing would spoil the silence.
    frames.push_back(i == 287999 ? 255 : 128);  // left: silence, then one last loud sample
    frames.push_back(0);                        // right: ignored
  }
  std::vector<double> samples;
  double rate = 0;
  unsigned channels = 0;
  std::string error;
  ASSERT_TRUE(ParseWavAudio(Wav(Fmt(1, 2, 48000, 8), frames), samples, rate, channels, error))
      << error;
  EXPECT_EQ(samples.size(), 288000u);
  EXPECT_EQ(samples.front(), 0.0);
  EXPECT_GT(samples.back(), 0.9);
  EXPECT_EQ(rate, 48000.0);
  EXPECT_EQ(channels, 2u);
  EXPECT_FALSE(ParseWavAudio(Bytes(64, 'x'), samples, rate, channels, error));
  EXPECT_EQ(error, "File is not a RIFF WAV");
}

// The image is 12 + 24 + 10 + 11 = 57 bytes, and rounding the last body up to an even length puts
// the next chunk at 58. An unsigned size minus position would wrap to a huge number there. The
// samples read before that point must still be returned.
TEST(ParseWavIR, StopsAtAnOddLastChunkWithoutItsPadByte) {
  // The file ends right after a 3-byte chunk: the next chunk would start one past the end.
  Bytes bytes = Riff({Chunk("fmt ", Fmt(1, 1, 48000, 16)), Chunk("data", {0x00, 0x40}),
                      Chunk("LIST", {1, 2, 3}, false)});
  // Copy into a buffer of exactly that size so that the sanitizers see any overread.
  const Bytes exact(bytes.begin(), bytes.end());
  const Parsed p = Parse(exact);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.samples, std::vector<double>{0.5});
}

TEST(EncodeWavIR, WritesTheHeaderAndScaledSamples) {
  {
    SCOPED_TRACE("8-bit of odd length: pad byte and RIFF size D + 37");
    Bytes b;
    std::string error;
    ASSERT_TRUE(EncodeWavIR({0.5, -0.5, 0.25}, 44100.4, 8, false, b, error));
    // 44 header bytes, 3 samples and 1 pad byte. The RIFF size covers all but the first 8 bytes,
    // 48 - 8 = 40, pad included, while the data size stays 3.
    ASSERT_EQ(b.size(), 44u + 3u + 1u);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(b[4] | (b[5] << 8), 3 + 37);
    EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(b[16], 16);
    EXPECT_EQ(b[20], 1);  // PCM
    EXPECT_EQ(b[22], 1);  // mono
    // The header holds whole hertz, so 44100.4 is rounded.
    EXPECT_EQ(b[24] | (b[25] << 8), 44100);
    EXPECT_EQ(b[32], 1);  // block align
    EXPECT_EQ(b[34], 8);
    EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
    EXPECT_EQ(b[40], 3);
    // Peak-normalised: 1 -> 255, -1 -> 0, 0.5 -> 191.5 -> 192 (ties to even).
    EXPECT_EQ(b[44], 255);
    // The two sides of the midpoint 128 have different spans, 127 up and 128 down, so that both
    // ends of the range are reached. Half scale is therefore 128 + 63.5.
    EXPECT_EQ(b[45], 0);
    EXPECT_EQ(b[46], 192);
    EXPECT_EQ(b[47], 0);
  }
  {
    SCOPED_TRACE("16-bit full scale");
    Bytes b;
    std::string error;
    ASSERT_TRUE(EncodeWavIR({1.0, -1.0}, 48000, 16, false, b, error));
    EXPECT_EQ(b[44] | (b[45] << 8), 32767);
    // The two bytes are joined into an int without sign extension, so -32768 appears as 0x8000.
    EXPECT_EQ(b[46] | (b[47] << 8), 0x8000);
  }
  {
    SCOPED_TRACE("float 32 with peak 0.25 is scaled by 4");
    Bytes b;
    std::string error;
    ASSERT_TRUE(EncodeWavIR({0.25, -0.125}, 48000, 32, true, b, error));
    EXPECT_EQ(b[20], 3);
    float f[2];
    std::memcpy(f, b.data() + 44, 8);
    // Scaling by 4 is exact in binary floating point, so equality holds without a tolerance.
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], -0.5f);
  }
  // Depth and sample type count together: 16 bits can be written only as integers and 64 only as
  // float, while 12 is refused as such.
  for (auto [bits, isFloat] : {std::pair{16, true}, std::pair{64, false}, std::pair{12, false}}) {
    Bytes b;
    std::string error;
    EXPECT_FALSE(EncodeWavIR({1.0}, 48000, bits, isFloat, b, error));
    EXPECT_EQ(error, "The loaded IR bit depth cannot be exported");
  }
}

TEST(WavIRFile, ExportThenImportGivesTheProcessedIR) {
  const test::TempFolder folder("vorlex-wav");
  // The 16-bit tolerance covers two errors: rounding, up to half a step or about 1.5e-5, and the
  // positive side being written with 32767 but read back with 32768, up to about 3.1e-5. The
  // 24-bit case has the same two errors, 256 times smaller. The float cases only have their own
  // rounding.
  for (auto [bits, isFloat, tolerance] :
       {std::tuple{16, false, 1e-4}, std::tuple{24, false, 1e-6}, std::tuple{32, true, 1e-7},
        std::tuple{64, true, 1e-15}}) {
    SCOPED_TRACE(bits);
    std::vector<double> ir(300);
    for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = std::sin(0.1 * i) * std::exp(-0.01 * i);
    CabSimEngine engine;
    std::string error;
    ASSERT_TRUE(engine.LoadIR(ir, 44100, bits, "test", error, isFloat)) << error;
    const std::string path = folder / ("export-" + std::to_string(bits) + ".wav");
    ASSERT_TRUE(engine.ExportIRWav(path, error)) << error;
    EXPECT_EQ(error, "");

    // A second engine, so that nothing left in the exporting one can stand in for what the file
    // holds.
    CabSimEngine reader;
    ASSERT_TRUE(reader.LoadIRFile(path, error)) << error;
    EXPECT_EQ(reader.info.name, "export-" + std::to_string(bits) + ".wav");
    EXPECT_EQ(reader.info.sampleRate, 44100.0);
    EXPECT_EQ(reader.info.bitDepth, bits);
    EXPECT_EQ(reader.info.floatingPoint, isFloat);
    EXPECT_EQ(reader.info.originalChannels, 1);
    EXPECT_EQ(reader.info.originalFrames, ir.size());
    EXPECT_FALSE(reader.info.usedLeftChannel);
    ASSERT_EQ(reader.sourceIR.size(), ir.size());
    // Export scales the peak to 1 and import keeps the file's samples in sourceIR, so the expected
    // value is the processed IR divided by its own peak. The gain applied when the IR was loaded
    // cancels out in that division.
    double peak = 0;
    for (double v : engine.processedIR) peak = std::max(peak, std::abs(v));
    for (std::size_t i = 0; i < ir.size(); ++i)
      ASSERT_NEAR(reader.sourceIR[i], engine.processedIR[i] / peak, tolerance) << i;
  }
}

TEST(WavIRFile, StereoImportSetsTheInfo) {
  const test::TempFolder folder("vorlex-wav");
  const std::string path = folder / "stereo.wav";
  WriteFile(path, Wav(Fmt(1, 2, 48000, 16), {0x00, 0x40, 0x00, 0x80}));
  CabSimEngine engine;
  std::string error;
  ASSERT_TRUE(engine.LoadIRFile(path, error)) << error;
  EXPECT_TRUE(engine.info.usedLeftChannel);
  EXPECT_EQ(engine.info.originalChannels, 2);
  EXPECT_EQ(engine.sourceIR, std::vector<double>{0.5});
}

// One engine goes through all failures in turn, so damage done by any of them would show in the
// name checked after it. The files are refused at different stages: opening, size, header, rate
// and normalisation.
TEST(WavIRFile, FileErrorsLeaveTheEngineAlone) {
  const test::TempFolder folder("vorlex-wav");
  CabSimEngine engine;
  std::string error;
  ASSERT_TRUE(engine.LoadIR({0.5, 0.25}, 48000, 16, "kept", error, false));
  const std::string tiny = folder / "tiny.wav";
  // The same four bytes given straight to the parser are reported as not being a RIFF WAV. Here
  // the size message is expected, because the file's length is checked before its contents.
  WriteFile(tiny, Bytes{'R', 'I', 'F', 'F'});
  const std::string notWav = folder / "not.wav";
  // 64 bytes are enough to pass the size check, so the refusal comes from the header.
  WriteFile(notWav, Bytes(64, 'x'));
  const std::string tooLow = folder / "rate.wav";
  WriteFile(tooLow, Wav(Fmt(1, 1, 999, 16), {0x00, 0x40}));
  // Found by fuzzing: a valid file whose only sample is subnormal cannot be normalised.
  const std::string subnormal = folder / "subnormal.wav";
  {
    Bytes data(8);
    // Below the smallest normal double, about 2.2e-308, but finite, so the parser accepts it. Its
    // square underflows to zero and its reciprocal overflows, which leaves no usable gain. The
    // name hides the path declared above within this block only.
    const double tiny = 1.39064e-309;
    std::memcpy(data.data(), &tiny, 8);
    WriteFile(subnormal, Wav(Fmt(3, 1, 44100, 64), data));
  }
  const std::pair<std::string, const char*> cases[] = {
      {subnormal, "IR level is too low to normalize safely"},
      {folder / "missing.wav", "Could not open IR file"},
      {tiny, "WAV file size is invalid or too large"},
      {notWav, "File is not a RIFF WAV"},
      {tooLow, "IR samples or sample rate are invalid"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(engine.LoadIRFile(path, error));
    EXPECT_EQ(error, message);
    EXPECT_EQ(engine.info.name, "kept");
  }
  EXPECT_FALSE(engine.ExportIRWav(folder / "no-such-dir/out.wav", error));
  EXPECT_EQ(error, "Could not write exported IR WAV");
  CabSimEngine empty;
  EXPECT_FALSE(empty.ExportIRWav(folder / "empty.wav", error));
  EXPECT_EQ(error, "No IR is loaded");
}

TEST(WavIRFile, CombinedIRsLongerThanFourSecondsExport) {
  const test::TempFolder folder("vorlex-wav");
  // Five seconds at 48 kHz, as the IR pool may produce.
  std::vector<double> combined(240000, 0.0);
  combined[0] = 0.5;
  // A non-zero sample at the very end shows that the tail is written too, not just that the length
  // is right.
  combined[239999] = -0.25;
  CabSimEngine engine;
  std::string error;
  // Five seconds exceed the four that LoadIR accepts. LoadIRForExport takes the same arguments
  // without that limit, so both calls together fix the difference between them.
  EXPECT_FALSE(engine.LoadIR(combined, 48000, 32, "Combined IR", error, true));
  ASSERT_TRUE(engine.LoadIRForExport(combined, 48000, 32, "Combined IR", error, true)) << error;
  const std::string path = folder / "combined.wav";
  ASSERT_TRUE(engine.ExportIRWav(path, error)) << error;
  const Bytes written = ReadFile(path);
  ASSERT_EQ(written.size(), 44u + 4u * 240000u);
  float first, last;
  std::memcpy(&first, written.data() + 44, 4);
  std::memcpy(&last, written.data() + written.size() - 4, 4);
  // The peak 0.5 becomes 1, and -0.25 keeps its ratio to it and becomes -0.5, whatever gain
  // loading applied.
  EXPECT_EQ(first, 1.0f);
  EXPECT_EQ(last, -0.5f);
}

}  // namespace vorlex
