/*
 * Exercises the hand-off that carries jobs from an editor through a worker to an audio thread and
 * back for deletion. A job is numbered and posted, taken and published by the worker, then taken
 * as pending and installed; the job it replaces is retired and freed later. The newest request
 * wins at each stage, and a superseded job is deleted by the hand-off. The tests track ownership
 * by counting live jobs.
 */
#include "plugin/job_hand_off.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vorlex {

namespace {

// Atomic because in the stress test jobs are created and destroyed on different threads.
std::atomic<int> liveJobs{0};

struct FakeJob {
  std::uint64_t sequence = 0;
  int payload = 0;  // stands for a prepared cabinet
  FakeJob() { ++liveJobs; }
  ~FakeJob() { --liveJobs; }
};

class JobHandOffTest : public testing::Test {
 protected:
  void SetUp() override { liveJobs = 0; }
  // The hand-off is a local of each test and is already destroyed here, so jobs still posted,
  // pending or retired at the end must have been freed by its destructor.
  void TearDown() override { EXPECT_EQ(liveJobs.load(), 0); }

  FakeJob* Count(JobHandOff<FakeJob>& h) {
    auto* job = new FakeJob;
    job->sequence = h.CountJob();
    return job;
  }
};

TEST_F(JobHandOffTest, RapidPostsCollapseToTheNewest) {
  JobHandOff<FakeJob> h;
  // The jobs are numbered 1 to 10, and each post deletes the one still waiting, so only number 10
  // is left.
  for (int i = 0; i < 10; ++i) h.Post(Count(h));
  EXPECT_EQ(liveJobs.load(), 1);
  FakeJob* job = h.TakePosted();
  EXPECT_EQ(job->sequence, 10u);
  EXPECT_TRUE(h.Publish(job));
  FakeJob* installed = h.TakePending();
  ASSERT_EQ(installed, job);
  // TakePending passes ownership to the caller, so the test must delete the job itself.
  delete installed;
}

TEST_F(JobHandOffTest, JobMadeStaleWhilePreparedIsDeletedNotPublished) {
  JobHandOff<FakeJob> h;
  h.Post(Count(h));
  FakeJob* preparing = h.TakePosted();
  h.Post(Count(h));                    // a newer request arrives meanwhile
  // Number 1 is behind the latest number, 2, so it is refused. Publish takes ownership either way,
  // and the pointer must not be used after a refusal.
  EXPECT_FALSE(h.Publish(preparing));  // deleted
  EXPECT_FALSE(h.HasPending());
  FakeJob* newer = h.TakePosted();
  EXPECT_TRUE(h.Publish(newer));
  EXPECT_EQ(liveJobs.load(), 1);
}

TEST_F(JobHandOffTest, NewerPublicationAbsorbsAndDeletesTheUninstalledOne) {
  JobHandOff<FakeJob> h;
  h.Post(Count(h));
  FakeJob* first = h.TakePosted();
  first->payload = 7;
  ASSERT_TRUE(h.Publish(first));
  h.Post(Count(h));
  FakeJob* second = h.TakePosted();  // payload 0: "reuse what the previous job carried"
  // The callback runs while both jobs are alive, before the displaced one is deleted. The swap
  // gives the new job payload 7 and leaves 0 to be deleted with the old one.
  ASSERT_TRUE(h.Publish(second, [](FakeJob& job, FakeJob& displaced) {
    if (job.payload == 0) std::swap(job.payload, displaced.payload);
  }));
  EXPECT_EQ(liveJobs.load(), 1);
  FakeJob* installed = h.TakePending();
  EXPECT_EQ(installed->payload, 7);
  delete installed;
}

TEST_F(JobHandOffTest, FullRingHoldsThePendingJobUntilDrained) {
  JobHandOff<FakeJob> h;
  FakeJob* current = nullptr;
  for (int i = 0; i < 33; ++i) {  // 32 replaced jobs fill the ring
    h.Post(Count(h));
    ASSERT_TRUE(h.Publish(h.TakePosted()));
    FakeJob* job = h.TakePending();
    ASSERT_NE(job, nullptr) << i;
    // The first pass retires null, which takes no slot, so 33 installs leave 32 retired jobs.
    h.Retire(current);
    current = job;
  }
  EXPECT_EQ(h.RetiredWaiting(), 32u);
  h.Post(Count(h));
  ASSERT_TRUE(h.Publish(h.TakePosted()));
  // Installing would need a free slot for the job being replaced. The pending job is kept, not
  // dropped, and comes out once the ring is drained.
  EXPECT_EQ(h.TakePending(), nullptr);  // waits
  h.FreeRetired();
  EXPECT_EQ(h.RetiredWaiting(), 0u);
  FakeJob* job = h.TakePending();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->sequence, h.Sequence());
  h.Retire(current);
  h.FreeRetired();
  delete job;
}

TEST_F(JobHandOffTest, InvalidateDropsThePublishedJobAndStalesThoseInFlight) {
  JobHandOff<FakeJob> h;
  h.Post(Count(h));
  ASSERT_TRUE(h.Publish(h.TakePosted()));
  h.Post(Count(h));
  FakeJob* inFlight = h.TakePosted();
  EXPECT_TRUE(h.Invalidate());
  EXPECT_FALSE(h.HasPending());
  // Refused although no newer job was posted: Invalidate alone makes jobs already taken by the
  // worker stale.
  EXPECT_FALSE(h.Publish(inFlight));
}

TEST_F(JobHandOffTest, QuitWakesTheWorkerAndDeletesThePostedJob) {
  JobHandOff<FakeJob> h;
  // Quit may come before or after the worker starts to wait, and TakePosted must return null in
  // both orders.
  std::thread worker([&h] { EXPECT_EQ(h.TakePosted(), nullptr); });
  h.Quit();
  worker.join();
  h.Post(Count(h));  // after quit a post is still owned and freed by the hand-off
}

// An editor thread posting, a worker preparing and publishing, an audio thread installing
// and retiring: the last posted job is the one installed in the end, and nothing leaks.
TEST_F(JobHandOffTest, ThreeThreadStressEndsWithTheLastPostInstalled) {
  auto h = std::make_unique<JobHandOff<FakeJob>>();
  std::atomic<bool> stopAudio{false};
  std::atomic<std::uint64_t> installedSequence{0};
  std::atomic<std::uint64_t> lastPosted{0};
  std::mutex freeMutex;  // stands for the rebuild mutex that serialises freeing
  std::atomic<FakeJob*> finalJob{nullptr};

  std::thread worker([&] {
    while (FakeJob* job = h->TakePosted()) {
      job->payload = static_cast<int>(job->sequence % 1000);
      // The result can be ignored: a job that became stale is deleted inside Publish.
      h->Publish(job);
    }
  });
  std::thread audio([&] {
    FakeJob* current = nullptr;
    while (!stopAudio.load()) {
      if (FakeJob* job = h->TakePending()) {
        // Numbers may skip, since posts collapse, but must never repeat or go back.
        EXPECT_GT(job->sequence, current ? current->sequence : 0);
        h->Retire(current);
        current = job;
        installedSequence = job->sequence;
      }
    }
    finalJob = current;  // deleted once the audio thread has stopped, as the destructor does
  });
  std::thread editor([&] {
    for (int i = 0; i < 20000; ++i) {
      {
        // Retired jobs are freed here, on the editor's thread, so the audio thread never deletes
        // one.
        std::lock_guard<std::mutex> lock(freeMutex);
        h->FreeRetired();
      }
      auto* job = new FakeJob;
      job->sequence = h->CountJob();
      lastPosted = job->sequence;
      h->Post(job);
    }
  });
  editor.join();
  while (installedSequence.load() != lastPosted.load()) std::this_thread::yield();
  stopAudio = true;
  audio.join();
  // The worker has to run until the last post is installed, so Quit comes only after that wait.
  // With every thread joined, the remaining jobs can be freed without the lock.
  h->Quit();
  worker.join();
  h->FreeRetired();
  delete finalJob.load();
  h.reset();
}

}  // namespace

}  // namespace vorlex
