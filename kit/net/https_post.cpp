#include "kit/net/https_post.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace kit {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's process-wide set-up, once per module load (thread-safe in Debian's build). A
// transfer abandoned at unload may leave a name-resolver thread of libcurl's running until
// the system's resolver gives up; pinning libcurl in memory keeps that thread's code mapped
// after the plug-in's own library is gone.
bool CurlReady() {
  static const bool ready = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    (void)dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return true;
  }();
  return ready;
}

// What the callbacks see of one transfer.
struct Transfer {
  std::size_t maxBody = 0;
  std::string body;
  bool tooLarge = false;
  bool connected = false;        // TLS is up and the request is about to go out
  curl_off_t progressBytes = 0;  // body bytes sent and received
  std::size_t headerBytes = 0;   // response header bytes received
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (transfer->body.size() + n > transfer->maxBody) {
    transfer->tooLarge = true;
    return 0;  // anything but n ends the transfer with CURLE_WRITE_ERROR
  }
  transfer->body.append(data, n);
  return n;
}

std::size_t CountHeader(char*, std::size_t size, std::size_t count, void* user) {
  static_cast<Transfer*>(user)->headerBytes += size * count;
  return size * count;
}

int TrackProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  static_cast<Transfer*>(user)->progressBytes = downloaded + uploaded;
  return 0;
}

int MarkConnected(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Every option the exchange needs; false when libcurl refuses one.
bool SetOptions(CURL* easy, const std::string& url, const std::string& requestBody,
                curl_slist* headers, curl_slist* connectTo, const HttpsPostOptions& options,
                Transfer& transfer) {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    if (curl_easy_setopt(easy, option, value) != CURLE_OK) ok = false;
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_QUICK_EXIT, 1L);  // cleanup never waits for a hanging name lookup
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_USERAGENT, options.userAgent.c_str());
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_POST, 1L);
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody.size()));
  set(CURLOPT_POSTFIELDS, requestBody.data());
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.overallTimeoutMs));
  set(CURLOPT_WRITEFUNCTION, &WriteBody);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_HEADERFUNCTION, &CountHeader);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &TrackProgress);
  set(CURLOPT_XFERINFODATA, &transfer);
  set(CURLOPT_PREREQFUNCTION, &MarkConnected);
  set(CURLOPT_PREREQDATA, &transfer);
  if (connectTo) {
    set(CURLOPT_CONNECT_TO, connectTo);
    set(CURLOPT_PROXY, "");  // a mapped (test) connection never leaves for a proxy
  }
  if (!options.testCAFile.empty()) set(CURLOPT_CAINFO, options.testCAFile.c_str());
  return ok;
}

long ResponseCode(CURL* easy) {
  long code = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
  return code;
}

}  // namespace

HttpsResponse HttpsPost(const std::string& url, const std::string& requestBody,
                        const HttpsPostOptions& options) {
  HttpsResponse reply;
  try {
    if (!CurlReady()) {
      reply.error = "initialisation of the secure connection failed";
      return reply;
    }
    std::unique_ptr<curl_slist, ListCleanup> headers;
    for (const std::string& line : options.headers) {
      curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
      if (!grown) {
        reply.error = "initialisation of the request failed";
        return reply;
      }
      (void)headers.release();
      headers.reset(grown);
    }
    std::unique_ptr<curl_slist, ListCleanup> connectTo;
    if (!options.testConnectTo.empty()) {
      connectTo.reset(curl_slist_append(nullptr, options.testConnectTo.c_str()));
      if (!connectTo) {
        reply.error = "initialisation of the request failed";
        return reply;
      }
    }

    Transfer transfer;
    transfer.maxBody = options.maxBodyBytes;
    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!easy || !multi) {
      reply.error = "initialisation of the secure connection failed";
      return reply;
    }
    if (!SetOptions(easy.get(), url, requestBody, headers.get(), connectTo.get(), options,
                    transfer)) {
      reply.error = "creation of the request failed";
      return reply;
    }
    if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
      reply.error = "creation of the request failed";
      return reply;
    }
    // The handle leaves the multi handle before either is cleaned up, on every path.
    struct Remove {
      CURLM* multi;
      CURL* easy;
      ~Remove() { curl_multi_remove_handle(multi, easy); }
    } remove{multi.get(), easy.get()};

    // Our own loop (not curl_easy_perform, whose waits last up to a second) so that the
    // abort flag, the idle rule and the deadline are looked at every 50 ms.
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(options.overallTimeoutMs);
    Clock::time_point lastMove = start;
    std::size_t lastMoved = 0;
    bool wasConnected = false;
    const char* stopped = nullptr;
    bool done = false;
    CURLcode result = CURLE_OK;
    while (true) {
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        stopped = "the transfer failed";
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
          result = message->data.result;
          done = true;
        }
      }
      if (done || running == 0) break;
      const Clock::time_point now = Clock::now();
      const std::size_t moved =
          static_cast<std::size_t>(transfer.progressBytes) + transfer.headerBytes;
      if (moved != lastMoved || (transfer.connected && !wasConnected)) {
        lastMoved = moved;
        lastMove = now;
        wasConnected = transfer.connected;
      }
      if (options.abort && options.abort->load(std::memory_order_acquire)) {
        stopped = "aborted";
        break;
      }
      if (now >= deadline) {
        stopped = "the exchange took too long";
        break;
      }
      // Before the connection is up, libcurl's connect time-out rules.
      if (transfer.connected &&
          now - lastMove >= std::chrono::milliseconds(options.idleTimeoutMs)) {
        stopped = "the server stalled";
        break;
      }
      if (curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr) != CURLM_OK) {
        stopped = "the transfer failed";
        break;
      }
    }

    reply.status = static_cast<int>(ResponseCode(easy.get()));
    if (stopped || !done) {
      reply.error = std::string(reply.status == 0 ? "server unreachable: " : "read failure: ") +
                    (stopped ? stopped : "the transfer failed");
      return reply;
    }
    if (result == CURLE_OK) {
      if (reply.status == 0) {
        reply.error = "unreadable response";
        return reply;
      }
      reply.complete = true;
      reply.body = std::move(transfer.body);
      return reply;
    }
    if (result == CURLE_WRITE_ERROR && transfer.tooLarge) {
      reply.error = "response too large";
      reply.body = std::move(transfer.body);  // what was read before the cap
      return reply;
    }
    reply.error = std::string(reply.status == 0 ? "server unreachable: " : "read failure: ") +
                  curl_easy_strerror(result);
    return reply;
  } catch (...) {
    reply = HttpsResponse{};
    reply.error = "initialisation failed: out of memory";
    return reply;
  }
}

}  // namespace kit
