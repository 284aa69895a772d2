#pragma once
// One synchronous HTTPS POST on libcurl, for the few requests the plug-in makes of a web
// service. It never throws; every failure is in the response. Certificate and host-name
// checks stay on, only https is spoken, redirects are not followed, and the body read is
// capped.
//
// Time-outs: connecting (name resolution, TCP and TLS together) connectTimeoutMs; after that
// no byte moving in either direction for idleTimeoutMs ends the exchange; the whole exchange
// ends after overallTimeoutMs whatever happens; and an abort flag, when given, ends it within
// about 50 ms of being set.
//
// Thread: any thread but the audio and GUI threads. Each call has handles of its own.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace kit {

struct HttpsPostOptions {
  std::vector<std::string> headers;  // "Name: value" lines
  std::string userAgent;
  std::size_t maxBodyBytes = 8192;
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

struct HttpsResponse {
  bool complete = false;  // the response was received and read to its end
  int status = 0;         // 0 when no status was read
  std::string body;       // at most maxBodyBytes; what was read before the cap otherwise
  std::string error;      // empty on success, else names the step that failed
};

// POST of requestBody to url (an https URL). The proxy comes from the usual environment
// variables. A status other than 200 is still a complete response; a body over the cap gives
// complete false with the status kept and the error "response too large".
HttpsResponse HttpsPost(const std::string& url, const std::string& requestBody,
                        const HttpsPostOptions& options);

}  // namespace kit
