#pragma once
// The fixed ring by which the audio thread hands replaced jobs back for freeing: the audio
// thread writes a slot and then advances the write count (release); the freeing thread reads
// the count (acquire), deletes the slots below it and advances the read count (release),
// which the audio thread reads (acquire) before it writes a slot again. The audio thread
// never deletes and never waits; when every slot is in use it simply does not retire.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vorlex {

template <typename Job, std::size_t kSlots = 32>
class RetiredJobRing {
 public:
  static constexpr std::size_t kSlotCount = kSlots;

  RetiredJobRing() = default;
  RetiredJobRing(const RetiredJobRing&) = delete;
  RetiredJobRing& operator=(const RetiredJobRing&) = delete;
  ~RetiredJobRing() { FreeAll(); }

  // Audio thread: room for one more retired job.
  bool HasRoom() const {
    const std::uint64_t w = retiredWriteCount.load(std::memory_order_relaxed);
    const std::uint64_t r = retiredReadCount.load(std::memory_order_acquire);
    return w - r < kSlots;
  }

  // Audio thread, only after HasRoom() said yes. A null job is ignored.
  void Push(Job* job) {
    if (!job) return;
    const std::uint64_t w = retiredWriteCount.load(std::memory_order_relaxed);
    retiredJobs[w % kSlots] = job;
    retiredWriteCount.store(w + 1, std::memory_order_release);
  }

  // The one freeing thread at a time (the caller serialises): deletes every retired job.
  void FreeAll() {
    const std::uint64_t w = retiredWriteCount.load(std::memory_order_acquire);
    std::uint64_t r = retiredReadCount.load(std::memory_order_relaxed);
    for (; r < w; ++r) {
      Job*& slot = retiredJobs[r % kSlots];
      delete slot;
      slot = nullptr;
    }
    retiredReadCount.store(w, std::memory_order_release);
  }

  std::uint64_t Waiting() const {
    return retiredWriteCount.load(std::memory_order_acquire) -
           retiredReadCount.load(std::memory_order_acquire);
  }

 private:
  std::array<Job*, kSlots> retiredJobs{};
  std::atomic<std::uint64_t> retiredWriteCount{0};
  std::atomic<std::uint64_t> retiredReadCount{0};
};

}  // namespace vorlex
