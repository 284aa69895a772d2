// Design files: reading with a size limit and saving through a temporary file that replaces
// the target only when it is complete.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>

#include "design/design_document.h"
#include "design/json_nesting.h"

namespace vorlex {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kCreateFailed = "Could not create design file";
constexpr const char* kWriteFailed = "Could not write design file";

bool WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// A name for a temporary file beside `target` that no other save picks at the same time.
fs::path TemporaryPathBeside(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::minstd_rand random{std::random_device{}()};
  const std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                           "-" + std::to_string(counter++) + "-" + std::to_string(random());
  return target.parent_path() / name;
}

// Replaces the file at `path` with `text`. The old content stays in place until the new one
// is complete on disk; then one rename swaps them.
bool ReplaceFileContent(const std::string& path, const std::string& text, std::string& error) {
  if (path.empty()) {
    error = kCreateFailed;
    return false;
  }
  fs::path target(path);
  // Saving through a link writes the file it points to and keeps the link.
  struct stat linkStatus {};
  if (::lstat(target.c_str(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)) {
    std::error_code ec;
    fs::path resolved = fs::canonical(target, ec);
    if (ec) {
      error = kCreateFailed;
      return false;
    }
    target = std::move(resolved);
  }
  struct stat status {};
  const bool exists = ::stat(target.c_str(), &status) == 0;
  // Only regular files: opening a FIFO for writing would block, a device is no design file.
  if (exists && (!S_ISREG(status.st_mode) || ::access(target.c_str(), W_OK) != 0)) {
    error = kCreateFailed;
    return false;
  }
  if (!exists && errno != ENOENT) {
    error = kCreateFailed;
    return false;
  }
  if (target.filename().empty()) {
    error = kCreateFailed;
    return false;
  }

  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = TemporaryPathBeside(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = kCreateFailed;
    return false;
  }
  bool ok = !exists || ::fchmod(fd, status.st_mode & 07777) == 0;
  ok = ok && WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    error = kWriteFailed;
    return false;
  }
  error.clear();
  return true;
}

}  // namespace

bool DesignTextFitsFile(std::uint64_t bytes, std::string& error) {
  if (bytes <= kMaxDesignFileBytes) return true;
  error = "Could not save Vorlex design: the file would be larger than 512 MiB";
  return false;
}

bool ReadDesignFile(const std::string& path, AmpDesign& out, std::string& error) {
  try {
    const fs::path file(path);
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    // Only regular files: opening a FIFO would block until someone writes to it.
    if (path.empty() || ec || !fs::is_regular_file(status)) {
      error = "Could not open design file";
      return false;
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (!ec && size > kMaxDesignFileBytes) {
      error = "Could not read Vorlex design: the file is larger than 512 MiB";
      return false;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream.is_open()) {
      error = "Could not open design file";
      return false;
    }
    if (!JsonStreamNestingWithin(stream)) {
      error = std::string("Could not read Vorlex design: ") + kJsonTooDeepMessage;
      return false;
    }
    json document;
    try {
      stream >> document;  // one value; whatever follows it is not examined
    } catch (const json::exception& e) {
      error = std::string("Could not read Vorlex design: ") + e.what();
      return false;
    } catch (const std::ios_base::failure& e) {
      error = std::string("Could not read Vorlex design: ") + e.what();
      return false;
    }
    return AmpDesignFromJson(document, out, error);
  } catch (const std::bad_alloc&) {
    error = "Could not read Vorlex design: not enough memory";
    return false;
  }
}

bool WriteDesignFile(const std::string& path, const AmpDesign& design, std::string& error) {
  std::string message;
  if (!design.Validate(message)) {
    error = std::move(message);
    return false;
  }
  std::string text;
  try {
    const json document = AmpDesignToJson(design);
    // What is saved must load again: a design the reader would refuse is refused here, with
    // the reader's message, before any file is touched.
    AmpDesign readBack;
    if (!AmpDesignFromJson(document, readBack, message)) {
      error = std::move(message);
      return false;
    }
    text = document.dump(2);
    text.push_back('\n');
    if (!DesignTextFitsFile(text.size(), error)) return false;
  } catch (const json::exception& e) {
    error = std::string("Could not serialize Vorlex design: ") + e.what();
    return false;
  } catch (const std::bad_alloc&) {
    error = "Could not serialize Vorlex design: not enough memory";
    return false;
  }
  try {
    return ReplaceFileContent(path, text, error);
  } catch (const std::bad_alloc&) {
    error = kWriteFailed;
    return false;
  }
}

}  // namespace vorlex
