#pragma once
// The cabinet stage of one plug-in instance: a single loaded IR with its own processing
// (high-pass, low-pass, truncation) or a combined IR from the IR pool, prepared for the
// host rate and convolved with zero latency. The IRs are shared and immutable: the source
// shares the design's buffer, and the processed IR is the prepared one where they are
// equal (a combined IR, or a single IR at the host rate).
//
// Threads: an engine is used by one thread at a time (built on the editor's thread,
// prepared on the worker, then run on the audio thread). Only Process runs on the audio
// thread; everything else allocates. truncationEnabled, truncationSeconds,
// hostSampleRate, volume and enabled are written directly by the owner; when it changes
// enabled it resets the convolver (SetEnabled does both).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/cab_sim_ir_row.h"
#include "dsp/partitioned_convolver.h"

namespace vorlex {

// Linear cabinet volume limits (-24..+24 dB).
constexpr double kMinCabSimVolume = 0.06309573444801933;
constexpr double kMaxCabSimVolume = 15.848931924611133;

// The engine's resampler: a 48-tap Hann-windowed sinc, cut off at the lower of the two
// rates, its weights normalised per output sample. The result is scaled by
// 1 / ratio so that, used as a convolution kernel, the IR keeps its level at any rate.
// Throws std::bad_alloc when memory runs out.
std::vector<double> ResampleIRWindowedSinc(const std::vector<double>& in, double ratio);

class CabSimEngine {
 public:
  // The engine keeps a share of `samples`, not a copy.
  bool LoadIR(const SharedSamples& samples, double sampleRate, int bitDepth,
              const std::string& name, std::string& error, bool floatingPoint);
  // The same for an IR that is only to be written out (ExportIRWav): it may hold up to
  // 4,000,000 samples, like a combined IR, and no convolution is prepared.
  bool LoadIRForExport(const SharedSamples& samples, double sampleRate, int bitDepth,
                       const std::string& name, std::string& error, bool floatingPoint);
  // One step for a fresh engine's single IR: the filter and truncation settings (one out of
  // range keeps the engine's default), the host rate (kept when not usable), then one load
  // that validates the samples and prepares the convolution once.
  bool PrepareSingleIR(const SingleCabSimIRSettings& settings, const SharedSamples& samples,
                       double hostRate, std::string& error);
  // In cab_sim_engine_files.cpp: reading a WAV file into the engine and writing its
  // processed IR out.
  bool LoadIRFile(const std::string& pathUtf8, std::string& error);
  bool ExportIRWav(const std::string& pathUtf8, std::string& error) const;
  // The combined IR becomes the prepared and the processed IR at once (pass an rvalue to
  // hand its buffer over without a copy).
  bool SetCombinedIR(SharedSamples ir, double sampleRate, std::string& error);
  bool SetCabinetFilters(bool hpfEnabled, double hpfHz, bool lpfEnabled, double lpfHz,
                         std::string& error);
  bool SetSampleRate(double hostRate, std::string& error);
  bool PrepareConvolutionIR(double hostRate, std::string& error);
  // True when the convolver holds a non-empty IR: Process then convolves (when enabled).
  bool HoldsIR() const { return convolver.IRLength() > 0; }
  // For an engine about to be installed: the convolver holds all Process needs, so the
  // prepared and processed samples are let go (the source stays, for a re-preparation at
  // another rate). Not on the audio thread: the buffers may be freed here.
  void ReleasePreparedIR();
  // Sets enabled and resets the convolver when the flag changes. Audio thread safe.
  void SetEnabled(bool on);
  // Audio thread; no allocation. in and out may be the same buffer.
  void Process(const double* in, double* out, std::size_t n);

  PartitionedConvolver convolver;
  CabSimIRInfo info;
  SharedSamples sourceIR;                                 // the single IR at its own rate
  std::shared_ptr<const std::vector<double>> preparedIR;  // the IR in the convolver
  SharedSamples processedIR;  // the single IR processed, or the combined IR
  bool hpfEnabled = false;
  bool lpfEnabled = false;
  double hpfHz = 20.0;
  double lpfHz = 10000.0;
  bool truncationEnabled = false;
  double truncationSeconds = 4.0;
  double sourceSampleRate = 0.0;
  double hostSampleRate = 0.0;
  double volume = 1.0;
  bool enabled = false;

 private:
  // The source IR through the cabinet's filters and truncation into processedIR, with its
  // normalisation gain. May throw std::bad_alloc; the callers turn it into their message.
  bool ProcessSourceIR(std::string& error);
  bool StoreSingleIR(const SharedSamples& samples, double sampleRate, int bitDepth,
                     const std::string& name, std::string& error, bool floatingPoint,
                     std::size_t maxLength);
};

}  // namespace vorlex
