#pragma once
// A reader of a user's file given a FIFO nobody writes to: a reader that opens it would wait
// in open() for a writer forever and freeze the thread it runs on (the editor's, the
// program's start-up).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace vorlex::test {

// Makes a FIFO at path and runs read() on a thread of its own; true when read() returned
// within a few seconds. Otherwise the FIFO is opened for writing and closed again, so the
// blocked open() returns, and the result is false.
template <class Read>
bool ReturnsOnAFifoWithoutWriter(const std::string& path, Read read) {
  if (::mkfifo(path.c_str(), 0600) != 0) return false;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    read();
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool returned = done;
  while (!done) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reader.join();
  return returned;
}

}  // namespace vorlex::test
