#pragma once
// A small synchronous HTTPS client that posts one JSON text to an endpoint of the update
// service and returns the raw reply (through the kit's HTTPS POST). It never throws; every
// failure is in the reply. Certificate and host-name checks stay on, only https is spoken, redirects are not
// followed, and the body is capped at kHttpsJsonMaxBody bytes.
//
// Time-outs: connecting (name resolution, TCP and TLS together) 6000 ms; after that no byte
// moving in either direction for 5000 ms ends the exchange; the whole exchange ends after
// 16000 ms whatever happens; and an abort flag, when given, ends it within about 50 ms of
// being set (the module's unload sets it).
//
// Thread: any thread but the audio and GUI threads (the update check's own thread). Each call
// has handles of its own.

#include <atomic>
#include <cstdint>
#include <string>

namespace vorlex {

inline constexpr std::size_t kHttpsJsonMaxBody = 8192;
inline constexpr const char* kHttpsJsonUserAgent = "Vorlex/1.0";

struct HttpsJsonReply {
  bool ok = false;              // the response was received and read to its end
  std::int32_t httpStatus = 0;  // 0 when no status was read
  std::string body;             // at most kHttpsJsonMaxBody bytes
  std::string error;            // empty on success, else names the step that failed
};

struct HttpsJsonClientOptions {
  // The service's host name (letters, digits, '-' and '.'); empty: nothing is sent.
  std::string host;
  int connectTimeoutMs = 6000;
  int idleTimeoutMs = 5000;
  int overallTimeoutMs = 16000;
  // Set from another thread to end the exchange early; may be null.
  const std::atomic<bool>* abort = nullptr;

  // For tests only: a libcurl connect-to mapping ("name:443:127.0.0.1:port") that keeps the
  // name for SNI and the certificate check, and a CA file trusted instead of the system's.
  // A mapped connection never goes through a proxy.
  std::string testConnectTo;
  std::string testCAFile;
};

// POST of jsonBody to "https://" + host + "/v1/" + endpoint + ".php" with the headers
// "Content-Type: application/json" and "Accept: application/json" and the user agent
// kHttpsJsonUserAgent. The proxy comes from the usual environment variables. A status other
// than 200 is still a complete reply (ok with that status); a body over the cap gives ok false
// with the status kept.
HttpsJsonReply HttpsJsonClient(const std::string& endpoint, const std::string& jsonBody,
                               const HttpsJsonClientOptions& options);

}  // namespace vorlex
