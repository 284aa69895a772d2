/*
 * Turns an AppSettings into INI text and back, and reads and replaces the file that holds it.
 * ReadAppSettings loads a bounded amount of text and passes it to ParseAppSettings, which starts
 * from the defaults and overwrites just the fields whose lines make sense. WriteAppSettings takes
 * its text from FormatAppSettings, puts it in a temporary file and renames that over the target.
 * The parser and the formatter must agree on section names, keys and the form of the channel pair,
 * or a saved value falls back to its default on the next start.
 */
#include "kit/app/app_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "kit/core/paths.h"

namespace kit {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;  // a settings file is a few hundred bytes

// '\r' counts as blank, so a file with Windows line ends parses the same way. Text of nothing but
// blanks gives an empty string.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool ParseInt(const std::string& text, int low, int high, int& out) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be one number: "48000" passes, while "48000 Hz", an empty value and one
  // too large for int fail. out is written on success alone, which is how a bad line leaves the
  // default in place.
  if (ec != std::errc() || ptr != end || value < low || value > high) return false;
  out = value;
  return true;
}

// "3-4" (or "3" alone): the pair's first channel.
bool ParseChannelPair(const std::string& text, int& first) {
  // "3-4" gives from 3 and to 4, so first is 3; "3-5" is refused because the two must be
  // neighbours. Without a dash, substr takes the whole text. The second limit is one higher so
  // that the last allowed first channel can still have a partner.
  const auto dash = text.find('-');
  int from = 0, to = 0;
  if (!ParseInt(Trim(text.substr(0, dash)), 1, kMaxDeviceChannel, from)) return false;
  if (dash != std::string::npos &&
      (!ParseInt(Trim(text.substr(dash + 1)), 1, kMaxDeviceChannel + 1, to) || to != from + 1))
    return false;
  first = from;
  return true;
}

// Names are kept as one line of text: control characters would break the file's lines.
bool IsCleanName(const std::string& value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// What is written stays on its line: control characters become blanks.
std::string OneLine(std::string value) {
  for (char& c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return Trim(value);
}

}  // namespace

std::string AppSettingsPath() {
  const std::string config = ConfigFolder();
  if (config.empty()) return {};
  return (std::filesystem::path(config) / "Vorlex" / "settings.ini").string();
}

AppSettings ParseAppSettings(const std::string& text) {
  AppSettings s;
  std::string section;
  std::istringstream lines(text);
  std::string raw;
  while (std::getline(lines, raw)) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      // Blanks inside the brackets are dropped, so "[ audio ]" works. A header without its closing
      // bracket clears the section, and the keys below it are skipped rather than counted to the
      // section before.
      section = line.back() == ']' ? Trim(line.substr(1, line.size() - 2)) : std::string();
      continue;
    }
    // The first '=' splits the line, so a device name may hold more of them: "input = A=B" gives
    // the value "A=B".
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (!IsCleanName(value)) continue;
    if (section == "audio") {
      if (key == "api") {
        s.audioApi = value;
      } else if (key == "input_device") {
        s.inputDevice = value;
      } else if (key == "output_device") {
        s.outputDevice = value;
      } else if (key == "input_channel") {
        // The results of these parsers are ignored on purpose: on failure the field keeps the
        // value it had.
        ParseInt(value, 1, kMaxDeviceChannel, s.inputChannel);
      } else if (key == "output_channels") {
        ParseChannelPair(value, s.outputChannel);
      } else if (key == "sample_rate") {
        ParseInt(value, kMinSampleRate, kMaxSampleRate, s.sampleRate);
      } else if (key == "buffer_size") {
        ParseInt(value, kMinBufferSize, kMaxBufferSize, s.bufferSize);
      }
    } else if (section == "midi") {
      if (key == "input") {
        s.midiInput = value;
      } else if (key == "output") {
        s.midiOutput = value;
      }
    }
  }
  return s;
}

// Writes every field, defaults included, so the user sees all the keys. An empty name becomes "api
// = " with nothing after it, which parses back as empty.
std::string FormatAppSettings(const AppSettings& s) {
  std::string out;
  out += "# Vorlex audio and MIDI settings. Empty values use the system's defaults.\n";
  out += "[audio]\n";
  out += "api = " + OneLine(s.audioApi) + "\n";
  out += "input_device = " + OneLine(s.inputDevice) + "\n";
  out += "output_device = " + OneLine(s.outputDevice) + "\n";
  out += "input_channel = " + std::to_string(s.inputChannel) + "\n";
  // Written as the pair: outputChannel 3 gives "3-4", the form ParseChannelPair takes.
  out += "output_channels = " + std::to_string(s.outputChannel) + "-" +
         std::to_string(s.outputChannel + 1) + "\n";
  out += "sample_rate = " + std::to_string(s.sampleRate) + "\n";
  out += "buffer_size = " + std::to_string(s.bufferSize) + "\n";
  out += "[midi]\n";
  out += "input = " + OneLine(s.midiInput) + "\n";
  out += "output = " + OneLine(s.midiOutput) + "\n";
  return out;
}

bool ReadAppSettings(const std::string& path, AppSettings& out) {
  // Reset first, so each early return leaves the defaults in out.
  out = AppSettings();
  std::error_code ec;  // only regular files: opening a FIFO would wait for a writer
  if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(path), ec)) {
    return false;
  }
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  if (!file) return false;
  std::string text(kMaxFileBytes, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the end and fail flags, which is the normal case here; bad
  // alone means a real read error. gcount then gives the true length, and text past kMaxFileBytes
  // is not looked at.
  if (file.bad()) return false;
  text.resize(static_cast<std::size_t>(file.gcount()));
  out = ParseAppSettings(text);
  return true;
}

// The steps must keep their order: write all, flush to disk, close, rename. Renaming sooner could
// put an unfinished file in place of the good one.
bool WriteAppSettings(const std::string& path, const AppSettings& settings, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  if (path.empty()) return fail("there is no configuration folder");
  std::filesystem::path target(path);
  std::error_code ec;
  // A settings file that is a link (kept with the user's other configuration) stays one:
  // the file it points to is replaced.
  if (std::filesystem::is_symlink(target, ec)) {
    // If the link cannot be resolved, target stays the path of the link itself.
    const auto real = std::filesystem::weakly_canonical(target, ec);
    if (!ec) target = real;
  }
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return fail("cannot create " + target.parent_path().string() + ": " + ec.message());

  const std::string real = target.string();
  // The temporary file lies in the target's own folder because rename works within one file
  // system. mkstemp fills in the X's and opens a new file, so two writers do not share one.
  std::string temp = real + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return fail("cannot write " + path + ": " + std::strerror(errno));
  struct stat old {};
  // mkstemp gives access to the owner alone, so without this an existing file would lose its mode.
  // A new file keeps the mkstemp mode.
  if (stat(real.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);  // keep its mode
  const std::string text = FormatAppSettings(settings);
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // A signal may interrupt the write before any byte is written; that is retried. A short write
    // is normal too, and the loop goes on from done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  const int savedErrno = errno;
  ok = ok && fsync(fd) == 0;
  // close stands on the left so that it runs even after an earlier failure; otherwise the
  // descriptor would leak.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), real.c_str()) != 0) {
    const std::string reason = std::strerror(ok ? errno : savedErrno);
    // Every failure after mkstemp ends here, so no temporary file is left beside the target.
    unlink(temp.c_str());
    return fail("cannot write " + path + ": " + reason);
  }
  return true;
}

}  // namespace kit
