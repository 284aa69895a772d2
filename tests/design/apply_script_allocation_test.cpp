// ApplyControlsScript runs on the audio thread: it must not touch the heap, on success or
// on failure. This executable replaces the global operator new and delete to count every
// call made while counting is switched on.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "design/amp_design.h"
#include "design/apply_controls_script.h"
#include "design/controls_script.h"
#include "design/formula_evaluator.h"

namespace {

// The counters have constant initialisation, so operator new can read them even when another
// object's dynamic initialiser allocates before main.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> deallocations{0};

// Returns null on failure, so the callers can choose between throwing and returning null. An
// alignment of 0 marks an ordinary request and takes the malloc branch.
void* CountedAllocate(std::size_t size, std::size_t alignment) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which the throwing operators would take for exhausted memory, and
  // operator new has to return a non-null pointer for size 0.
  if (size == 0) size = 1;
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
  // bytes at alignment 64 become (100 + 63) / 64 * 64 = 128. Memory from either branch can be
  // released with free.
  void* p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size);
  return p;
}

void CountedFree(void* p) {
  // Deleting null does no heap work, so it is not counted.
  if (p != nullptr && counting.load(std::memory_order_relaxed)) {
    deallocations.fetch_add(1, std::memory_order_relaxed);
  }
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = CountedAllocate(size, 0)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  // Forwarding instead of calling CountedAllocate again keeps the count at one for each array
  // allocation.
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // The nothrow forms pass null on to the caller instead of throwing.
  return CountedAllocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a) {
  if (void* p = CountedAllocate(size, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return operator new(size, a);
}
void operator delete(void* p) noexcept {
  CountedFree(p);
}
void operator delete[](void* p) noexcept {
  CountedFree(p);
}
// free needs neither size nor alignment, so the sized and aligned forms drop them and all end in
// the same function.
void operator delete(void* p, std::size_t) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  CountedFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  CountedFree(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  CountedFree(p);
}

namespace vorlex {

namespace {

// Counts the heap calls `body` makes.
template <typename Body>
long HeapCalls(Body&& body) {
  // The counters are cleared before counting starts and read after it stops, so only work inside
  // the body is seen. Allocations and frees are added, because either one is forbidden on the
  // audio thread.
  allocations = 0;
  deallocations = 0;
  counting = true;
  body();
  counting = false;
  return allocations + deallocations;
}

// A script that touches every target kind, with long formulas and two controls.
constexpr const char* kScript =
    "slider: \"Drive, with a long name well past any small buffer\"\n"
    "[cc74]\n"
    "gain = x\n"
    "dna3 = 20 + x * 0.6 - (x / 100) ^ 2 * 10 + 0x10 - 1e1 * 1.6\n"
    "inputgain = x / 10 - 5\n"
    "preamp2 = x - 50\n"
    "outputgain = -(100 - x) / 5\n"
    "switch, 4: \"Voice\", \"Warm\", \"Bright\", \"Hot\", \"Crushed\"\n"
    "tonestack = 1, 1, 0, 0\n"
    "dna60 = 10 + 5, 20 * 2, (30 + 1), 40 ^ 1.1\n"
    "slider: \"Pole\"\n"
    "master = 50 + 1 / (x - 50.5)\n";

// Both scripts are parsed in SetUp, where the parser may allocate freely without being counted.
class ApplyAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDefaultAmpDesign(design);
    ASSERT_TRUE(ParseControlsScript(kScript, script)) << script.error;
    // The formula divides by zero at x = 0, so the parse fails and leaves its error in the script
    // for the failure cases below.
    ASSERT_FALSE(ParseControlsScript("slider: \"A\"\ngain = 100/x", broken));
  }

  bool Apply(const ControlsScript& s, const std::vector<double>& v, std::string* error) {
    // A null error selects the overload without a failure text, so one helper covers both.
    if (error == nullptr) {
      return ApplyControlsScript(s, v, design, out);
    }
    return ApplyControlsScript(s, v, design, out, *error);
  }

  AmpDesign design;
  ControlsScript script;
  ControlsScript broken;
  AmpSettings out;
};

TEST_F(ApplyAllocationTest, SuccessAllocatesNothing) {
  // One value for each control in script order: gain becomes 73.5, switch value 2.4 selects
  // position 2, and master becomes 50 + 1 / (51.5 - 50.5) = 51.
  const std::vector<double> values = {73.5, 2.4, 51.5};
  std::string error;  // an empty string with no reserve: it is only emptied
  bool quiet = false;
  bool withText = false;
  // The result goes into a bool and is checked afterwards, which keeps the assertion's own heap
  // use out of the count.
  EXPECT_EQ(HeapCalls([&] { quiet = Apply(script, values, nullptr); }), 0);
  EXPECT_EQ(HeapCalls([&] { withText = Apply(script, values, &error); }), 0);
  EXPECT_TRUE(quiet);
  EXPECT_TRUE(withText) << error;
  EXPECT_EQ(out.knobs[kKnobGain], 73.5);
}

TEST_F(ApplyAllocationTest, RunTimeFailureAllocatesNothing) {
  struct Case {
    const char* what;
    const ControlsScript* script;
    std::vector<double> values;
    const char* message;
  };
  const Case cases[] = {
      {"formula fails at an unrounded value",
       &script,
       {10, 1, 50.5},
       "Line 12: Division by zero in formula"},
      {"value not finite", &script, {10, std::nan(""), 1}, "Player control value must be finite"},
      {"value count mismatch",
       &script,
       {10},
       "Player control values do not match the parsed script"},
      {"script with a parse error",
       &broken,
       {1},
       "Invalid slider formula: Division by zero in formula"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool quiet = true;
    EXPECT_EQ(HeapCalls([&] { quiet = Apply(*c.script, c.values, nullptr); }), 0)
        << "without a failure text";
    EXPECT_FALSE(quiet);

    std::string error;
    // Reserving before the counted call gives the message room, so writing it needs no allocation.
    error.reserve(kApplyScriptErrorCapacity);
    bool withText = true;
    EXPECT_EQ(HeapCalls([&] { withText = Apply(*c.script, c.values, &error); }), 0)
        << "with a reserved failure text";
    EXPECT_FALSE(withText);
    EXPECT_EQ(error, c.message);
  }

  // The counter sees the heap: an unreserved failure text is built there.
  std::string unreserved;
  EXPECT_GT(HeapCalls([&] { Apply(script, {10, 1, 50.5}, &unreserved); }), 0);
  EXPECT_EQ(unreserved, "Line 12: Division by zero in formula");
}

TEST_F(ApplyAllocationTest, EveryFailureTextFitsTheReservedCapacity) {
  // The longest texts the parser and the application can produce.
  const char* longest[] = {
      "slider: \"A\"\nfoo = 1",
      "slider: \"A\"\ngain = *",
      "switch, 2: \"A\"\ngain = 1, *",
  };
  // Whether the parse succeeds is not checked here, since only the length of the text it leaves
  // matters.
  for (const char* text : longest) {
    ControlsScript s;
    ParseControlsScript(text, s);
    EXPECT_LE(s.error.size(), kApplyScriptErrorCapacity) << s.error;
  }
  // The largest 64-bit line number gives a prefix of 5 + 20 + 2 = 27 characters, and the longest
  // formula message must still fit behind it.
  EXPECT_LE(std::string("Line 18446744073709551615: ").size() + kFormulaMessageMaxLength,
            kApplyScriptErrorCapacity);
}

// Valid and failing formulas are mixed on purpose: the outcome of Evaluate is ignored and only its
// heap use is checked.
TEST(FormulaAllocation, EvaluationAllocatesNothing) {
  const std::string formulas[] = {"(x + 0x1p4) * 2.5e-1 ^ -2 / +-3", "1/(x-x)", "(((1", "1e999",
                                  "x * nan(abc)"};
  for (const std::string& formula : formulas) {
    SCOPED_TRACE(formula);
    // Each formula gets a fresh evaluator, filled in before counting starts.
    FormulaEvaluator evaluator;
    evaluator.text = formula;
    evaluator.end = formula.size();
    evaluator.x = 3;
    double result = 0;
    EXPECT_EQ(HeapCalls([&] { evaluator.Evaluate(result); }), 0);
  }
}

}  // namespace

}  // namespace vorlex
