// The check thread against the TLS test server: a full check, the unload while the server
// stalls, and one start among many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kit/core/module_lifetime.h"
#include "settings/tls_test_server.h"
#include "settings/update_check.h"

namespace vorlex {

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Waits (bounded) for a condition another thread makes true.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 10000) {
  const Clock::time_point start = Clock::now();
  while (!condition()) {
    if (MillisecondsSince(start) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

UpdateCheckSettings Settings(const TlsTestServer& server, TlsTestServer::Listener listener) {
  UpdateCheckSettings settings;
  settings.currentVersion = "1.0.11";
  settings.client = server.Options(server.port(listener));
  return settings;
}

}  // namespace

TEST(UpdateCheckThreadTest, FindsTheNewerReleaseOnTheLocalServer) {
  TlsTestServer server;
  ASSERT_EQ(server.error(), "");
  UpdateCheckRecord record;
  ASSERT_TRUE(StartUpdateCheckOnce(record, "", Settings(server, TlsTestServer::kGood)));
  EXPECT_FALSE(StartUpdateCheckOnce(record, "", Settings(server, TlsTestServer::kGood)));
  ASSERT_TRUE(WaitFor([&] { return record.checkFinished.load(std::memory_order_acquire); }));
  {
    std::lock_guard<std::mutex> lock(record.updateMutex);
    EXPECT_TRUE(record.updateAvailable);
    EXPECT_EQ(record.latestVersion, "1.0.12-Linux");
  }
  JoinUpdateCheckThread(record);
  const std::vector<nlohmann::json> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["requestline"], "POST /v1/version_check.php HTTP/1.1");
}

TEST(UpdateCheckThreadTest, UnloadDuringAStalledCheckReturnsQuickly) {
  TlsTestServer server;
  ASSERT_EQ(server.error(), "");
  UpdateCheckSettings settings = Settings(server, TlsTestServer::kStalling);
  // The production time-outs: without the abort the unload would wait for them.
  settings.client.connectTimeoutMs = 6000;
  settings.client.idleTimeoutMs = 5000;
  settings.client.overallTimeoutMs = 16000;
  // The process's own record and its module exit hook, as the plug-in uses them.
  ASSERT_TRUE(StartUpdateCheckOnce("", settings));
  ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
  const Clock::time_point start = Clock::now();
  kit::RunModuleExitHooks();
  const long long elapsed = MillisecondsSince(start);
  RecordProperty("unloadMs", static_cast<int>(elapsed));
  EXPECT_LT(elapsed, 100);
  UpdateCheckRecord& record = TheUpdateCheckRecord();
  EXPECT_TRUE(record.checkFinished.load(std::memory_order_acquire));
  std::lock_guard<std::mutex> lock(record.updateMutex);
  EXPECT_FALSE(record.updateAvailable);
}

TEST(UpdateCheckThreadTest, ManyThreadsStartOneCheck) {
  UpdateCheckRecord record;
  UpdateCheckSettings settings;  // no host: no thread, no traffic
  settings.currentVersion = "1.0.11";
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (StartUpdateCheckOnce(record, "", settings)) started.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_TRUE(record.checkFinished.load());
}

}  // namespace vorlex
