/*
 * Converts between RIFF WAV bytes and double samples. Both parsing entry points run the same
 * internal reader, which walks the chunks, validates the format and then decodes the first
 * channel; they differ in how much audio they keep. The encoder goes the other way and writes one
 * mono channel scaled to its peak. Results are built in local vectors and handed over at the end,
 * so a call that returns false has changed only the error text.
 */
#include "dsp/wav_ir.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace vorlex {

namespace {

std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened before it is shifted; a plain byte promotes to int, where a top byte of 128
// or more shifted by 24 would reach the sign bit.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool HasId(const std::uint8_t* p, const char* id) {
  return std::memcmp(p, id, 4) == 0;
}

// Relies on the caller having checked the format: any float width other than 32 is read as 64
// bits, and any integer width other than 8, 16 or 24 as 32. Integers are divided by their negative
// full scale, so 16-bit -32768 gives -1.0 and 32767 gives about 0.99997.
double DecodeSample(const std::uint8_t* p, int bits, bool isFloat) {
  if (isFloat) {
    if (bits == 32) {
      const std::uint32_t u = ReadU32(p);
      float f;
      std::memcpy(&f, &u, sizeof f);
      return f;
    }
    const std::uint64_t u =
        static_cast<std::uint64_t>(ReadU32(p)) | (static_cast<std::uint64_t>(ReadU32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
  }
  switch (bits) {
    case 8:
      // 8-bit WAV samples are unsigned with silence at 128, so 0 gives -1.0 and 255 gives 127/128.
      return (static_cast<int>(p[0]) - 128) / 128.0;
    case 16:
      return static_cast<std::int16_t>(ReadU16(p)) / 32768.0;
    case 24: {
      std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
      // Sign extension from 24 bits: 0xFFFFFF is 16777215, and subtracting 16777216 leaves -1.
      if (v & 0x800000) v -= 0x1000000;
      return v / 8388608.0;
    }
    default:
      return static_cast<std::int32_t>(ReadU32(p)) / 2147483648.0;
  }
}

void AppendUInt16LE(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendId(std::vector<std::uint8_t>& bytes, const char* id) {
  bytes.insert(bytes.end(), id, id + 4);
}

// Nearest integer with ties to the even neighbour.
long long RoundHalfEven(double v) {
  // The tie rule comes from the floating-point environment's default rounding mode: 2.5 gives 2
  // and 3.5 gives 4.
  return static_cast<long long>(std::nearbyint(v));
}

}  // namespace

void AppendUInt32LE(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

namespace {

// The reader of both: at most `maxSeconds` of the first channel.
bool ParseWav(const std::vector<std::uint8_t>& bytes, double maxSeconds,
              std::vector<double>& samples, double& sampleRate, int& bitDepth, unsigned& channels,
              std::uint64_t& frames, bool& wasTruncated, bool& floatingPoint, std::string& error) {
  const std::uint64_t size = bytes.size();
  const std::uint8_t* data = bytes.data();
  if (size < 12 || !HasId(data, "RIFF") || !HasId(data + 8, "WAVE")) {
    error = "File is not a RIFF WAV";
    return false;
  }
  std::uint16_t formatTag = 0, channelCount = 0, blockAlign = 0, bits = 0;
  std::uint32_t rate = 0;
  bool haveData = false;
  std::uint64_t dataOffset = 0, dataSize = 0;
  if (size > 19) {
    // Offsets are 64-bit and compared by adding, so a last chunk of odd size without its
    // pad byte (the next offset one past the end) ends the walk instead of wrapping.
    std::uint64_t offset = 12;
    while (offset + 8 <= size) {
      const std::uint8_t* header = data + offset;
      const std::uint64_t chunkSize = ReadU32(header + 4);
      const std::uint64_t body = offset + 8;
      // The loop condition ensures body <= size, so this subtraction cannot wrap.
      if (chunkSize > size - body) {
        error = "WAV chunk extends past end of file";
        return false;
      }
      const std::uint8_t* chunk = data + body;
      if (HasId(header, "fmt ") && chunkSize >= 16) {
        formatTag = ReadU16(chunk);
        channelCount = ReadU16(chunk + 2);
        rate = ReadU32(chunk + 4);
        blockAlign = ReadU16(chunk + 12);
        bits = ReadU16(chunk + 14);
        // In the extensible format the real tag is the first two bytes of the sub-format GUID, 24
        // bytes into the chunk; the size check keeps that read inside the chunk.
        if (formatTag == 0xFFFE && chunkSize >= 40) formatTag = ReadU16(chunk + 24);
      } else if (HasId(header, "data")) {
        // Only the position is recorded here, so the format chunk may come before or after the
        // data. If there are several data chunks, the last one counts.
        haveData = true;
        dataOffset = body;
        dataSize = chunkSize;
      }
      // Chunks start on even offsets: a 5-byte body is followed by one pad byte that its size does
      // not include.
      offset = body + chunkSize + (chunkSize & 1);
    }
  }
  if (!haveData || channelCount == 0 || rate == 0 || blockAlign == 0 ||
      (formatTag != 1 && formatTag != 3)) {
    error = "WAV must contain PCM or IEEE float audio";
    return false;
  }
  const bool isFloat = formatTag == 3;
  if (channelCount > 2) {
    error = "Only mono and stereo WAV IR files are supported";
    return false;
  }
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && !(isFloat && bits == 64)) {
    error = "WAV bit depth is unsupported";
    return false;
  }
  // Without this check an 8-, 16- or 24-bit float file would reach DecodeSample's 64-bit branch.
  if (isFloat && bits < 32) {
    error = "WAV float bit depth is unsupported";
    return false;
  }
  // Larger alignments are accepted and their extra bytes skipped. The minimum, 6 bytes for 24-bit
  // stereo, keeps each sample read inside its frame.
  if (blockAlign < (bits / 8) * channelCount) {
    error = "WAV block alignment is invalid";
    return false;
  }
  // A trailing partial frame is dropped: 10 data bytes at 4 bytes per frame make 2 frames.
  const std::uint64_t frameCount = dataSize / blockAlign;
  if (frameCount == 0) {
    error = "WAV contains no samples";
    return false;
  }
  // Everything that can refuse the file is checked before the samples are allocated. The
  // rate is the one the engine refuses later, so it gets the engine's message.
  if (rate < kMinWavSampleRate || rate > kMaxWavSampleRate) {
    error = "IR samples or sample rate are invalid";
    return false;
  }
  // At 44100 Hz a 4-second cap keeps at most 176400 frames. An infinite cap takes the first branch
  // below, so infinity is never cast to an integer, and a very small cap still keeps one frame.
  const double limit = std::floor(maxSeconds * rate);
  const std::uint64_t keep =
      limit >= static_cast<double>(frameCount)
          ? frameCount
          : std::min(frameCount, std::max<std::uint64_t>(1, static_cast<std::uint64_t>(limit)));
  std::vector<double> result(keep);
  for (std::uint64_t i = 0; i < keep; ++i) {
    // Stepping by whole frames with no channel offset picks the first channel; a second one is
    // ignored, not mixed in.
    const double v = DecodeSample(data + dataOffset + blockAlign * i, bits, isFloat);
    if (!std::isfinite(v)) {
      error = "WAV contains a non-finite sample";
      return false;
    }
    result[i] = v;
  }
  samples = std::move(result);
  sampleRate = rate;
  bitDepth = bits;
  channels = channelCount;
  // This is the file's full frame count, which exceeds samples.size() when the audio was cut.
  frames = frameCount;
  wasTruncated = keep < frameCount;
  floatingPoint = isFloat;
  error.clear();
  return true;
}

}  // namespace

bool ParseWavIR(const std::vector<std::uint8_t>& bytes, std::vector<double>& samples,
                double& sampleRate, int& bitDepth, unsigned& channels, std::uint64_t& frames,
                bool& wasTruncated, bool& floatingPoint, std::string& error) {
  return ParseWav(bytes, 4.0, samples, sampleRate, bitDepth, channels, frames, wasTruncated,
                  floatingPoint, error);
}

bool ParseWavAudio(const std::vector<std::uint8_t>& bytes, std::vector<double>& samples,
                   double& sampleRate, unsigned& channels, std::string& error) {
  int bitDepth = 0;
  std::uint64_t frames = 0;
  bool truncated = false, isFloat = false;
  return ParseWav(bytes, std::numeric_limits<double>::infinity(), samples, sampleRate, bitDepth,
                  channels, frames, truncated, isFloat, error);
}

// The peak is scaled to 1.0, so the original level is not preserved: samples peaking at 0.25 are
// written four times as large.
bool EncodeWavIR(const std::vector<double>& samples, double sampleRate, int bitDepth,
                 bool floatingPoint, std::vector<std::uint8_t>& bytes, std::string& error) {
  const bool supported =
      floatingPoint ? (bitDepth == 32 || bitDepth == 64)
                    : (bitDepth == 8 || bitDepth == 16 || bitDepth == 24 || bitDepth == 32);
  if (!supported) {
    error = "The loaded IR bit depth cannot be exported";
    return false;
  }
  double peak = 0.0;
  for (double v : samples) peak = std::max(peak, std::abs(v));
  // All-zero or empty input has no peak to divide by and keeps a scale of 1.
  const double scale = peak > 0.0 ? 1.0 / peak : 1.0;
  const std::uint32_t bytesPerSample = static_cast<std::uint32_t>(bitDepth / 8);
  const auto dataSize = static_cast<std::uint32_t>(samples.size() * bytesPerSample);
  const auto rate = static_cast<std::uint32_t>(std::llround(sampleRate));

  std::vector<std::uint8_t> out;
  out.reserve(44 + static_cast<std::size_t>(dataSize) + 1);
  AppendId(out, "RIFF");
  // The RIFF size counts everything after its own 8-byte header, pad byte included: three 8-bit
  // samples give 3 + 36 + 1 = 40 in a 48-byte file.
  AppendUInt32LE(out, dataSize + 36 + (dataSize & 1));
  AppendId(out, "WAVE");
  AppendId(out, "fmt ");
  AppendUInt32LE(out, 16);
  AppendUInt16LE(out, floatingPoint ? 3 : 1);
  AppendUInt16LE(out, 1);
  AppendUInt32LE(out, rate);
  AppendUInt32LE(out, rate * bytesPerSample);
  AppendUInt16LE(out, static_cast<std::uint16_t>(bytesPerSample));
  AppendUInt16LE(out, static_cast<std::uint16_t>(bitDepth));
  AppendId(out, "data");
  AppendUInt32LE(out, dataSize);
  for (double sample : samples) {
    // Multiplying by a rounded reciprocal can land just above 1.0, hence the clamp.
    const double v = std::clamp(sample * scale, -1.0, 1.0);
    if (floatingPoint) {
      if (bitDepth == 32) {
        const float f = static_cast<float>(v);
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        AppendUInt32LE(out, u);
      } else {
        std::uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        AppendUInt32LE(out, static_cast<std::uint32_t>(u));
        AppendUInt32LE(out, static_cast<std::uint32_t>(u >> 32));
      }
    } else if (bitDepth == 8) {
      // The two halves scale differently so that -1, 0 and +1 map to 0, 128 and 255.
      const long long q = RoundHalfEven(v >= 0 ? v * 127.0 + 128.0 : v * 128.0 + 128.0);
      out.push_back(static_cast<std::uint8_t>(std::clamp<long long>(q, 0, 255)));
    } else {
      const double full = std::ldexp(1.0, bitDepth - 1);
      // Positive values use one step less because two's complement has no +full: in 16 bits +1.0
      // becomes 32767 and -1.0 becomes -32768.
      const long long q = RoundHalfEven(v >= 0 ? v * (full - 1.0) : v * full);
      // The unsigned conversion keeps the two's complement pattern, so the low bytes are right for
      // negative values too: -1 in 24 bits is written as FF FF FF.
      const auto u = static_cast<std::uint64_t>(q);
      for (int byte = 0; byte < bitDepth / 8; ++byte)
        out.push_back(static_cast<std::uint8_t>((u >> (8 * byte)) & 0xFF));
    }
  }
  // The pad byte is counted in the RIFF size but not in the data chunk's size, matching how
  // ParseWav steps over it.
  if (dataSize & 1) out.push_back(0);
  bytes = std::move(out);
  error.clear();
  return true;
}

}  // namespace vorlex
