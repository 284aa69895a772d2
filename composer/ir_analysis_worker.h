#pragma once
// AnalysisWorker: the editor's IR analysis thread. A request raises the generation and
// wakes the thread, which reads the IR through the editor's callbacks (without its lock),
// runs ComputeIRAnalysis and leaves the result pending; the GUI thread adopts it at its
// idle tick, and the analysis views draw the adopted (shown) result. The owner starts the
// thread and stops it first when it goes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "composer/ir_analysis.h"
#include "kit/graphics/control.h"
#include "ui/editor_callbacks.h"

namespace vorlex {

class AnalysisWorker {
 public:
  // `control` is marked dirty when a result is ready; `callbacks` is read on the thread for
  // each request (the owner's record, which may change after construction).
  AnalysisWorker(kit::IControl& control, const EditorCallbacks& callbacks)
      : control_(control), callbacks_(callbacks) {}
  ~AnalysisWorker() { Stop(); }
  AnalysisWorker(const AnalysisWorker&) = delete;
  AnalysisWorker& operator=(const AnalysisWorker&) = delete;

  // Starts the thread; throws std::system_error when the platform cannot.
  void Start();
  // Stops the thread (an analysis in progress gives up at its next step) and joins it.
  void Stop();
  bool Running() const { return analysisThread.joinable(); }
  // Raises the generation and wakes the thread; any thread.
  void Request();
  // GUI thread: the pending result becomes the shown one; true when there was one.
  bool AdoptResult();
  // True from a request until its result (or its failure) is in.
  bool Processing() const;

  // Guarded by analysisMutex.
  mutable std::mutex analysisMutex;
  std::condition_variable analysisCondition;
  std::thread analysisThread;
  std::uint64_t analysisGeneration = 0;
  bool analysisRequested = false, analysisReady = false, analysisProcessing = false,
       analysisStop = false;
  // Asked inside the computation's long loops and by the pool evaluation: set by a newer
  // request and by Stop, cleared when the worker takes a request, so neither a closing
  // editor nor a drag waits for an analysis nobody will see.
  std::atomic<bool> analysisAbort{false};
  IRAnalysisResult pendingAnalysis, displayedAnalysis;

 private:
  // The thread's body.
  void IRAnalysisWorker();
  // The IR and its rate, from GetAnalysisIR or else GetIRForAnalysis and GetHostSampleRate.
  AnalysisIR ReadIRForAnalysis();

  kit::IControl& control_;
  const EditorCallbacks& callbacks_;
};

}  // namespace vorlex
