// The audio thread allocates and frees nothing: not in steady state and not while it
// installs rebuilt engines. Every operator new and delete of this executable is counted
// while the counting thread has its flag set, which is only around ProcessBlock.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core_fixture.h"
#include "plugin_core/vorlex_core_probe.h"

namespace {

// Thread-local because the replaced operators serve every thread in the executable: what a
// background thread allocates while a block runs here must not add to the totals.
thread_local bool countingThisThread = false;
// Constant-initialised, so the operators can already use these totals when static constructors
// allocate before main.
std::atomic<long> allocations{0};
std::atomic<long> deallocations{0};

// A request for 0 bytes becomes malloc(1), since malloc(0) may return null and that would be taken
// here for exhausted memory and thrown as bad_alloc.
void* CountedAlloc(std::size_t size) {
  if (countingThisThread) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

// Deleting null returns before the count, so it never shows up as a deallocation.
void CountedFree(void* p) {
  if (!p) return;
  if (countingThisThread) ++deallocations;
  std::free(p);
}

}  // namespace

// Scalar, array, sized and nothrow forms are all replaced together. Memory from any of them comes
// from malloc and goes back through free, so mixing them across library code stays matched.
void* operator new(std::size_t size) {
  return CountedAlloc(size);
}
void* operator new[](std::size_t size) {
  return CountedAlloc(size);
}
// The nothrow forms cannot go through CountedAlloc, which throws: they count in the same way but
// hand a null back to the caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (countingThisThread) ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (countingThisThread) ++allocations;
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
  CountedFree(p);
}
void operator delete[](void* p) noexcept {
  CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  CountedFree(p);
}

namespace vorlex {

namespace {

class AudioThreadAllocationTest : public CoreFixture {
 public:
  // Blocks processed with counting on; returns allocations plus deallocations.
  long CountedBlocks(int blocks, double level = 0.2) {
    // Only the difference matters, so counts left by earlier calls do not disturb the result. A
    // matched new and delete adds 2 rather than cancelling out.
    const long before = allocations + deallocations;
    for (int b = 0; b < blocks; ++b) {
      countingThisThread = true;
      // The sign flips with each block, -0.2 then 0.2 by default, so the engine keeps getting a
      // moving signal instead of one constant level.
      Block(64, (b % 2) ? level : -level);
      countingThisThread = false;
    }
    return allocations + deallocations - before;
  }

  // Requests a rebuild and processes (counting) until it is installed.
  long CountedInstall(const std::function<void(AmpDesign&)>& edit, int keepKnob = -1) {
    // The edit and the request run before the flag is set, so what they allocate on this thread is
    // not counted.
    EditDesign(edit);
    core->RequestRebuild(-1, keepKnob);
    const long before = allocations + deallocations;
    // The limit turns a job that never arrives into a failed expectation below instead of a hang.
    // The yield gives the preparing thread a turn, outside the counted stretch.
    for (int i = 0; i < 2000000 && core->InstalledSequence() != core->PostedSequence(); ++i) {
      countingThisThread = true;
      Block(64, 0.2);
      countingThisThread = false;
      std::this_thread::yield();
    }
    EXPECT_EQ(core->InstalledSequence(), core->PostedSequence());
    return allocations + deallocations - before;
  }
};

// Compares absolute totals, so it holds only while nothing counted earlier in the same process has
// allocated or freed.
TEST_F(AudioThreadAllocationTest, CounterSeesAnAllocation) {
  countingThisThread = true;
  auto* probe = new int(3);
  delete probe;
  countingThisThread = false;
  EXPECT_EQ(allocations.load(), 1);
  EXPECT_EQ(deallocations.load(), 1);
}

TEST_F(AudioThreadAllocationTest, NothingInSteadyStateOrAcrossInstalls) {
  AmpDesign d = DesignWithSingleIR(2400);
  d.script = "slider: \"Drive\"\n[cc7]\ngain = x\nswitch, 3: \"Voice\"\n[cc9]\npreamp2 = 0, 1, 1\n";
  d.playerControlValues = {50.0, 0.0};
  StartWith(d);
  ASSERT_TRUE(RunUntilInstalled());
  EXPECT_EQ(CountedBlocks(2000), 0) << "steady state, through the start-up";

  EXPECT_EQ(CountedInstall([](AmpDesign& x) { x.knobs[kKnobMid] = 70.0; }, kKnobMid), 0)
      << "knob edit";
  EXPECT_EQ(CountedInstall([](AmpDesign& x) { x.dna[5] = 200; }), 0) << "DNA edit";
  EXPECT_EQ(CountedInstall([](AmpDesign& x) { x.sections[kSectionPreamp3] = false; }), 0)
      << "section";
  EXPECT_EQ(CountedInstall([](AmpDesign& x) { x.oversampling = 4; }), 0) << "oversampling";
  EXPECT_EQ(CountedInstall([](AmpDesign& x) { x.outputGainDb = -3.0; }), 0) << "trim";
  EXPECT_EQ(CountedInstall([](AmpDesign& x) { x.hpfEnabled = true; }), 0) << "new cabinet";
  EXPECT_EQ(CountedInstall([](AmpDesign& x) { x.irSamples = TestIR(900); }), 0) << "new IR";
  EXPECT_EQ(CountedInstall([](AmpDesign& x) { x.cabSimEnabled = false; }), 0) << "cabinet off";
  // Each pass waits for its own install before the next edit, so requests cannot collapse into one
  // and 40 jobs really are replaced.
  for (int i = 0; i < 40; ++i) {  // more installs than the retired ring has slots
    ASSERT_EQ(CountedInstall([i](AmpDesign& x) { x.knobs[kKnobTreble] = i; }, kKnobTreble), 0) << i;
  }

  // Controller messages that move script-bound controls.
  long counted = 0;
  // Steps of 9 from 0 end at 126, and the check on the gain knob after the loop relies on that
  // last value.
  for (int v = 0; v < 128; v += 9) {
    countingThisThread = true;
    core->ProcessMidiMsg(0xB0, 7, static_cast<std::uint8_t>(v));
    core->ProcessMidiMsg(0xB1, 9, static_cast<std::uint8_t>(127 - v));
    countingThisThread = false;
    counted += CountedBlocks(3);
  }
  EXPECT_EQ(counted, 0) << "controller mapping";
  // The last message has v = 126: 126 * 100 / 127 is 99.2, which rounds to 99.
  EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.knobs[kKnobGain], std::round(126 * 100.0 / 127));

  // Edit transitions and bypass.
  core->PostTransition(kEditTransitionRequest);
  EXPECT_EQ(CountedBlocks(200), 0) << "edit transition";
  VorlexCoreProbe(*core).amplifierEnabled = false;
  EXPECT_EQ(CountedBlocks(50), 0) << "bypass";
}

}  // namespace

}  // namespace vorlex
