/*
 * Turns a host name, an endpoint name and a JSON text into one blocking HTTPS POST, and its
 * outcome into a reply. Both names must pass a character check before they are joined into the
 * URL. The limits, time-outs and abort flag are then handed to the kit's call, whose result is
 * moved into the reply.
 */
#include "settings/https_json_client.h"

#include "kit/net/https_post.h"

namespace vorlex {

namespace {

bool IsHostName(const std::string& host) {
  // The empty test must come first, since front() needs at least one character. 253 is the longest
  // a DNS name can be in text form.
  if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') return false;
  for (const char c : host) {
    // Refusing ':', '/' and '@' keeps out ports, paths and user names: "host:8443" fails at the
    // colon.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool IsEndpointName(const std::string& endpoint) {
  if (endpoint.empty()) return false;
  for (const char c : endpoint) {
    // Stricter than the host check: without '.' and '/', a name like "../x" fails at its first
    // character.
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

HttpsJsonReply HttpsJsonClient(const std::string& endpoint, const std::string& jsonBody,
                               const HttpsJsonClientOptions& options) {
  HttpsJsonReply reply;
  // Tested before the name check, which would also refuse an empty host but report it as invalid.
  if (options.host.empty()) {
    reply.error = "no update service configured";
    return reply;
  }
  // Only names we build the URL from ourselves: nothing in them can change its meaning.
  if (!IsHostName(options.host) || !IsEndpointName(endpoint)) {
    reply.error = "initialisation: invalid host or endpoint";
    return reply;
  }
  try {
    kit::HttpsPostOptions post;
    post.headers = {"Content-Type: application/json", "Accept: application/json"};
    post.userAgent = kHttpsJsonUserAgent;
    post.maxBodyBytes = kHttpsJsonMaxBody;
    post.connectTimeoutMs = options.connectTimeoutMs;
    post.idleTimeoutMs = options.idleTimeoutMs;
    post.overallTimeoutMs = options.overallTimeoutMs;
    post.abort = options.abort;
    post.testConnectTo = options.testConnectTo;
    post.testCAFile = options.testCAFile;
    kit::HttpsResponse response =
        kit::HttpsPost("https://" + options.host + "/v1/" + endpoint + ".php", jsonBody, post);
    reply.ok = response.complete;
    reply.httpStatus = response.status;
    reply.body = std::move(response.body);
    reply.error = std::move(response.error);
  } catch (...) {
    // Starting afresh leaves ok false and the status 0, whatever was filled in before the
    // exception.
    reply = HttpsJsonReply{};
    reply.error = "initialisation failed: out of memory";
  }
  return reply;
}

}  // namespace vorlex
