#pragma once
// The update check: once per loaded module, a thread of its own posts the own version and a
// short system description to the update service, and publishes whether the service's latest
// release is newer. Every failure means "no update". With no service host configured nothing
// is sent anywhere and the check finishes at once with no update.
//
// The thread is joined by a module exit hook (kit/core/module_lifetime.h), which first sets an
// abort flag, so unloading waits at most about 50 ms for a running exchange; the join never
// runs on the check thread itself.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "settings/https_json_client.h"

namespace vorlex {

inline constexpr const char* PlatformName = "Linux";
inline constexpr const char* PlatformSuffix = "-Linux";
inline constexpr const char* kVersionCheckEndpoint = "version_check";
inline constexpr std::size_t kSystemDescriptionMaxBytes = 255;
inline constexpr std::size_t kReleaseIdMaxBytes = 64;

// Process-wide (one per loaded module); tests make their own.
struct UpdateCheckRecord {
  UpdateCheckRecord() = default;
  // Aborts and joins a thread still running (a program that never ran the exit hooks).
  ~UpdateCheckRecord();
  UpdateCheckRecord(const UpdateCheckRecord&) = delete;
  UpdateCheckRecord& operator=(const UpdateCheckRecord&) = delete;

  // Guards latestVersion, lastUpdateNoticeDate and updateAvailable.
  std::mutex updateMutex;
  std::string latestVersion;         // the release id as received when newer, else empty
  std::string lastUpdateNoticeDate;  // "%Y-%m-%d" of the last notice evaluation, or empty
  bool updateAvailable = false;
  std::atomic<bool> checkFinished{false};  // release after publishing, acquire to read
  std::atomic<bool> noticeEvaluated{false};
  std::atomic<bool> checkLaunched{false};
  std::atomic<bool> abortRequested{false};  // set at unload: the exchange ends early

  std::mutex threadMutex;  // guards checkThread
  std::thread checkThread;
};

// The module's record: never destroyed; its thread is joined by the exit hook or, when no
// one ran the hooks, at process exit.
UpdateCheckRecord& TheUpdateCheckRecord();

// One exchange with the service: (endpoint, JSON body) -> reply.
using HttpsJsonPost = std::function<HttpsJsonReply(const std::string&, const std::string&)>;

struct UpdateCheckSettings {
  std::string currentVersion;     // the own version, "1.0.11"
  HttpsJsonClientOptions client;  // host empty: no check at all
};

// Starts the check unless one was started already in this module (compare-and-swap on
// checkLaunched). A thread that cannot start is retried by the next call. With an empty host
// the record is published at once (no update) and no thread starts. The process's record
// also gets its module exit hook here. Any thread; returns whether this call started it.
bool StartUpdateCheckOnce(const std::string& installationId, const UpdateCheckSettings& settings);
bool StartUpdateCheckOnce(UpdateCheckRecord& record, const std::string& installationId,
                          const UpdateCheckSettings& settings);

// Sets the abort flag and joins the check thread, unless called on that thread. Idempotent.
void JoinUpdateCheckThread();
void JoinUpdateCheckThread(UpdateCheckRecord& record);

// The body of the check thread: one request, then the result published and checkFinished set.
void RunUpdateCheck(UpdateCheckRecord& record, const std::string& installationId,
                    const std::string& currentVersion, const HttpsJsonPost& post);

// The request's compact JSON text (keys in byte order, raw UTF-8; invalid UTF-8 is replaced).
std::string MakeVersionCheckRequest(const std::string& installationId,
                                    const std::string& currentVersion, const std::string& platform,
                                    const std::string& systemDescription);
// One request and its validation: true with releaseId set when the reply is status 200 with a
// JSON object whose "release_id" is a string of 1 to 64 bytes. Never throws.
bool RequestLatestRelease(std::string& releaseId, const std::string& installationId,
                          const std::string& currentVersion, const std::string& platform,
                          const HttpsJsonPost& post);
// The release id without a trailing PlatformSuffix (by the suffix's own length) when it is
// longer than the suffix.
std::string_view StripPlatformSuffix(std::string_view releaseId);

// The operating-system text: PRETTY_NAME of /etc/os-release (else /usr/lib/os-release), else
// NAME and VERSION_ID, cleaned by CleanSystemDescription.
std::string BuildSystemDescription();
// The same from an os-release file's text (empty: no file).
std::string SystemDescriptionFromOSRelease(std::string_view osReleaseText);
// Control bytes removed, blanks trimmed, PlatformName when empty, valid UTF-8, and at most 255
// bytes with a character at the cut dropped whole.
std::string CleanSystemDescription(std::string_view text);

// "1.0.11", "2.0.0-rc1": 1 to 4 dot-separated decimal parts each <= 4294967295, then an
// optional "-" and a non-empty pre-release text.
bool ParseVersion(std::string_view text, std::vector<std::uint32_t>& numbers,
                  std::string& preRelease);
// Natural order, digit runs by value, other characters without regard to ASCII case.
int ComparePreRelease(std::string_view a, std::string_view b);
bool IsNewerVersion(std::string_view candidate, std::string_view current);

}  // namespace vorlex
