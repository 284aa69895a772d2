#include "plugin/vorlex_core.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "design/apply_controls_script.h"
#include "design/controls_script.h"
#include "dsp/cab_sim_engine.h"
#include "dsp/denormal_guard.h"
#include "plugin/cab_sim_preparation.h"
#include "plugin/engine_settle.h"
#include "plugin/level_meter.h"

namespace vorlex {

namespace {

double RateOr48k(double rate) {
  return rate > 0.0 ? rate : 48000.0;
}

// A source channel for output c: input c, input 0 when a mono input feeds two outputs, or
// none.
const double* SourceOf(double** inputs, int c, int nIn, bool monoToStereo) {
  if (!inputs) return nullptr;
  if (c < nIn) return inputs[c];
  if (monoToStereo) return inputs[0];
  return nullptr;
}

// Settles both engines of a pair (see plugin/engine_settle.h).
void SettleAmpEngines(AmpEnginePair& engines) {
  for (auto& engine : engines) {
    if (engine) SettleAmpEngine(*engine);
  }
}

}  // namespace

VorlexCore::VorlexCore(std::mutex& stateMutexIn, PluginState& stateIn,
                       HostSampleRateFunc hostSampleRateIn)
    : stateMutex(stateMutexIn), state(stateIn), hostSampleRate(std::move(hostSampleRateIn)) {}

VorlexCore::~VorlexCore() {
  Stop();
}

void VorlexCore::Start() {
  if (started) return;
  AmpDesign design;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    design = state.design;
  }
  const double kitRate = hostSampleRate ? hostSampleRate() : 0.0;
  const double rate = RateOr48k(kitRate);

  // Audio-side copies. The applied trims are the design's, so that the first job's
  // effective trims are compared with what actually plays.
  amplifierEnabled.store(design.amplifierEnabled);
  cabSimEnabled.store(design.cabSimEnabled);
  cabSimLevel.store(design.cabSimVolume);

  ampEngines = BuildAmpEnginePair(design, design.oversampling, kitRate);
  SettleAmpEngines(ampEngines);
  auto engine = std::make_unique<CabSimEngine>();
  const auto snapshot = MakeCabSimIRSnapshot(*engine, PrepareCabSimEngine(*engine, design, rate));
  engine->ReleasePreparedIR();
  installedSnapshotKey.store(RegisterSnapshot(snapshot), std::memory_order_release);
  // The installed job before the first one arrives: it carries what the first job replaces.
  currentJob = new RebuildJob;
  cabSim = engine.release();

  appliedParams = ParamBlockFromDesign(design, design.oversampling);
  inputGain = DbToLinearGain(appliedParams.inputGainDb);
  outputGain = DbToLinearGain(appliedParams.outputGainDb);
  appliedSampleRate = rate;
  dspSampleRate.store(rate);
  lastResetSampleRate = kitRate;
  for (auto& word : midiCCWords) word.store(0);
  for (auto& seen : midiCCSeen) seen.store(false);

  lastRequestedCabinet = std::make_shared<const AmpDesign>(CabinetPartOf(design));
  lastCabinet.valid = true;
  lastCabinet.source = lastRequestedCabinet;
  lastCabinet.sampleRate = rate;
  lastCabinet.snapshot = snapshot;
  publishedEngineFactor = design.oversampling;
  startupDone.store(false, std::memory_order_release);

  started = true;
  workerThread = std::thread([this] { RebuildWorker(); });
  try {
    RequestRebuild(-1, -1);
  } catch (...) {
    Stop();
    throw;
  }
}

void VorlexCore::Stop() {
  if (!started) return;
  started = false;
  jobs.Quit();
  if (workerThread.joinable()) workerThread.join();
  jobs.DeletePending();
  delete currentJob;
  currentJob = nullptr;
  for (auto& engine : ampEngines) engine.reset();
  delete cabSim;
  cabSim = nullptr;
  FreeRetiredJobs();
  lastCabinet = PreparedCabinet{};
  lastRequestedCabinet.reset();
  std::lock_guard<std::mutex> lock(snapshotMutex);
  snapshots.clear();
}

std::uint64_t VorlexCore::RegisterSnapshot(std::shared_ptr<const CabSimIRSnapshot> snapshot) {
  std::lock_guard<std::mutex> lock(snapshotMutex);
  // Keys grow with every snapshot and engines are installed in that order, so a snapshot
  // older than the installed one is never asked for again.
  const std::uint64_t installed = installedSnapshotKey.load(std::memory_order_acquire);
  snapshots.erase(snapshots.begin(), snapshots.lower_bound(installed));
  snapshots[++lastSnapshotKey] = std::move(snapshot);
  return lastSnapshotKey;
}

void VorlexCore::ForgetSnapshot(std::uint64_t key) {
  std::lock_guard<std::mutex> lock(snapshotMutex);
  if (key != installedSnapshotKey.load(std::memory_order_acquire)) snapshots.erase(key);
}

std::shared_ptr<const CabSimIRSnapshot> VorlexCore::CabSimSnapshot() const {
  std::lock_guard<std::mutex> lock(snapshotMutex);
  const std::uint64_t installed = installedSnapshotKey.load(std::memory_order_acquire);
  snapshots.erase(snapshots.begin(), snapshots.lower_bound(installed));
  const auto found = snapshots.find(installed);
  return found == snapshots.end() ? nullptr : found->second;
}

// ---- audio thread ----------------------------------------------------------------------

void VorlexCore::ProcessMidiMsg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  const int cc = ControlChangeNumber(status, data1);
  if (cc < 0) return;
  RecordMIDICC(midiCCWords[cc], data2);
}

void VorlexCore::ApplyMIDICCToControls() {
  if (!currentJob || !ampEngines[0]) return;
  RebuildJob& job = *currentJob;
  const bool scriptValid = job.script.error.empty();
  bool changed = false;
  for (int cc = 0; cc < kMIDICCCount; ++cc) {
    const MIDICCWord w = midiCCWords[cc].load(std::memory_order_acquire);
    if (w == midiCCLastSeen[cc]) continue;
    midiCCLastSeen[cc] = w;
    if (!MIDICCWordHasMessage(w) || !scriptValid) continue;
    const int v = MIDICCWordValue(w);
    bool matched = false;
    for (std::size_t j = 0; j < job.script.controls.size(); ++j) {
      const UserControl& control = job.script.controls[j];
      if (!control.hasMidiCC || control.midiCC != cc || j >= job.playerControlValues.size()) {
        continue;
      }
      matched = true;
      const double value = ControlValueFromMIDICC(control, v);
      if (!(job.playerControlValues[j] == value)) {
        job.playerControlValues[j] = value;
        changed = true;
      }
    }
    if (matched) midiCCSeen[cc].store(true, std::memory_order_relaxed);
  }
  if (!changed) return;
  ParamBlock p;
  if (!ApplyControlsScript(job.script, job.playerControlValues, job.design, p)) return;
  p.oversampling = job.oversampling;
  ApplyParamBlock(p);
}

void VorlexCore::ApplyParamBlock(const ParamBlock& p) {
  const ParamBlockChanges changes = CompareParamBlocks(appliedParams, p);
  if (changes.AnyEngineChange()) ApplyParamBlockToEngines(ampEngines, changes, p);
  appliedParams = p;
  if (changes.trimsChanged) {
    inputGain = DbToLinearGain(p.inputGainDb);
    outputGain = DbToLinearGain(p.outputGainDb);
  }
}

void VorlexCore::InstallJob(RebuildJob* job, double hostRate, bool fromSilence) {
  // What this job replaces leaves with the job retired below, so FreeRetiredJobs frees it
  // at once instead of when the next job arrives.
  RebuildJob* retiring = currentJob;
  // Settled engines made for this job. While the output plays, the swap is hidden by the
  // edit transition's cut, silence and fade-in; during the start-up it is unheard. Engines
  // made only for a start-up that is over by now are not needed: the installed ones glide
  // to the new settings like after any edit.
  const bool swapEngines =
      job->ampEngines[0] && (fromSilence || startup.FeedsSilence() ||
                             job->engineSettings.oversampling != appliedParams.oversampling ||
                             job->engineSampleRate != appliedSampleRate);
  for (std::size_t c = 0; c < ampEngines.size(); ++c) {
    if (swapEngines) std::swap(ampEngines[c], job->ampEngines[c]);
    std::swap(retiring->replacedAmpEngines[c], job->ampEngines[c]);
  }
  if (swapEngines) {
    ParamBlock built = job->engineSettings;
    built.inputGainDb = appliedParams.inputGainDb;
    built.outputGainDb = appliedParams.outputGainDb;
    appliedParams = built;
    appliedSampleRate = job->engineSampleRate;
    if (!fromSilence && !startup.FeedsSilence()) {
      transition.Post(kEditTransitionRequest);
      transition.ConsumeRequest(hostRate);
    }
  }
  ApplyParamBlock(ParamBlockFromDesign(job->effectiveDesign, job->oversampling));
  if (job->cabSim) {
    std::swap(retiring->replacedCabSim, cabSim);
    cabSim = job->cabSim;
    job->cabSim = nullptr;
    installedSnapshotKey.store(job->snapshotKey, std::memory_order_release);
  }
  jobs.Retire(retiring);
  currentJob = job;
  // The job took the controllers' positions when it was requested; a message consumed by
  // the previous job since then must reach this one too, so every controller that drives
  // a control is looked at again.
  for (int cc = 0; cc < kMIDICCCount; ++cc) {
    if (midiCCSeen[cc].load(std::memory_order_relaxed)) midiCCLastSeen[cc] = ~MIDICCWord{0};
  }
  installedSequence.store(job->sequence, std::memory_order_release);
}

// The audio block, step by step in the order ProcessBlock runs them.

void VorlexCore::ProcessBlock(double** inputs, double** outputs, int nFrames, int nIn, int nOut,
                              double hostRate) {
  // Decaying filter and convolver tails must not turn into slow subnormal arithmetic.
  DenormalGuard denormalGuard;
  BlockIO io;
  io.inputs = inputs;
  io.outputs = outputs;
  io.nFrames = std::max(0, nFrames);
  io.nIn = std::max(0, nIn);
  io.nOut = outputs ? std::max(0, nOut) : 0;
  io.monoToStereo = io.nIn == 1 && io.nOut == 2;
  const bool amplifierOn = amplifierEnabled.load(std::memory_order_acquire);

  if (!amplifierOn || startup.phase == kPhaseFadeIn || startup.phase == kPhaseRunning) {
    transition.ConsumeRequest(hostRate);
  }
  if (!amplifierOn) {
    BeginResume(hostRate, false);
    ProcessBypassedBlock(io, hostRate);
    return;
  }

  BeginStartup(hostRate);
  if (ampEngines[0]) {
    if (RebuildJob* job = jobs.TakePending()) InstallJob(job, hostRate);
  }
  BeginResume(hostRate, true);
  ApplyMIDICCToControls();
  FollowSampleRate();

  const int nProc = std::min({io.nIn, io.nOut, 2});
  const std::int32_t phaseAtStart = startup.phase;
  FeedInputs(io, inputGain * (startup.FeedsSilence() ? 0.0 : 1.0));
  if (resume.Apply(io.outputs, io.nOut, io.nFrames) && cabSim) cabSim->convolver.Reset();
  const float inPeak = FinitePeak(io.outputs, io.nOut, io.nFrames);
  RunAmplifier(io, nProc);
  RunCabinet(io);
  if (phaseAtStart == kPhaseSettle) GatherSettleStats(io, nProc);
  ApplyOutputGainAndClip(io);
  transition.Process(io.outputs, io.nOut, io.nFrames);
  const float outPeak = FinitePeak(io.outputs, io.nOut, io.nFrames);
  startup.Advance(phaseAtStart, io.nFrames, nProc, transition);
  if (!startup.FeedsSilence() && !startupDone.load(std::memory_order_relaxed)) {
    startupDone.store(true, std::memory_order_release);
  }
  UpdateMeters(inPeak, outPeak, io.nFrames, hostRate);
}

void VorlexCore::ProcessBypassedBlock(const BlockIO& io, double hostRate) {
  // Later channels first: a host may process in place, and output 1 may copy input 0.
  for (int c = io.nOut - 1; c >= 0; --c) {
    double* out = io.outputs[c];
    if (!out) continue;
    const double* src = SourceOf(io.inputs, c, io.nIn, io.monoToStereo);
    if (src) {
      if (src != out) std::copy(src, src + io.nFrames, out);
    } else {
      std::fill(out, out + io.nFrames, 0.0);
    }
  }
  const float inPeak = FinitePeak(io.outputs, io.nOut, io.nFrames);
  transition.Process(io.outputs, io.nOut, io.nFrames);
  const float outPeak = FinitePeak(io.outputs, io.nOut, io.nFrames);
  UpdateMeters(inPeak, outPeak, io.nFrames, hostRate);
}

void VorlexCore::BeginStartup(double hostRate) {
  // First amplified block: the start-up lengths, and the output muted until the fade-in.
  if (!startup.LengthsComputed()) {
    startup.ComputeLengths(hostRate);
    transition.Mute();
  } else if (startup.FeedsSilence() && transition.state != kTransitionMuted) {
    // The amplifier was off for a while during the start-up and a transition there ended
    // the mute; the settling chain must stay unheard until the start-up's own fade-in.
    transition.Mute();
  }
}

void VorlexCore::BeginResume(double hostRate, bool amplified) {
  if (!resumeRequested.load(std::memory_order_relaxed) ||
      !resumeRequested.exchange(false, std::memory_order_acq_rel)) {
    return;
  }
  if (amplified) {
    if (!startup.LengthsComputed() || startup.FeedsSilence()) return;
    resume.Start(hostRate);
  }
  // The engines' input is the ramp's; the output (also with the amplifier off) fades in.
  const std::int32_t samples = ResumeOutputFadeLength(hostRate);
  // An edit transition under way already starts from silence.
  if (transition.state == kTransitionSteady) {
    transition.StartFadeIn(static_cast<std::uint64_t>(samples));
  }
}

void VorlexCore::FollowSampleRate() {
  const double dspRate = dspSampleRate.load(std::memory_order_acquire);
  if (!ampEngines[0] || !(dspRate > 0.0) || dspRate == appliedSampleRate) return;
  for (auto& engine : ampEngines) {
    if (!engine) continue;
    engine->sampleRate = dspRate;
    engine->SetOversampling(engine->OversamplingFactor());
    engine->UpdateSampleRate();
    engine->Reset();
  }
  appliedSampleRate = dspRate;
}

void VorlexCore::FeedInputs(const BlockIO& io, double gain) {
  for (int c = io.nOut - 1; c >= 0; --c) {
    double* out = io.outputs[c];
    if (!out) continue;
    const double* src = SourceOf(io.inputs, c, io.nIn, io.monoToStereo);
    if (src) {
      for (int i = 0; i < io.nFrames; ++i) out[i] = src[i] * gain;
    } else {
      std::fill(out, out + io.nFrames, 0.0);
    }
  }
}

void VorlexCore::RunAmplifier(const BlockIO& io, int nProc) {
  for (int c = 0; c < nProc; ++c) {
    if (ampEngines[c] && io.outputs[c]) {
      ampEngines[c]->Process(io.outputs[c], io.outputs[c], io.nFrames);
    }
  }
  if (io.monoToStereo && io.outputs[0] && io.outputs[1]) {
    std::copy(io.outputs[0], io.outputs[0] + io.nFrames, io.outputs[1]);
  }
}

void VorlexCore::RunCabinet(const BlockIO& io) {
  if (!cabSim || io.nOut == 0 || !io.outputs[0] || !cabSim->HoldsIR()) return;
  ApplyCabSimSwitches(*cabSim, cabSimEnabled.load(std::memory_order_acquire),
                      cabSimLevel.load(std::memory_order_acquire));
  cabSim->Process(io.outputs[0], io.outputs[0], static_cast<std::size_t>(io.nFrames));
  for (int c = 1; c < io.nOut; ++c) {
    if (io.outputs[c]) std::copy(io.outputs[0], io.outputs[0] + io.nFrames, io.outputs[c]);
  }
}

void VorlexCore::GatherSettleStats(const BlockIO& io, int nProc) {
  for (int c = 0; c < nProc; ++c) {
    if (!io.outputs[c]) return;
  }
  startup.GatherStats(io.outputs, nProc, io.nFrames);
}

void VorlexCore::ApplyOutputGainAndClip(const BlockIO& io) {
  const double gain = outputGain;
  for (int c = 0; c < io.nOut; ++c) {
    double* out = io.outputs[c];
    if (!out) continue;
    for (int i = 0; i < io.nFrames; ++i) {
      double y = gain * out[i];
      if (!std::isfinite(y)) y = 0.0;
      out[i] = std::clamp(y, -1.0, 1.0);
    }
  }
}

void VorlexCore::UpdateMeters(float inPeak, float outPeak, int nFrames, double hostRate) {
  float inMeter = inputMeterDb.load(std::memory_order_relaxed);
  float outMeter = outputMeterDb.load(std::memory_order_relaxed);
  UpdateLevelMeter(inMeter, inPeak, nFrames, hostRate);
  UpdateLevelMeter(outMeter, outPeak, nFrames, hostRate);
  inputMeterDb.store(inMeter, std::memory_order_relaxed);
  outputMeterDb.store(outMeter, std::memory_order_relaxed);
}

// ---- editor thread ----------------------------------------------------------------------

void VorlexCore::FreeRetiredJobs() {
  std::lock_guard<std::mutex> lock(rebuildMutex);
  jobs.FreeRetired();
}

void VorlexCore::ClearMIDICCSeen() {
  for (auto& seen : midiCCSeen) seen.store(false, std::memory_order_relaxed);
}

void VorlexCore::ClearMIDICCSeen(int cc) {
  if (cc >= 0 && cc < kMIDICCCount) midiCCSeen[cc].store(false, std::memory_order_relaxed);
}

void VorlexCore::RequestRebuild(int keepDnaIndex, int keepKnobIndex, bool amplifierOnlyEdit) {
  FreeRetiredJobs();
  std::lock_guard<std::mutex> rebuildLock(rebuildMutex);
  auto job = std::make_unique<RebuildJob>();
  {
    // Of the workspace only the player values are needed (copying all of it would copy the
    // preset baseline with every IR sample), and the cabinet's samples are copied only when
    // they changed since the last request.
    std::lock_guard<std::mutex> lock(stateMutex);
    CopyDesignWithoutCabinetSamples(state.design, job->design);
    // A request that names the DNA byte or knob just edited comes from an amplifier edit,
    // which leaves the cabinet as the last request saw it: the sample comparison (a read of
    // every sample, the largest cost of such an edit) is skipped unless the sizes moved.
    const bool amplifierEdit = amplifierOnlyEdit ||
                               (keepDnaIndex >= 0 && keepDnaIndex < kAmpDNASize) ||
                               (keepKnobIndex >= 0 && keepKnobIndex < kAmpKnobCount);
    const bool unchanged = lastRequestedCabinet &&
                           (amplifierEdit ? SameCabinetShape(state.design, *lastRequestedCabinet)
                                          : SameCabinetSource(state.design, *lastRequestedCabinet));
    if (!unchanged) {
      lastRequestedCabinet = std::make_shared<const AmpDesign>(CabinetPartOf(state.design));
    }
    job->cabinetSource = lastRequestedCabinet;
    job->playerControlValues = state.workspace.playerControlValues;
  }
  const AmpDesign& design = job->design;
  cabSimEnabled.store(design.cabSimEnabled, std::memory_order_release);
  cabSimLevel.store(design.cabSimVolume, std::memory_order_release);

  ParseControlsScript(design.script, job->script);
  ApplyMIDICCOverrides(job->script, job->playerControlValues, midiCCWords, midiCCSeen);
  job->effectiveDesign = MakeEffectiveDesign(design, job->script, job->playerControlValues,
                                             keepDnaIndex, keepKnobIndex);
  job->oversampling = design.oversampling;
  job->sequence = jobs.CountJob();
  jobs.Post(job.release());
}

// ---- host thread ------------------------------------------------------------------------

void VorlexCore::SetAudioSwitches(bool amplifierOn, bool cabSimOn, double cabSimVolume) {
  amplifierEnabled.store(amplifierOn, std::memory_order_release);
  cabSimEnabled.store(cabSimOn, std::memory_order_release);
  cabSimLevel.store(cabSimVolume, std::memory_order_release);
}

void VorlexCore::OnReset(double rate) {
  const double previous = lastResetSampleRate;
  lastResetSampleRate = rate;
  const bool rateChanged = rate != previous;
  if (rateChanged) dspSampleRate.store(rate, std::memory_order_release);
  if (!started) return;
  if (rateChanged && rate > 0.0) {
    // Re-rated here rather than at the next block, so that they are settled below.
    for (auto& engine : ampEngines) {
      if (!engine) continue;
      engine->sampleRate = rate;
      engine->SetOversampling(engine->OversamplingFactor());
      engine->UpdateSampleRate();
    }
    appliedSampleRate = rate;
  }
  // A job that waited for the next block is installed now, while nothing plays, so that
  // its engines need no transition; then whatever played before the host stopped is
  // settled away.
  if (!rateChanged && ampEngines[0]) {
    if (RebuildJob* job = jobs.TakePending()) InstallJob(job, RateOr48k(rate), true);
  }
  SettleAmpEngines(ampEngines);
  if (cabSim) cabSim->convolver.Reset();
  resume.Forget();
  resumeRequested.store(true, std::memory_order_release);
  if (!rateChanged) return;
  if (cabSim) {
    std::string error;
    cabSim->SetSampleRate(RateOr48k(rate), error);
    // The rebuild requested below prepares the cabinet again and brings its own message.
    installedSnapshotKey.store(RegisterSnapshot(MakeCabSimIRSnapshot(*cabSim, error)),
                               std::memory_order_release);
    cabSim->ReleasePreparedIR();
  }
  // Jobs counted so far were prepared (or are being prepared) at the old rate.
  jobs.Invalidate();
  forgetCabinet.store(true, std::memory_order_release);
  RequestRebuild(-1, -1);
}

// ---- worker thread ------------------------------------------------------------------------

double VorlexCore::WorkerSampleRate() const {
  const double dsp = dspSampleRate.load(std::memory_order_acquire);
  if (dsp > 0.0) return dsp;
  const double kit = hostSampleRate ? hostSampleRate() : 0.0;
  return RateOr48k(kit);
}

void VorlexCore::RebuildWorker() {
  while (RebuildJob* job = jobs.TakePosted()) {
    const double rate = WorkerSampleRate();
    if (forgetCabinet.exchange(false, std::memory_order_acq_rel)) lastCabinet = PreparedCabinet{};
    // A newer request, a rate change or Stop makes the job stale: it would never be
    // published, so its preparation gives up between its steps.
    const std::uint64_t sequence = job->sequence;
    const GiveUpCheck stale = [this, sequence] { return sequence != jobs.Sequence(); };
    PreparedCabinet candidate;
    try {
      if (lastCabinet.valid && job->cabinetSource == lastCabinet.source &&
          rate == lastCabinet.sampleRate) {
        job->reusesCabinet = true;
        job->snapshot = lastCabinet.snapshot;
      } else {
        job->cabSim = new CabSimEngine;
        std::string error;
        if (job->cabinetSource) {
          error = PrepareCabSimEngine(*job->cabSim, *job->cabinetSource, rate, stale);
        }
        ApplyCabSimSwitches(*job->cabSim, job->effectiveDesign.cabSimEnabled,
                            job->effectiveDesign.cabSimVolume);
        job->snapshot = MakeCabSimIRSnapshot(*job->cabSim, std::move(error));
        job->cabSim->ReleasePreparedIR();
        // Taken before publication: once published, the job belongs to the audio thread.
        candidate.valid = true;
        candidate.source = job->cabinetSource;
        candidate.sampleRate = rate;
        candidate.snapshot = job->snapshot;
      }
      // Another factor, or a start-up still under way: the job brings engines that are
      // already settled, so the audio thread never plays an engine's power-on transient.
      if ((job->oversampling != publishedEngineFactor ||
           !startupDone.load(std::memory_order_acquire)) &&
          !stale()) {
        job->engineSettings = ParamBlockFromDesign(job->effectiveDesign, job->oversampling);
        job->engineSampleRate = rate;
        job->ampEngines = BuildAmpEnginePair(job->effectiveDesign, job->oversampling, rate);
        SettleAmpEngines(job->ampEngines);
      }
    } catch (...) {
      // Out of memory while preparing: the job is dropped; the next request tries again.
      delete job;
      lastCabinet = PreparedCabinet{};
      continue;
    }
    if (job->cabSim) job->snapshotKey = RegisterSnapshot(job->snapshot);
    const std::uint64_t key = job->snapshotKey;
    const bool bringsEngines = job->ampEngines[0] != nullptr;
    const std::int32_t factor = job->oversampling;
    const bool published = jobs.Publish(job, [](RebuildJob& newer, RebuildJob& displaced) {
      // A job that keeps the installed cabinet, or the installed engines, must not lose the
      // ones a job that was published but never installed brought.
      if (newer.reusesCabinet && displaced.cabSim) {
        newer.cabSim = displaced.cabSim;
        displaced.cabSim = nullptr;
        newer.snapshot = displaced.snapshot;
        newer.snapshotKey = displaced.snapshotKey;
        newer.reusesCabinet = false;
      }
      if (!newer.ampEngines[0] && displaced.ampEngines[0]) {
        std::swap(newer.ampEngines, displaced.ampEngines);
        newer.engineSettings = displaced.engineSettings;
        newer.engineSampleRate = displaced.engineSampleRate;
      }
    });
    if (!published && key != 0) ForgetSnapshot(key);
    if (published && candidate.valid) lastCabinet = std::move(candidate);
    if (published && bringsEngines) publishedEngineFactor = factor;
  }
}

}  // namespace vorlex
