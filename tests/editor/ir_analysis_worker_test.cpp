// The editor's IR analysis worker: started with the control and joined with it, a stale
// result is never published, and a platform that cannot start the thread leaves an editor
// without analysis instead of an exception in the host.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    std::lock_guard<std::mutex> lock(e.analysisMutex);
    return e.analysisReady;
  }));
  e.OnEditorIdle();
  EXPECT_EQ(e.displayedAnalysis.sampleRate, 48000.0);
  EXPECT_DOUBLE_EQ(e.displayedAnalysis.durationSeconds, 0.1);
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
    std::lock_guard<std::mutex> lock(e.analysisMutex);
    return e.analysisReady && !e.analysisProcessing;
  }));
  e.OnEditorIdle();
  EXPECT_EQ(reads.load(), 2);
  EXPECT_DOUBLE_EQ(e.displayedAnalysis.durationSeconds, 0.2);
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
