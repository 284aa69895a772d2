/*
 * Asks the update service for its latest release on a background thread and leaves the answer in
 * an UpdateCheckRecord for other threads. A start claims the record through checkLaunched; the
 * thread then builds the request, posts it, validates the reply, compares versions and publishes
 * the result. checkFinished is set after the result fields, so a reader tests it first and then
 * takes updateMutex to read them. threadMutex guards just the thread handle, and no function here
 * holds both mutexes. The thread works on the record by reference, so it must be joined before the
 * record goes away.
 */
#include "settings/update_check.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json_nesting.h"
#include "common/utf8.h"
#include "kit/core/module_lifetime.h"
#include "kit/core/paths.h"

namespace vorlex {

namespace {

// Plain comparisons also hold for negative char values, for which std::isdigit is undefined.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// ASCII only: the locale's tolower is undefined for bytes above 127.
char LowerASCII(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Copying the id can throw, and then checkFinished is still unset; RunUpdateCheck relies on that
// to publish again without an id.
void Publish(UpdateCheckRecord& record, bool available, const std::string& releaseId) {
  {
    std::lock_guard<std::mutex> lock(record.updateMutex);
    record.updateAvailable = available;
    record.latestVersion = available ? releaseId : std::string();
  }
  // Stored last with release order: a thread that reads true with acquire also sees the two fields
  // written above.
  record.checkFinished.store(true, std::memory_order_release);
}

std::string OSReleaseValue(std::string_view text, std::string_view key) {
  std::string found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // On a last line without a newline, end is npos and substr takes all that is left.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The '=' must directly follow the key, and the key must start the line, so "NAME" matches
    // neither "PRETTY_NAME=" nor a longer key that begins with NAME. The size test keeps the index
    // in range.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      found = kit::UnquoteShellValue(line.substr(key.size() + 1));  // the last assignment counts
    }
  }
  return found;
}

// A file that cannot be opened gives the same empty text as an empty one, which is what sends
// BuildSystemDescription on to its second path.
std::string ReadTextFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str().substr(0, 64 * 1024);
}

}  // namespace

UpdateCheckRecord::~UpdateCheckRecord() {
  // Destroying a std::thread that is still joinable terminates the process, and the running check
  // uses the members about to go.
  JoinUpdateCheckThread(*this);
}

UpdateCheckRecord& TheUpdateCheckRecord() {
  // Never destroyed, so that the exit hook can still reach it when a host runs ModuleExit
  // from its own static destructors; the thread is still joined at process exit when no
  // one ran the hooks.
  static auto* record = new UpdateCheckRecord;
  struct JoinAtExit {
    // Harmless after the exit hook has run: the handle was swapped out then, so the second join
    // finds nothing to wait for.
    ~JoinAtExit() { JoinUpdateCheckThread(*record); }
  };
  static JoinAtExit joinAtExit;
  return *record;
}

bool StartUpdateCheckOnce(UpdateCheckRecord& record, const std::string& installationId,
                          const UpdateCheckSettings& settings) {
  bool expected = false;
  // Of several callers at once exactly one changes false to true; the others return without
  // waiting for the result.
  if (!record.checkLaunched.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
    return false;
  }
  if (settings.client.host.empty()) {
    Publish(record, false, {});
    return true;
  }
  try {
    HttpsJsonClientOptions options = settings.client;
    // Replaces an abort flag the caller may have set, so that JoinUpdateCheckThread can end this
    // exchange.
    options.abort = &record.abortRequested;
    // Held until the handle is stored, so a concurrent join sees either no thread or the complete
    // handle.
    std::lock_guard<std::mutex> lock(record.threadMutex);
    // The id, version and options are copied into the thread, since the caller's arguments may be
    // gone while it runs; only the record is shared.
    record.checkThread =
        std::thread([&record, id = installationId, version = settings.currentVersion, options] {
          RunUpdateCheck(record, id, version,
                         [&options](const std::string& endpoint, const std::string& body) {
                           return HttpsJsonClient(endpoint, body, options);
                         });
        });
    return true;
  } catch (...) {
    // The next instance tries again.
    record.checkLaunched.store(false, std::memory_order_release);
    return false;
  }
}

bool StartUpdateCheckOnce(const std::string& installationId, const UpdateCheckSettings& settings) {
  static std::once_flag hookAdded;
  // The hook is added before the thread starts and once per module, however many instances call
  // this.
  std::call_once(hookAdded, [] {
    kit::AddModuleExitHook([] { JoinUpdateCheckThread(TheUpdateCheckRecord()); });
  });
  return StartUpdateCheckOnce(TheUpdateCheckRecord(), installationId, settings);
}

void JoinUpdateCheckThread(UpdateCheckRecord& record) {
  // Set before the join; otherwise the join could wait until the exchange ran into its own
  // time-outs.
  record.abortRequested.store(true, std::memory_order_release);
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(record.threadMutex);
    // Taking the handle out under the lock lets one caller own the join, which itself runs
    // unlocked. A second caller gets an empty handle and returns at once, even if the first is
    // still waiting.
    thread.swap(record.checkThread);
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // a thread cannot wait for itself; it is about to end anyway
  } else {
    thread.join();
  }
}

void JoinUpdateCheckThread() {
  JoinUpdateCheckThread(TheUpdateCheckRecord());
}

void RunUpdateCheck(UpdateCheckRecord& record, const std::string& installationId,
                    const std::string& currentVersion, const HttpsJsonPost& post) {
  bool available = false;
  std::string releaseId;
  try {
    if (RequestLatestRelease(releaseId, installationId, currentVersion, PlatformName, post)) {
      // The suffix has to go before comparing, or it would be read as pre-release text. Against
      // "1.0.12-rc1", "1.0.12-Linux" would compare "Linux" with "rc1" and lose, while "1.0.12"
      // wins as the final release. The published id keeps its suffix.
      available = IsNewerVersion(StripPlatformSuffix(releaseId), currentVersion);
    }
  } catch (...) {
    available = false;
  }
  try {
    // An exception leaving the thread's function would end the process, so a failed copy of the id
    // falls back to "no update" and checkFinished still gets set.
    Publish(record, available, releaseId);
  } catch (...) {
    Publish(record, false, {});
  }
}

std::string MakeVersionCheckRequest(const std::string& installationId,
                                    const std::string& currentVersion, const std::string& platform,
                                    const std::string& systemDescription) {
  nlohmann::json request = nlohmann::json::object();
  // Each text is repaired first because dump throws on invalid UTF-8.
  request["current_version"] = common::MakeValidUtf8(currentVersion);
  request["installation_id"] = common::MakeValidUtf8(installationId);
  request["platform"] = common::MakeValidUtf8(platform);
  request["system_description"] = common::MakeValidUtf8(systemDescription);
  return request.dump();
}

bool RequestLatestRelease(std::string& releaseId, const std::string& installationId,
                          const std::string& currentVersion, const std::string& platform,
                          const HttpsJsonPost& post) {
  try {
    const std::string body =
        MakeVersionCheckRequest(installationId, currentVersion, platform, BuildSystemDescription());
    const HttpsJsonReply reply = post(kVersionCheckEndpoint, body);
    // ok alone is not enough: a complete reply with status 404 has it set too.
    if (!reply.ok || reply.httpStatus != 200) return false;
    if (!common::JsonTextNestingWithin(reply.body)) return false;
    const nlohmann::json root = nlohmann::json::parse(reply.body);
    if (!root.is_object()) return false;
    const auto id = root.find("release_id");
    if (id == root.end() || !id->is_string()) return false;
    // Assigned before the length check, so after a false return releaseId may hold a refused text.
    // Use it only on true; RunUpdateCheck publishes such a text as unavailable, which drops it.
    releaseId = id->get<std::string>();
    return !releaseId.empty() && releaseId.size() <= kReleaseIdMaxBytes;
  } catch (...) {
    return false;
  }
}

// The result is a view into the caller's text and lives no longer than that. The match is
// case-sensitive, and a text that is just "-Linux" stays whole.
std::string_view StripPlatformSuffix(std::string_view releaseId) {
  const std::string_view suffix = PlatformSuffix;
  if (releaseId.size() > suffix.size() &&
      releaseId.substr(releaseId.size() - suffix.size()) == suffix) {
    releaseId.remove_suffix(suffix.size());
  }
  return releaseId;
}

std::string SystemDescriptionFromOSRelease(std::string_view osReleaseText) {
  std::string text = OSReleaseValue(osReleaseText, "PRETTY_NAME");
  if (text.empty()) {
    const std::string name = OSReleaseValue(osReleaseText, "NAME");
    const std::string version = OSReleaseValue(osReleaseText, "VERSION_ID");
    // The blank goes in only between two non-empty parts, so a lone NAME or VERSION_ID stands by
    // itself.
    text = name.empty() || version.empty() ? name + version : name + " " + version;
  }
  return CleanSystemDescription(text);
}

std::string BuildSystemDescription() {
  std::string text = ReadTextFile("/etc/os-release");
  if (text.empty()) text = ReadTextFile("/usr/lib/os-release");
  return SystemDescriptionFromOSRelease(text);
}

std::string CleanSystemDescription(std::string_view text) {
  std::string os;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes are dropped, not replaced, so "a", tab, "b" becomes "ab". Bytes from 128 up
    // stay because they may belong to UTF-8 characters.
    if (byte >= 32 && byte != 127) os.push_back(c);
  }
  const std::size_t first = os.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return PlatformName;
  os = os.substr(first, os.find_last_not_of(" \t\r\n") - first + 1);
  // Repaired before the length is measured, since U+FFFD takes three bytes and can make the text
  // longer.
  os = common::MakeValidUtf8(os);
  if (os.size() > kSystemDescriptionMaxBytes) {
    // The character at the cut goes whole, even when it happened to be complete.
    os.resize(kSystemDescriptionMaxBytes);
    while (!os.empty() && (static_cast<unsigned char>(os.back()) & 0xC0) == 0x80) os.pop_back();
    // The loop above removed the continuation bytes; this removes their lead byte. In a longer
    // text with 253 ASCII bytes followed by a two-byte character, the cut at 255 keeps that
    // character whole, yet both its bytes go and 253 remain.
    if (!os.empty() && static_cast<unsigned char>(os.back()) >= 0xC0) os.pop_back();
  }
  return os;
}

// Both outputs are cleared first but may be partly filled after a false return, so use them only
// on true.
bool ParseVersion(std::string_view text, std::vector<std::uint32_t>& numbers,
                  std::string& preRelease) {
  numbers.clear();
  preRelease.clear();
  std::string_view core = text;
  // The first dash splits the text, so "2.0.0-rc-1" has the pre-release "rc-1".
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    core = text.substr(0, dash);
    if (dash + 1 == text.size()) return false;
    preRelease = std::string(text.substr(dash + 1));
  }
  if (core.empty()) return false;
  std::size_t i = 0;
  while (true) {
    // Tested before a part is read, so a fifth part is refused.
    if (numbers.size() == 4) return false;
    const std::size_t start = i;
    std::uint64_t value = 0;
    while (i < core.size() && IsDigit(core[i])) {
      value = value * 10 + static_cast<std::uint64_t>(core[i] - '0');
      // Checked after each digit, so the 64-bit value stays far from overflowing, however long the
      // part is.
      if (value > 4294967295ULL) return false;
      ++i;
    }
    if (i == start) return false;  // empty part or another character
    numbers.push_back(static_cast<std::uint32_t>(value));
    if (i == core.size()) return true;
    if (core[i] != '.') return false;
    ++i;
    if (i == core.size()) return false;  // trailing '.'
  }
}

int ComparePreRelease(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    // A text that ends first sorts lower: "rc" comes before "rc1".
    if (i == a.size()) return j == b.size() ? 0 : -1;
    if (j == b.size()) return 1;
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t endA = i;
      while (endA < a.size() && IsDigit(a[endA])) ++endA;
      std::size_t endB = j;
      while (endB < b.size() && IsDigit(b[endB])) ++endB;
      std::string_view runA = a.substr(i, endA - i);
      std::string_view runB = b.substr(j, endB - j);
      while (!runA.empty() && runA.front() == '0') runA.remove_prefix(1);
      while (!runB.empty() && runB.front() == '0') runB.remove_prefix(1);
      // Without leading zeros the longer run is the larger number: "rc2" sorts before "rc10"
      // because 1 digit is fewer than 2. Nothing is converted, so runs of any length work, and
      // "007" equals "7".
      if (runA.size() != runB.size()) return runA.size() > runB.size() ? 1 : -1;
      // The lengths are equal here, so comparing as text gives the numeric order.
      const int order = runA.compare(runB);
      if (order != 0) return order > 0 ? 1 : -1;
      i = endA;
      j = endB;
      continue;
    }
    const auto ca = static_cast<unsigned char>(LowerASCII(a[i]));
    const auto cb = static_cast<unsigned char>(LowerASCII(b[j]));
    if (ca != cb) return ca > cb ? 1 : -1;
    ++i;
    ++j;
  }
}

bool IsNewerVersion(std::string_view candidate, std::string_view current) {
  std::vector<std::uint32_t> a;
  std::vector<std::uint32_t> b;
  std::string preA;
  std::string preB;
  // If either text is not a version the answer is no, so an odd release id cannot raise a notice.
  if (!ParseVersion(candidate, a, preA) || !ParseVersion(current, b, preB)) return false;
  const std::size_t n = std::max(a.size(), b.size());
  // Missing parts count as 0, so "1.2" equals "1.2.0", and the loop below can index both lists.
  a.resize(n, 0);
  b.resize(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    if (a[k] != b[k]) return a[k] > b[k];
  }
  if (preA == preB) return false;
  // With equal numbers a final release beats its pre-releases: "2.0.0" is newer than "2.0.0-rc1",
  // and the next line rejects the reverse.
  if (preA.empty()) return true;
  if (preB.empty()) return false;
  return ComparePreRelease(preA, preB) > 0;
}

}  // namespace vorlex
