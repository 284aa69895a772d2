// The editor's IR analysis worker: started with the control and joined with it, a stale
// result is never published, and a platform that cannot start the thread leaves an editor
// without analysis instead of an exception in the host.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "editor/vorlex_gui_control.h"

namespace vorlex {

namespace {

bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(IRAnalysisWorker, PublishesTheFirstAnalysisAndTheIdleTickAdoptsIt) {
  EditorCallbacks callbacks;
  callbacks.GetIRForAnalysis = [] { return std::vector<double>(4800, 0.5); };
  callbacks.GetHostSampleRate = [] { return 48000.0; };
  VorlexGUIControl e(kit::IRECT(0, 0, 464, 261), std::move(callbacks), {});
  EXPECT_TRUE(e.AnalysisAvailable());
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(e.analysis.analysisMutex);
    return e.analysis.analysisReady;
  }));
  e.OnEditorIdle();
  EXPECT_EQ(e.analysis.displayedAnalysis.sampleRate, 48000.0);
  EXPECT_DOUBLE_EQ(e.analysis.displayedAnalysis.durationSeconds, 0.1);
}

TEST(IRAnalysisWorker, AResultMadeStaleByANewRequestIsDropped) {
  // The first analysis blocks in its IR read until the test has asked for another; its
  // result must not be published, only the second's.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> reads{0};
  EditorCallbacks callbacks;
  callbacks.GetIRForAnalysis = [&] {
    const int n = ++reads;
    if (n == 1) {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return release; });
      return std::vector<double>(100, 1.0);
    }
    return std::vector<double>(200, 1.0);
  };
  callbacks.GetHostSampleRate = [] { return 1000.0; };
  VorlexGUIControl e(kit::IRECT(0, 0, 464, 261), std::move(callbacks), {});
  ASSERT_TRUE(Eventually([&] { return reads.load() == 1; }));
  e.RequestIRAnalysis();
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(e.analysis.analysisMutex);
    return e.analysis.analysisReady && !e.analysis.analysisProcessing;
  }));
  e.OnEditorIdle();
  EXPECT_EQ(reads.load(), 2);
  EXPECT_DOUBLE_EQ(e.analysis.displayedAnalysis.durationSeconds, 0.2);
}

TEST(IRAnalysisWorker, DestructionWaitsForTheAnalysisInProgress) {
  std::atomic<bool> inRead{false}, finished{false};
  EditorCallbacks callbacks;
  callbacks.GetIRForAnalysis = [&] {
    inRead = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
    return std::vector<double>(10, 0.0);
  };
  auto e = std::make_unique<VorlexGUIControl>(kit::IRECT(0, 0, 464, 261), std::move(callbacks),
                                              EditorInitialValues{});
  ASSERT_TRUE(Eventually([&] { return inRead.load(); }));
  e.reset();
  EXPECT_TRUE(finished.load());
}

// A slow evaluation that runs until it is told to give up, as a long pool evaluation does.
struct SlowReader {
  std::atomic<int> reads{0};
  std::atomic<bool> firstGaveUp{false};

  AnalysisIR operator()(const std::function<bool()>& giveUp) {
    const int n = ++reads;
    if (n == 1) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!giveUp() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      firstGaveUp = giveUp();
      return {std::vector<double>(100, 1.0), 1000.0};
    }
    return {std::vector<double>(200, 1.0), 2000.0};
  }
};

TEST(IRAnalysisWorker, ANewerRequestMakesTheSlowEvaluationGiveUpAndIsShownInstead) {
  auto reader = std::make_shared<SlowReader>();
  EditorCallbacks callbacks;
  callbacks.GetAnalysisIR = [reader](const std::function<bool()>& giveUp) {
    return (*reader)(giveUp);
  };
  callbacks.GetHostSampleRate = [] { return 48000.0; };  // not asked: the rate comes along
  VorlexGUIControl e(kit::IRECT(0, 0, 464, 261), std::move(callbacks), {});
  ASSERT_TRUE(Eventually([&] { return reader->reads.load() == 1; }));
  e.RequestIRAnalysis();
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(e.analysis.analysisMutex);
    return e.analysis.analysisReady && !e.analysis.analysisProcessing;
  }));
  EXPECT_TRUE(reader->firstGaveUp.load());
  e.OnEditorIdle();
  EXPECT_EQ(reader->reads.load(), 2);
  EXPECT_EQ(e.analysis.displayedAnalysis.sampleRate, 2000.0) << "the rate of the samples analysed";
  EXPECT_DOUBLE_EQ(e.analysis.displayedAnalysis.durationSeconds, 0.1);
}

TEST(IRAnalysisWorker, ClosingTheEditorMakesTheEvaluationGiveUp) {
  auto reader = std::make_shared<SlowReader>();
  EditorCallbacks callbacks;
  callbacks.GetAnalysisIR = [reader](const std::function<bool()>& giveUp) {
    return (*reader)(giveUp);
  };
  auto e = std::make_unique<VorlexGUIControl>(kit::IRECT(0, 0, 464, 261), std::move(callbacks),
                                              EditorInitialValues{});
  ASSERT_TRUE(Eventually([&] { return reader->reads.load() == 1; }));
  e.reset();
  EXPECT_TRUE(reader->firstGaveUp.load());
  EXPECT_EQ(reader->reads.load(), 1);
}

// The computation itself stops inside its loops: closing during the analysis of a
// 4,000,000-sample IR (seconds of work, far more under the sanitizers) returns long before
// the analysis could end. The figure for the editor (under 50 ms) is the benchmark's.
TEST(IRAnalysisWorker, ClosingDuringALongAnalysisDoesNotWaitForIt) {
  std::atomic<bool> handedOver{false};
  EditorCallbacks callbacks;
  callbacks.GetAnalysisIR = [&](const std::function<bool()>&) {
    AnalysisIR in{std::vector<double>(4000000), 48000.0};
    for (std::size_t i = 0; i < in.samples.size(); ++i) in.samples[i] = std::sin(0.001 * i);
    handedOver = true;
    return in;
  };
  auto e = std::make_unique<VorlexGUIControl>(kit::IRECT(0, 0, 464, 261), std::move(callbacks),
                                              EditorInitialValues{});
  ASSERT_TRUE(Eventually([&] { return handedOver.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto start = std::chrono::steady_clock::now();
  e.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 400);
}

TEST(IRAnalysisWorker, AThreadThatCannotStartLeavesTheEditorWithoutAnalysis) {
  VorlexGUIControl::beforeAnalysisThreadStartForTesting = [] {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  bool made = false;
  EXPECT_NO_THROW({
    VorlexGUIControl e(kit::IRECT(0, 0, 464, 261), {}, {});
    made = true;
    EXPECT_FALSE(e.AnalysisAvailable());
    e.RequestIRAnalysis();  // still safe: nobody waits for it
    e.OnEditorIdle();
  });
  VorlexGUIControl::beforeAnalysisThreadStartForTesting = nullptr;
  EXPECT_TRUE(made);
}

}  // namespace

}  // namespace vorlex
