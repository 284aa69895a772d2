#pragma once
// The hand-off of engine rebuilds between the three threads that touch them:
//   editor thread  -> Post():      at most one posted job; a newer post deletes the older one
//   worker thread  -> TakePosted() then Publish(): a job counted before a newer request (or
//                     before Invalidate/Quit) is stale and deleted, never published
//   audio thread   -> TakePending(), then Retire() of the job it replaced: an exchange and
//                     a ring slot, no lock, no allocation, no deletion
//   editor thread  -> FreeRetired(): deletes what the audio thread handed back.
// `Job` needs a public `std::uint64_t sequence`.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "plugin/retired_job_ring.h"

namespace vorlex {

template <typename Job>
class JobHandOff {
 public:
  JobHandOff() = default;
  JobHandOff(const JobHandOff&) = delete;
  JobHandOff& operator=(const JobHandOff&) = delete;
  ~JobHandOff() {
    delete postedJob;
    delete pendingJob.exchange(nullptr);
  }

  // Editor thread: the sequence number of a new job (the counter's new value).
  std::uint64_t CountJob() { return jobSequence.fetch_add(1, std::memory_order_acq_rel) + 1; }

  // Editor thread: posts a job and wakes the worker; an unconsumed older post is deleted.
  void Post(Job* job) {
    Job* older = nullptr;
    {
      std::lock_guard<std::mutex> lock(jobMutex);
      older = postedJob;
      postedJob = job;
    }
    jobCondition.notify_one();
    delete older;
  }

  // Worker thread: waits for a posted job; null once Quit() was called.
  Job* TakePosted() {
    std::unique_lock<std::mutex> lock(jobMutex);
    jobCondition.wait(lock, [this] { return workerQuit || postedJob != nullptr; });
    if (workerQuit) return nullptr;
    Job* job = postedJob;
    postedJob = nullptr;
    return job;
  }

  // Worker thread: publishes a prepared job unless a newer request made it stale (then it is
  // deleted and false returned). A published job that the audio thread has not installed
  // yet is displaced: `absorb(job, displaced)` may move what `job` still needs out of it
  // before it is deleted. Checking and publishing under the job lock closes the window in
  // which Invalidate() could run between the two.
  template <typename Absorb>
  bool Publish(Job* job, Absorb&& absorb) {
    Job* displaced = nullptr;
    {
      std::lock_guard<std::mutex> lock(jobMutex);
      if (job->sequence != jobSequence.load(std::memory_order_acquire)) {
        displaced = job;
        job = nullptr;
      } else {
        displaced = pendingJob.exchange(nullptr, std::memory_order_acq_rel);
        if (displaced) absorb(*job, *displaced);
        Job* unexpected = pendingJob.exchange(job, std::memory_order_acq_rel);
        delete unexpected;  // only this thread publishes, so normally null
      }
    }
    delete displaced;
    return job != nullptr;
  }
  bool Publish(Job* job) {
    return Publish(job, [](Job&, Job&) {});
  }

  // Audio thread: the published job, or null when there is none or the retired ring is full
  // (then the job waits for a later block).
  Job* TakePending() {
    if (!ring.HasRoom()) return nullptr;
    if (pendingJob.load(std::memory_order_relaxed) == nullptr) return nullptr;
    return pendingJob.exchange(nullptr, std::memory_order_acq_rel);
  }

  // Audio thread, right after TakePending() returned a job: hands the replaced job back.
  void Retire(Job* replaced) { ring.Push(replaced); }

  // One thread at a time (the caller serialises): deletes every retired job.
  void FreeRetired() { ring.FreeAll(); }

  // While the audio thread is stopped: every job counted so far becomes stale and the
  // published one, if any, is deleted. Returns true when a job was dropped.
  bool Invalidate() {
    Job* dropped = nullptr;
    {
      std::lock_guard<std::mutex> lock(jobMutex);
      jobSequence.fetch_add(1, std::memory_order_acq_rel);
      dropped = pendingJob.exchange(nullptr, std::memory_order_acq_rel);
    }
    const bool any = dropped != nullptr;
    delete dropped;
    return any;
  }

  // Destruction: the worker returns from TakePosted(), a job it still prepares is stale.
  void Quit() {
    Job* posted = nullptr;
    {
      std::lock_guard<std::mutex> lock(jobMutex);
      workerQuit = true;
      jobSequence.fetch_add(1, std::memory_order_acq_rel);
      posted = postedJob;
      postedJob = nullptr;
    }
    jobCondition.notify_all();
    delete posted;
  }

  // After the worker has been joined: deletes the published job.
  void DeletePending() { delete pendingJob.exchange(nullptr, std::memory_order_acq_rel); }

  std::uint64_t Sequence() const { return jobSequence.load(std::memory_order_acquire); }
  std::uint64_t RetiredWaiting() const { return ring.Waiting(); }
  bool HasPending() const { return pendingJob.load(std::memory_order_acquire) != nullptr; }

 private:
  std::mutex jobMutex;
  std::condition_variable jobCondition;
  Job* postedJob = nullptr;  // guarded by jobMutex
  bool workerQuit = false;   // guarded by jobMutex
  std::atomic<std::uint64_t> jobSequence{0};
  std::atomic<Job*> pendingJob{nullptr};
  RetiredJobRing<Job> ring;
};

}  // namespace vorlex
