#pragma once
// RIFF/WAVE impulse responses: the reader (PCM 8, 16, 24 or 32 bit, IEEE float 32 or 64
// bit, also inside WAVE_FORMAT_EXTENSIBLE; mono or stereo; the first channel, at most four
// seconds) and the writer (mono, 44-byte header, peak-normalised). All numbers in these
// files are little-endian. Pure functions on bytes, any thread; the file functions of
// CabSimEngine (LoadIRFile, ExportIRWav, in dsp/cab_sim_engine_files.cpp) are built on them.

#include <cstdint>
#include <string>
#include <vector>

namespace vorlex {

// Largest WAV file the reader loads.
constexpr std::uint64_t kMaxWavFileBytes = 134217728;

// The rates the cabinet accepts; the reader refuses others before it allocates anything.
constexpr std::uint32_t kMinWavSampleRate = 1000;
constexpr std::uint32_t kMaxWavSampleRate = 768000;

bool ParseWavIR(const std::vector<std::uint8_t>& bytes, std::vector<double>& samples,
                double& sampleRate, int& bitDepth, unsigned& channels, std::uint64_t& frames,
                bool& wasTruncated, bool& floatingPoint, std::string& error);

// As ParseWavIR, but every frame of the first channel, however long: audio to process (the
// render program's input), not an IR.
bool ParseWavAudio(const std::vector<std::uint8_t>& bytes, std::vector<double>& samples,
                   double& sampleRate, unsigned& channels, std::string& error);

// Appends the four bytes of value, least significant first.
void AppendUInt32LE(std::vector<std::uint8_t>& bytes, std::uint32_t value);

// The bytes of a mono WAV file holding samples scaled by 1 / peak. False with
// "The loaded IR bit depth cannot be exported" for a bit depth the format cannot hold
// (PCM 8, 16, 24, 32; float 32, 64). Throws std::bad_alloc when memory runs out.
bool EncodeWavIR(const std::vector<double>& samples, double sampleRate, int bitDepth,
                 bool floatingPoint, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace vorlex
