#pragma once
// The sound-producing core of one plug-in instance: the audio block with its start-up
// settle, transition gain, trims, clipping and meters; the MIDI controller words; and the
// engine rebuild pipeline from the editor's thread through the worker to the audio thread.
// The plug-in class owns one and forwards its kit operations to it; the design and the
// workspace stay the plug-in's, reached through the state mutex handed in.
//
// Threads and locks:
//   audio thread   ProcessBlock, ProcessMidiMsg (and ApplyMIDICCToControls, ApplyParamBlock
//                  from them): no lock, no allocation, no deletion.
//   editor thread  RequestRebuild, FreeRetiredJobs, the Set*/Post* operations.
//   worker thread  RebuildWorker, started by Start and joined by Stop.
//   host thread    Start, Stop, OnReset (while no block is processed), the state restore.
// Lock order, only inside RequestRebuild: rebuildMutex, then stateMutex (released), then
// the job lock (released). Every other holder takes one of them alone.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "design/amp_design.h"
#include "plugin/amp_engine_pair.h"
#include "plugin/job_hand_off.h"
#include "plugin/midi_cc_word.h"
#include "plugin/param_block.h"
#include "plugin/player_controls.h"
#include "plugin/rebuild_job.h"
#include "plugin/resume_ramp.h"
#include "plugin/startup_settle.h"
#include "plugin/transition_gain.h"

namespace vorlex {

class CabSimEngine;

class VorlexCore {
 public:
  using HostSampleRateFunc = std::function<double()>;

  // `stateMutex` guards `state`; both outlive the core. `hostSampleRate` gives the kit's
  // current rate (0 before the host sets one) and is called from the worker thread.
  VorlexCore(std::mutex& stateMutex, PluginState& state, HostSampleRateFunc hostSampleRate);
  ~VorlexCore();
  VorlexCore(const VorlexCore&) = delete;
  VorlexCore& operator=(const VorlexCore&) = delete;

  // Constructing thread, once: the audio-side copies of the design, the two amplifier
  // engines, the first cabinet with its snapshot, the applied parameters, then the worker
  // and the first rebuild request. When anything throws, the worker is stopped and joined
  // before the exception leaves.
  void Start();
  // Destroying thread: stops and joins the worker and frees every job and engine. Also
  // run by the destructor.
  void Stop();

  // ---- audio thread --------------------------------------------------------------------
  void ProcessBlock(double** inputs, double** outputs, int nFrames, int nIn, int nOut,
                    double hostSampleRate);
  void ProcessMidiMsg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void ApplyMIDICCToControls();
  void ApplyParamBlock(const ParamBlock& p);

  // ---- editor thread (and the state restore) ---------------------------------------------
  // Posts a job for the current design. keepDnaIndex (0..72) or keepKnobIndex (0..6) names
  // the DNA byte or knob just edited, which keeps its edited value over the script's; such
  // a request is taken as an amplifier edit that left the cabinet as it was. Every other
  // request compares the cabinet with the last one's (a fast bitwise comparison) and copies
  // the samples only when they changed. An unchanged cabinet is not prepared again.
  // `amplifierEdit` says the same for an edit that names no byte or knob (a trim, section,
  // bypass gain, tone-stack position or oversampling factor).
  void RequestRebuild(int keepDnaIndex, int keepKnobIndex, bool amplifierEdit = false);
  void FreeRetiredJobs();
  void PostTransition(TransitionRequest request) { transition.Post(request); }
  // The controller takeovers end: controls play their set values until moved again.
  void ClearMIDICCSeen();
  void ClearMIDICCSeen(int cc);
  // The editor's switches, read by the audio thread at every block. The amplifier switch
  // is exchanged so the caller knows whether it changed (and can post the transition
  // first: the block that sees the new switch must already see the transition).
  bool ExchangeAmplifierEnabled(bool on) {
    return amplifierEnabled.exchange(on, std::memory_order_acq_rel);
  }
  bool AmplifierEnabled() const { return amplifierEnabled.load(std::memory_order_acquire); }
  void SetCabSimEnabled(bool on) { cabSimEnabled.store(on, std::memory_order_release); }
  void SetCabSimLevel(double gain) { cabSimLevel.store(gain, std::memory_order_release); }

  // ---- host thread, while no block is processed ------------------------------------------
  // Every activation starts from silence: the amplifier engines are settled (re-rated first
  // when the rate changed) and the cabinet forgets its past input. A changed rate also
  // reaches the cabinet at once; jobs in flight were prepared at the old rate, so they are
  // dropped and a rebuild is posted.
  // Each activation after the first then resumes with the ResumeRamp.
  void OnReset(double hostSampleRate);

  // ---- any thread, never blocks ------------------------------------------------------------
  // The host starts processing again after stopping it: the next block resumes with the
  // ResumeRamp.
  void OnProcessingResumed() { resumeRequested.store(true, std::memory_order_release); }

  // ---- worker thread ---------------------------------------------------------------------
  void RebuildWorker();

  // ---- read from any thread ----------------------------------------------------------------
  float InputMeterDb() const { return inputMeterDb.load(std::memory_order_relaxed); }
  float OutputMeterDb() const { return outputMeterDb.load(std::memory_order_relaxed); }
  double DSPSampleRate() const { return dspSampleRate.load(std::memory_order_acquire); }
  std::uint64_t InstalledSequence() const {
    return installedSequence.load(std::memory_order_acquire);
  }
  std::uint64_t PostedSequence() const { return jobs.Sequence(); }
  // The snapshot of the installed cabinet engine. Not for the audio thread (it locks).
  std::shared_ptr<const CabSimIRSnapshot> CabSimSnapshot() const;

  // The current word of controller cc (the editor's GetMIDICCWord); 0 outside 0..127.
  std::uint64_t MIDICCWordOf(int cc) const {
    if (cc < 0 || cc >= static_cast<int>(midiCCWords.size())) return 0;
    return midiCCWords[static_cast<std::size_t>(cc)].load(std::memory_order_relaxed);
  }
  // The controller words and takeover flags the state document stores.
  const MIDICCWords& MIDICCWordsForState() const { return midiCCWords; }
  const MIDICCSeenFlags& MIDICCSeenForState() const { return midiCCSeen; }

  // ---- host thread: the state restore -------------------------------------------------------
  // The switches the audio thread reads without waiting for a job.
  void SetAudioSwitches(bool amplifierOn, bool cabSimOn, double cabSimVolume);

 private:
  // Tests look at the audio-thread state through their probe (tests/plugin_core).
  friend struct VorlexCoreProbe;

  // One block's buffers, counts made non-negative (no outputs: no output channels).
  struct BlockIO {
    double** inputs = nullptr;
    double** outputs = nullptr;
    int nFrames = 0;
    int nIn = 0;
    int nOut = 0;
    bool monoToStereo = false;  // one input feeds two outputs
  };

  // The steps of ProcessBlock, in the order it runs them.
  void ProcessBypassedBlock(const BlockIO& io, double hostRate);
  void BeginStartup(double hostRate);
  // fromSilence: the output starts from silence anyway (an activation), so new engines are
  // swapped in without the edit transition.
  void InstallJob(RebuildJob* job, double hostRate, bool fromSilence = false);
  void FollowSampleRate();
  void FeedInputs(const BlockIO& io, double gain);
  // A pending resume starts the input glide and the output fade-in; not while the start-up
  // feeds silence (its own fade-in follows).
  void BeginResume(double hostRate, bool amplified);
  void RunAmplifier(const BlockIO& io, int nProc);
  void RunCabinet(const BlockIO& io);
  void GatherSettleStats(const BlockIO& io, int nProc);
  void ApplyOutputGainAndClip(const BlockIO& io);
  void UpdateMeters(float inPeak, float outPeak, int nFrames, double hostRate);

  double WorkerSampleRate() const;

  std::mutex& stateMutex;
  PluginState& state;
  HostSampleRateFunc hostSampleRate;

  // Engines: belong to the audio thread once Start has run.
  AmpEnginePair ampEngines;
  CabSimEngine* cabSim = nullptr;

  // Cabinet snapshots by key. The audio thread only publishes the key of the installed
  // engine's snapshot (one lock-free word); the snapshots themselves live here, reached by
  // the worker, the host thread and readers under snapshotMutex, never by the audio thread.
  std::uint64_t RegisterSnapshot(std::shared_ptr<const CabSimIRSnapshot> snapshot);
  void ForgetSnapshot(std::uint64_t key);
  mutable std::mutex snapshotMutex;
  mutable std::map<std::uint64_t, std::shared_ptr<const CabSimIRSnapshot>> snapshots;
  std::uint64_t lastSnapshotKey = 0;  // guarded by snapshotMutex
  std::atomic<std::uint64_t> installedSnapshotKey{0};
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
                "the audio thread publishes the snapshot key without a lock");

  // Job hand-off: posted job, published job, retired ring and sequence counter.
  JobHandOff<RebuildJob> jobs;
  RebuildJob* currentJob = nullptr;  // audio thread

  // MIDI.
  MIDICCWords midiCCWords{};
  std::array<MIDICCWord, kMIDICCCount> midiCCLastSeen{};  // audio thread
  MIDICCSeenFlags midiCCSeen{};

  // Audio-thread state.
  ParamBlock appliedParams;
  double appliedSampleRate = 0.0;
  std::atomic<double> dspSampleRate{0.0};
  TransitionGain transition;
  StartupSettle startup;
  ResumeRamp resume;
  std::atomic<bool> resumeRequested{false};
  std::atomic<float> inputMeterDb{-120.0f};
  std::atomic<float> outputMeterDb{-120.0f};
  // Linear trims, written only on the audio thread (through ApplyParamBlock) and before it
  // starts: the effective trims of the installed job, never the design's raw ones.
  double inputGain = 1.0;
  double outputGain = 1.0;
  std::atomic<bool> amplifierEnabled{true};
  std::atomic<bool> cabSimEnabled{false};
  std::atomic<double> cabSimLevel{1.0};
  double lastResetSampleRate = 0.0;  // host thread

  // Rebuild pipeline.
  std::mutex rebuildMutex;
  std::thread workerThread;

  std::atomic<std::uint64_t> installedSequence{0};
  // Set by the audio thread once the start-up fades in; until then every job brings
  // settled engines, so the start-up's stillness test passes at its minimum.
  std::atomic<bool> startupDone{false};

  // Guarded by rebuildMutex: the cabinet part of the design of the last request. A request
  // whose cabinet is unchanged shares it instead of copying every sample again.
  std::shared_ptr<const AmpDesign> lastRequestedCabinet;

  // Worker thread: the cabinet of the last published job that prepared one, so that an
  // amplifier-only edit keeps the prepared cabinet instead of preparing it again.
  struct PreparedCabinet {
    bool valid = false;
    std::shared_ptr<const AmpDesign> source;
    double sampleRate = 0.0;
    std::shared_ptr<const CabSimIRSnapshot> snapshot;
  };
  PreparedCabinet lastCabinet;
  std::atomic<bool> forgetCabinet{false};  // set when the installed cabinet may differ
  // Worker thread: the oversampling factor of the engines the last published job leaves
  // installed; a job with another factor brings new settled engines.
  std::int32_t publishedEngineFactor = 1;
  bool started = false;
};

}  // namespace vorlex
