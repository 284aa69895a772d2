/*
 * Runs one analysis at a time on a single thread, for the latest request. Request sets flags under
 * analysisMutex; the loop takes them, computes unlocked into a local result and publishes it as
 * pending, which AdoptResult swaps into view. Stop ends the loop through the same condition
 * variable and abort flag, then joins.
 */
#include "composer/ir_analysis_worker.h"

#include <functional>
#include <utility>

namespace vorlex {

void AnalysisWorker::Start() {
  analysisThread = std::thread([this] { IRAnalysisWorker(); });
}

void AnalysisWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(analysisMutex);
    // Set under the mutex so that the change cannot fall between the thread's test of its wait
    // condition and its sleep, where the notification would be lost.
    analysisStop = true;
    analysisAbort.store(true);
  }
  analysisCondition.notify_all();
  if (analysisThread.joinable()) analysisThread.join();
}

void AnalysisWorker::Request() {
  {
    std::lock_guard<std::mutex> lock(analysisMutex);
    ++analysisGeneration;
    analysisRequested = true;
    analysisProcessing = true;
    // A computation in progress is for an older IR: it gives up at its next check.
    analysisAbort.store(true, std::memory_order_relaxed);
  }
  analysisCondition.notify_one();
}

bool AnalysisWorker::AdoptResult() {
  std::lock_guard<std::mutex> lock(analysisMutex);
  if (!analysisReady) return false;
  std::swap(displayedAnalysis, pendingAnalysis);
  analysisReady = false;
  return true;
}

bool AnalysisWorker::Processing() const {
  std::lock_guard<std::mutex> lock(analysisMutex);
  return analysisProcessing;
}

AnalysisIR AnalysisWorker::ReadIRForAnalysis() {
  const std::function<bool()> giveUp = [this] {
    return analysisAbort.load(std::memory_order_relaxed);
  };
  if (callbacks_.GetAnalysisIR) return callbacks_.GetAnalysisIR(giveUp);
  AnalysisIR in;
  if (callbacks_.GetIRForAnalysis) in.samples = callbacks_.GetIRForAnalysis();
  in.sampleRate = callbacks_.GetHostSampleRate ? callbacks_.GetHostSampleRate() : 0.0;
  return in;
}

void AnalysisWorker::IRAnalysisWorker() {
  std::unique_lock<std::mutex> lock(analysisMutex);
  for (;;) {
    analysisCondition.wait(lock, [this] { return analysisStop || analysisRequested; });
    if (analysisStop) return;
    analysisRequested = false;
    // Cleared in the same locked stretch that takes the request, so a later Request or Stop sets
    // it again and is not lost.
    analysisAbort.store(false, std::memory_order_relaxed);
    const std::uint64_t generation = analysisGeneration;
    lock.unlock();
    // The plug-in's callbacks run without the analysis lock: they take the plug-in's.
    bool ok = true;
    IRAnalysisResult result;
    try {
      const AnalysisIR in = ReadIRForAnalysis();
      ok = !analysisAbort.load(std::memory_order_relaxed) &&
           ComputeIRAnalysis(in.samples, in.sampleRate, result, &analysisAbort);
    } catch (...) {
      ok = false;  // out of memory: this request is dropped, the shown analysis stays
    }
    lock.lock();
    // If request 8 arrives while 7 is computed, the numbers differ and this result is dropped.
    // analysisRequested is still set, so the next wait returns at once, and analysisProcessing
    // stays true.
    if (generation != analysisGeneration) continue;  // a newer request is waiting
    analysisProcessing = false;
    if (ok) {
      pendingAnalysis = std::move(result);
      analysisReady = true;
      control_.SetDirty();
    }
  }
}

}  // namespace vorlex
