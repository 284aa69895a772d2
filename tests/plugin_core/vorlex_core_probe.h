#pragma once
// What the core's tests look at beyond its operations: the audio-thread state, reached by
// reference so a test can also set a switch or a takeover flag as the host or the audio
// thread would.

#include "plugin/vorlex_core.h"

namespace vorlex {

struct VorlexCoreProbe {
  explicit VorlexCoreProbe(VorlexCore& core)
      : ampEngines(core.ampEngines),
        cabSim(core.cabSim),
        currentJob(core.currentJob),
        appliedParams(core.appliedParams),
        appliedSampleRate(core.appliedSampleRate),
        startup(core.startup),
        outputGain(core.outputGain),
        amplifierEnabled(core.amplifierEnabled),
        cabSimEnabled(core.cabSimEnabled),
        cabSimLevel(core.cabSimLevel),
        midiCCWords(core.midiCCWords),
        midiCCSeen(core.midiCCSeen),
        transition(core.transition) {}

  AmpEnginePair& ampEngines;
  CabSimEngine*& cabSim;
  RebuildJob*& currentJob;
  ParamBlock& appliedParams;
  double& appliedSampleRate;
  StartupSettle& startup;
  double& outputGain;
  std::atomic<bool>& amplifierEnabled;
  std::atomic<bool>& cabSimEnabled;
  std::atomic<double>& cabSimLevel;
  MIDICCWords& midiCCWords;
  MIDICCSeenFlags& midiCCSeen;
  TransitionGain& transition;
};

}  // namespace vorlex
