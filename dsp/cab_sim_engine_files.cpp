// The cabinet engine's file functions: reading a WAV IR into the engine and writing its
// processed IR as a WAV file, built on the pure reader and writer of dsp/wav_ir.

#include <filesystem>
#include <fstream>
#include <new>
#include <utility>

#include "dsp/cab_sim_engine.h"
#include "dsp/wav_ir.h"

namespace vorlex {

// Reads the whole file into memory, parses it, then hands the samples to LoadIR; a failure at any
// step returns false. LoadIR does not receive the source's channel and frame counts, so they are
// entered into info afterwards.
bool CabSimEngine::LoadIRFile(const std::string& pathUtf8, std::string& error) {
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream file(pathUtf8, std::ios::binary);
    if (!file) {
      error = "Could not open IR file";
      return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg gives -1 when it fails, which the lower bound catches before the cast could turn it
    // into a huge unsigned size.
    if (size < 12 || static_cast<std::uint64_t>(size) > kMaxWavFileBytes) {
      error = "WAV file size is invalid or too large";
      return false;
    }
    file.seekg(0, std::ios::beg);
    try {
      bytes.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
      error = "Could not read IR file";
      return false;
    }
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!file || file.gcount() != size) {
      error = "Could not read IR file";
      return false;
    }
  }
  const std::string name = std::filesystem::path(pathUtf8).filename().string();
  std::vector<double> samples;
  double rate = 0.0;
  int bits = 0;
  unsigned channels = 0;
  std::uint64_t frames = 0;
  bool truncated = false, isFloat = false;
  try {
    if (!ParseWavIR(bytes, samples, rate, bits, channels, frames, truncated, isFloat, error))
      return false;
  } catch (const std::bad_alloc&) {
    error = "Could not read IR file";
    return false;
  }
  bytes = {};
  if (!LoadIR(std::move(samples), rate, bits, name, error, isFloat)) return false;
  // Reached only after LoadIR has succeeded, so a failed load does not put this file's channel and
  // frame facts into info. Two channels set usedLeftChannel, one leaves it false.
  info.originalChannels = static_cast<std::int32_t>(channels);
  info.originalFrames = frames;
  info.wasTruncated = truncated;
  info.usedLeftChannel = channels > 1;
  return true;
}

bool CabSimEngine::ExportIRWav(const std::string& pathUtf8, std::string& error) const {
  if (processedIR.empty() || !(info.sampleRate > 0.0) || info.bitDepth == 0) {
    error = "No IR is loaded";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  try {
    // The complete file is encoded in memory before the target is opened: opening truncates, so an
    // encoding failure leaves an existing file as it was.
    if (!EncodeWavIR(processedIR, info.sampleRate, info.bitDepth, info.floatingPoint, bytes, error))
      return false;
  } catch (const std::bad_alloc&) {
    error = "Could not write exported IR WAV";
    return false;
  }
  std::ofstream file(pathUtf8, std::ios::binary | std::ios::trunc);
  if (file)
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a disk that fills up at the end shows in the stream
  // state tested next.
  if (file) file.close();
  if (!file) {
    error = "Could not write exported IR WAV";
    return false;
  }
  error.clear();
  return true;
}

}  // namespace vorlex
