/*
 * Runs HttpsJsonClient against a TLS test server and checks the reply, the time taken and the
 * exact request that arrived. The tests pick a behaviour through the port, the endpoint name or
 * changed options. One server is started for the whole suite and its list of requests keeps
 * growing, so tests that look at the list first note its length and compare against that. A silent
 * listener and a refused port stand for peers that never complete a handshake.
 */
#include "settings/https_json_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "settings/tls_test_server.h"

namespace vorlex {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock ignores changes of the system time, and the cast drops fractions, so 99.9 ms
// reads as 99.
long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class HttpsJsonClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new TlsTestServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // A fatal failure here makes the framework skip the test body, so a server that did not start is
  // reported by its own error instead of by failed exchanges.
  void SetUp() override { ASSERT_EQ(server->error(), ""); }
  static TlsTestServer* server;
};

TlsTestServer* HttpsJsonClientTest::server = nullptr;

}  // namespace

TEST_F(HttpsJsonClientTest, ServerBehaviours) {
  SilentListener silent;
  enum Target { kGood, kWrongName, kUntrusted, kStalling, kRefused, kSilent };
  struct Case {
    const char* what;
    Target target;
    const char* endpoint;
    // True when the exchange completed, whatever the status: 302, 404 and 500 are all ok. A reply
    // cut short by the size limit or the deadline is not ok but still keeps the 200 it began with.
    bool ok;
    int status;
    int bodySize;  // -1: not looked at
    long long atLeastMs;
    long long atMostMs;
  };
  // The bodies of 8192 and 8193 bytes sit on either side of the size limit. For the time-outs the
  // lower bound is 100 ms under the limit that should strike, such as 900 for 1000, so giving up
  // early fails as well. The trickling server keeps the idle time-out from expiring, which leaves
  // the overall deadline to end it.
  const Case cases[] = {
      {"200", kGood, "ok", true, 200, 29, 0, 2000},
      {"8192 bytes", kGood, "size8192", true, 200, 8192, 0, 2000},
      {"8193 bytes", kGood, "size8193", false, 200, -1, 0, 2000},
      {"500 is read whole", kGood, "error500", true, 500, 20, 0, 2000},
      {"empty body", kGood, "empty", true, 200, 0, 0, 2000},
      {"redirect not followed", kGood, "redirect", true, 302, 0, 0, 2000},
      {"unknown path", kGood, "missing", true, 404, 2, 0, 2000},
      {"untrusted certificate", kUntrusted, "ok", false, 0, 0, 0, 2000},
      {"certificate for another name", kWrongName, "ok", false, 0, 0, 0, 2000},
      {"refused port", kRefused, "ok", false, 0, 0, 0, 2000},
      // The idle time-out of the test options is 1000 ms, the connect time-out 2000 ms and
      // the overall deadline 5000 ms.
      {"server stalls after the request", kStalling, "ok", false, 0, 0, 900, 2500},
      {"server never answers the handshake", kSilent, "ok", false, 0, 0, 1900, 3500},
      {"server trickles forever", kGood, "trickle", false, 200, 0, 4900, 6500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int port = 0;
    switch (c.target) {
      case kGood:
        port = server->port(TlsTestServer::kGood);
        break;
      case kWrongName:
        port = server->port(TlsTestServer::kWrongName);
        break;
      case kUntrusted:
        port = server->port(TlsTestServer::kUntrusted);
        break;
      case kStalling:
        port = server->port(TlsTestServer::kStalling);
        break;
      case kRefused:
        port = RefusedPort();
        break;
      case kSilent:
        port = silent.port();
        break;
    }
    const Clock::time_point start = Clock::now();
    const HttpsJsonReply reply = HttpsJsonClient(c.endpoint, "{}", server->Options(port));
    const long long elapsed = MillisecondsSince(start);
    EXPECT_EQ(reply.ok, c.ok) << reply.error;
    EXPECT_EQ(reply.httpStatus, c.status);
    // An error text is present exactly when the exchange failed.
    EXPECT_EQ(reply.error.empty(), c.ok) << reply.error;
    // The cap holds for failed replies too, including the oversized one whose exact body size is
    // left open.
    EXPECT_LE(reply.body.size(), kHttpsJsonMaxBody);
    if (c.bodySize >= 0) {
      EXPECT_EQ(static_cast<int>(reply.body.size()), c.bodySize);
    }
    if (c.ok && c.status == 200 && c.bodySize == 29) {
      EXPECT_EQ(reply.body, R"({"release_id":"1.0.12-Linux"})");
    }
    EXPECT_GE(elapsed, c.atLeastMs);
    EXPECT_LE(elapsed, c.atMostMs);
  }
}

TEST_F(HttpsJsonClientTest, RequestIsExact) {
  const std::size_t before = server->Requests().size();
  // The accented letter is given as its two UTF-8 bytes, so Content-Length must count bytes, not
  // characters.
  const std::string body =
      R"({"current_version":"1.0.11","installation_id":"","platform":"Linux","system_description":"T )"
      "\xC3\xA9\"}";
  const HttpsJsonReply reply =
      HttpsJsonClient("version_check", body, server->Options(server->port(TlsTestServer::kGood)));
  ASSERT_TRUE(reply.ok) << reply.error;
  const std::vector<nlohmann::json> requests = server->Requests();
  ASSERT_EQ(requests.size(), before + 1);
  const nlohmann::json& request = requests.back();
  EXPECT_EQ(request["requestline"], "POST /v1/version_check.php HTTP/1.1");
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& header : request["headers"]) headers.emplace_back(header[0], header[1]);
  // Comparing ordered lists also catches an extra, repeated or reordered header, which a lookup by
  // name would miss.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "updates.test"},
      {"User-Agent", "Vorlex/1.0"},
      {"Content-Type", "application/json"},
      {"Accept", "application/json"},
      {"Content-Length", std::to_string(body.size())},
  };
  EXPECT_EQ(headers, expected);
  std::string hex;
  // Taking each byte as unsigned keeps the shifted index within 0 to 15; 0xC3 becomes "c3". As a
  // signed char it could be negative.
  for (const unsigned char byte : body) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  EXPECT_EQ(request["body_hex"], hex);
}

TEST_F(HttpsJsonClientTest, AbortFlagEndsAStalledExchangeQuickly) {
  std::atomic<bool> abort{false};
  HttpsJsonClientOptions options = server->Options(server->port(TlsTestServer::kStalling));
  // With both limits at 60 seconds neither can end the exchange during the test, so a quick return
  // has to come from the abort flag.
  options.idleTimeoutMs = 60000;
  options.overallTimeoutMs = 60000;
  options.abort = &abort;
  const std::size_t before = server->Requests().size();
  // Written by the exchange thread and read only after the join, so it needs no lock.
  HttpsJsonReply reply;
  std::thread exchange([&] { reply = HttpsJsonClient("ok", "{}", options); });
  // Wait until the server holds the request, so the exchange is stalled for sure.
  const Clock::time_point waitStart = Clock::now();
  while (server->Requests().size() == before && MillisecondsSince(waitStart) < 10000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const Clock::time_point start = Clock::now();
  // The clock starts just before the flag is set, so the measured time covers the reaction to it
  // and the join, not the connection.
  abort.store(true);
  exchange.join();
  const long long elapsed = MillisecondsSince(start);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "server unreachable: aborted");
  RecordProperty("abortMs", static_cast<int>(elapsed));
  EXPECT_LT(elapsed, 100);
}

TEST_F(HttpsJsonClientTest, NothingIsSentWithoutAHostOrToABadOne) {
  const std::size_t before = server->Requests().size();
  HttpsJsonClientOptions options = server->Options(server->port(TlsTestServer::kGood));
  // Each entry is something other than a bare host name: nothing at all, or a name with a path, a
  // port or a user part.
  for (const char* host : {"", "updates.test/evil", "updates.test:444", "user@updates.test"}) {
    SCOPED_TRACE(host);
    options.host = host;
    const HttpsJsonReply reply = HttpsJsonClient("ok", "{}", options);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.httpStatus, 0);
    EXPECT_FALSE(reply.error.empty());
  }
  // A valid host again, so the endpoint that climbs out of its folder is the only reason left to
  // refuse.
  options.host = "updates.test";
  EXPECT_FALSE(HttpsJsonClient("../ok", "{}", options).ok);
  // One check at the end covers all five refused calls: not one reached the server as a request.
  EXPECT_EQ(server->Requests().size(), before);
}

}  // namespace vorlex
