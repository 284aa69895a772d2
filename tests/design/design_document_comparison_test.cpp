/*
 * Checks that the direct comparison of two designs gives the same answer as writing both to JSON
 * and comparing the documents. Tables of edits make pairs of designs; each pair goes first through
 * the writer, to confirm the expected answer, and then through ExpectComparisonsAgree, which holds
 * the direct comparisons against the documents. Many rows aim at places where the writer
 * normalises, since there two designs may differ in memory and still be the same document. The
 * last test covers the mode that looks at sample counts instead of sample values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "design/design_document.h"
#include "design_test_support.h"
#include "support/edit_samples.h"

namespace vorlex {

namespace {

// NaN and infinity are kept apart because they compare differently: infinity equals itself, NaN
// does not.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The cabinet a design starts with. It decides which fields reach the document, and so whether an
// edit counts as a change.
enum class Base { kSingleIR, kPool, kNoCabinet };

AmpDesign Make(Base base) {
  // kNoCabinet adds nothing to the sample design; the other two each add their kind of cabinet.
  AmpDesign d = SampleDesign();
  if (base == Base::kSingleIR) GiveSingleIR(d, 7);
  if (base == Base::kPool) GivePool(d);
  return d;
}

// `edit` turns a copy of the base design into the second design; `same` is what the two
// documents are expected to say, so the table also shows which differences the writer
// normalises away.
struct Case {
  const char* what;
  // The base has to hold what the edit touches: an edit of cabSimPool[2] needs the pool, and
  // back() on the samples needs the single IR.
  Base base;
  std::function<void(AmpDesign&)> edit;
  bool same;
};

// The table is built on the first call and handed out by reference afterwards. Its rows also
// record when the single IR is written: dropping hasCabSimIR changes the document, while setting
// the flag without samples does not.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"nothing", Base::kPool, [](AmpDesign&) {}, true},
      {"a knob", Base::kPool, [](AmpDesign& d) { d.knobs[3] += 1.0; }, false},
      {"-0 for a 0 bypass gain", Base::kPool, [](AmpDesign& d) { d.bypassGainDb[2] = -0.0; }, true},
      {"a DNA byte", Base::kSingleIR, [](AmpDesign& d) { d.dna[72] ^= 1; }, false},
      {"a section", Base::kSingleIR, [](AmpDesign& d) { d.sections[5] = !d.sections[5]; }, false},
      {"the tone-stack position", Base::kNoCabinet, [](AmpDesign& d) { d.toneStackPosition = 3; },
       false},
      {"oversampling", Base::kNoCabinet, [](AmpDesign& d) { d.oversampling = 8; }, false},
      {"the amplifier switch", Base::kNoCabinet,
       [](AmpDesign& d) { d.amplifierEnabled = !d.amplifierEnabled; }, false},
      {"a trim", Base::kNoCabinet, [](AmpDesign& d) { d.outputGainDb = -6.0; }, false},
      {"a player value", Base::kNoCabinet, [](AmpDesign& d) { d.playerControlValues[1] = 1.0; },
       false},
      {"one player value more", Base::kNoCabinet,
       [](AmpDesign& d) { d.playerControlValues.push_back(0.0); }, false},
      {"the script", Base::kNoCabinet, [](AmpDesign& d) { d.script += " "; }, false},
      {"the name", Base::kNoCabinet, [](AmpDesign& d) { d.name = "Other"; }, false},
      {"the author", Base::kNoCabinet, [](AmpDesign& d) { d.author = "X"; }, false},
      {"the time stamp", Base::kNoCabinet,
       [](AmpDesign& d) { d.createdAt = "2025-03-04T05:06:08Z"; }, false},
      {"the description", Base::kNoCabinet, [](AmpDesign& d) { d.description.clear(); }, false},
      // Texts are repaired before they are written: two different broken bytes both
      // become U+FFFD, and a broken byte equals the U+FFFD it becomes.
      {"another broken byte in the name", Base::kNoCabinet, [](AmpDesign& d) { d.name += "\xFF"; },
       false},
      {"broken bytes added to two texts", Base::kPool,
       [](AmpDesign& d) {
         // Each broken byte adds a replacement character to its text, so the texts grow and the
         // documents differ even though the bytes themselves are not kept.
         d.description += "\xFE";
         d.cabSimPool[0].name += "\xC3";
       },
       false},
      {"a row name", Base::kPool, [](AmpDesign& d) { d.cabSimPool[2].name = "MIX 2"; }, false},
      {"the single IR's name", Base::kSingleIR, [](AmpDesign& d) { d.irName = "b.wav"; }, false},
      // The cabinet.
      {"the cabinet switch", Base::kPool, [](AmpDesign& d) { d.cabSimEnabled = false; }, false},
      {"the cabinet volume", Base::kNoCabinet, [](AmpDesign& d) { d.cabSimVolume = 2.0; }, false},
      {"the last sample of the single IR", Base::kSingleIR,
       [](AmpDesign& d) {
         // A difference of 1e-12 in the last sample must count: there is no tolerance, and the
         // comparison has to reach the end of the buffer.
         EditSamples(d.irSamples, [](std::vector<double>& s) { s.back() += 1e-12; });
       },
       false},
      {"a sample set to 0", Base::kSingleIR,
       [](AmpDesign& d) { EditSamples(d.irSamples, [](std::vector<double>& s) { s[0] = 0.0; }); },
       false},
      {"a single IR sample more", Base::kSingleIR,
       [](AmpDesign& d) {
         // The added sample is silent, but the length is part of the document.
         EditSamples(d.irSamples, [](std::vector<double>& s) { s.push_back(0.0); });
       },
       false},
      {"the single IR's filter", Base::kSingleIR, [](AmpDesign& d) { d.lpfHz = 9001.0; }, false},
      {"the single IR's source facts", Base::kSingleIR, [](AmpDesign& d) { d.originalFrames += 1; },
       false},
      {"the single IR without hasCabSimIR", Base::kSingleIR,
       [](AmpDesign& d) { d.hasCabSimIR = false; }, false},
      {"hasCabSimIR without samples", Base::kNoCabinet, [](AmpDesign& d) { d.hasCabSimIR = true; },
       true},
      {"the flat fields beside a pool", Base::kPool,
       [](AmpDesign& d) {
         // With IR rows in the pool the flat single-IR fields are not written, so even
         // contradictory values here leave the document as it was.
         d.irSamples = std::vector<double>(3, 0.5);
         d.irName = "stale";
         d.lpfHz = 123.0;
         d.hasCabSimIR = false;
       },
       true},
      {"a row's last sample", Base::kPool,
       [](AmpDesign& d) {
         // Index 2 is the last sample of this row. For a MIX row the samples are not written,
         // which is why replacing them further down counts as no change.
         EditSamples(d.cabSimPool[1].samples, [](std::vector<double>& s) { s[2] = 0.0; });
       },
       false},
      {"a MIX row's samples", Base::kPool,
       [](AmpDesign& d) { d.cabSimPool[2].samples = std::vector<double>(4, 1.0); }, true},
      {"a row's blend", Base::kPool, [](AmpDesign& d) { d.cabSimPool[0].blend = 0.5; }, false},
      {"a row's fade-out", Base::kPool,
       [](AmpDesign& d) { d.cabSimPool[0].truncationFadeOut = false; }, false},
      {"a row's polarity", Base::kPool, [](AmpDesign& d) { d.cabSimPool[1].phaseInverted = false; },
       false},
      {"a row's kind", Base::kPool,
       [](AmpDesign& d) { d.cabSimPool[1].nodeType = CabSimNodeType::MIX; }, false},
      {"an unknown kind, written as IR", Base::kPool,
       [](AmpDesign& d) { d.cabSimPool[0].nodeType = static_cast<CabSimNodeType>(7); }, true},
      {"one row more", Base::kPool,
       [](AmpDesign& d) { d.cabSimPool.push_back(SampleIRRow("x", 2)); }, false},
      // Inputs that name no other row are written as -1.
      {"an input naming a missing row", Base::kPool,
       [](AmpDesign& d) { d.cabSimPool[0].inputIndex = 9; }, true},
      {"an input naming the row itself", Base::kPool,
       [](AmpDesign& d) { d.cabSimPool[2].mixInputB = 2; }, false},
      {"a MIX input naming another row", Base::kPool,
       [](AmpDesign& d) { d.cabSimPool[2].mixInputA = 1; }, false},
      {"a negative input", Base::kPool, [](AmpDesign& d) { d.cabSimPool[1].inputIndex = -5; },
       false},
      // A MIX row's rate that is not finite is written as 0; an IR row's is written as is.
      {"a MIX row's rate of 0", Base::kPool, [](AmpDesign& d) { d.cabSimPool[2].sampleRate = 0.0; },
       false},
      {"an IR row's rate", Base::kPool, [](AmpDesign& d) { d.cabSimPool[0].sampleRate = 48000.0; },
       false},
  };
  return cases;
}

// The document comparison is the yardstick. Agreement is required even where it looks odd: designs
// with a NaN knob on both sides are different documents, so the direct comparison must say false
// as well.
void ExpectComparisonsAgree(const AmpDesign& a, const AmpDesign& b, const std::string& what) {
  const bool documents = AmpDesignToJson(a) == AmpDesignToJson(b);
  EXPECT_EQ(SameDesignDocument(a, b), documents) << what;
  // Swapping the arguments must not change the answer.
  EXPECT_EQ(SameDesignDocument(b, a), documents) << what;
  // The cheap comparison by counts, together with the samples, is the whole comparison.
  EXPECT_EQ(SameDesignSamples(a, b) && SameDesignDocument(a, b, DesignSamples::kCounts), documents)
      << what;
}

TEST(SameDesignDocument, AgreesWithTheDocumentComparison) {
  for (const Case& c : Cases()) {
    const AmpDesign a = Make(c.base);
    // The second design starts as a copy, so the edit is the one difference between the two.
    AmpDesign b = a;
    c.edit(b);
    // This checks the table against the writer. If it fails, the expectation or the writer is off;
    // if only the next call fails, the direct comparison is.
    EXPECT_EQ(AmpDesignToJson(a) == AmpDesignToJson(b), c.same) << c.what;
    ExpectComparisonsAgree(a, b, c.what);
  }
}

TEST(SameDesignDocument, SeesTheSingleIRBesideAPoolOfMixRowsOnly) {
  // Such a design keeps its single IR in the document, so an edit of it is a change.
  AmpDesign a = Make(Base::kSingleIR);
  // The pool now holds one MIX row without inputs and no IR row. That is the opposite of the
  // earlier case with stale flat fields, where IR rows in the pool kept the single IR out of the
  // document.
  a.cabSimPool = {SampleMixRow(-1, -1)};
  const struct {
    const char* what;
    std::function<void(AmpDesign&)> edit;
  } edits[] = {
      {"its name", [](AmpDesign& d) { d.irName = "Other.wav"; }},
      {"a sample",
       [](AmpDesign& d) { EditSamples(d.irSamples, [](std::vector<double>& s) { s[3] = 0.5; }); }},
      {"its filter", [](AmpDesign& d) { d.hpfHz = 90.0; }},
  };
  for (const auto& e : edits) {
    AmpDesign b = a;
    e.edit(b);
    // The edit must show in the document first; otherwise the two ways could agree by both
    // overlooking it.
    EXPECT_NE(AmpDesignToJson(a), AmpDesignToJson(b)) << e.what;
    ExpectComparisonsAgree(a, b, e.what);
  }
}

// Pairs that differ in what the writer normalises, both sides changed.
TEST(SameDesignDocument, AgreesWhereTheWriterNormalises) {
  // Each function changes its own copy of the same base, and same tells whether the two results
  // are one document.
  struct Pair {
    const char* what;
    std::function<void(AmpDesign&)> a, b;
    bool same;
  };
  // The pool has rows 0 to 2, so for row 0 the input 3 names a missing row and the input 0 names
  // the row itself; both are written as -1 and match. Plain numbers compare by value and samples
  // by their bits: the same NaN therefore matches as a sample but not as a knob, and 0 and -0
  // differ as samples although they are equal as doubles.
  const std::vector<Pair> pairs = {
      {"two broken bytes both repaired", [](AmpDesign& d) { d.name = "A\xFF"; },
       [](AmpDesign& d) { d.name = "A\xFE"; }, true},
      {"a broken byte and its repair", [](AmpDesign& d) { d.script = "x\xC3"; },
       [](AmpDesign& d) { d.script = "x\xEF\xBF\xBD"; }, true},
      {"dangling inputs of different rows", [](AmpDesign& d) { d.cabSimPool[0].inputIndex = 3; },
       [](AmpDesign& d) { d.cabSimPool[0].inputIndex = 0; }, true},
      {"NaN and infinite MIX rates", [](AmpDesign& d) { d.cabSimPool[2].sampleRate = kNaN; },
       [](AmpDesign& d) { d.cabSimPool[2].sampleRate = -kInf; }, true},
      {"a NaN MIX rate and 0", [](AmpDesign& d) { d.cabSimPool[2].sampleRate = kNaN; },
       [](AmpDesign& d) { d.cabSimPool[2].sampleRate = 0.0; }, true},
      // The documents' numbers compare as doubles: a NaN differs from itself.
      {"a NaN knob on both sides", [](AmpDesign& d) { d.knobs[0] = kNaN; },
       [](AmpDesign& d) { d.knobs[0] = kNaN; }, false},
      {"a NaN row gain on both sides", [](AmpDesign& d) { d.cabSimPool[0].gainDb = kNaN; },
       [](AmpDesign& d) { d.cabSimPool[0].gainDb = kNaN; }, false},
      {"infinite trims on both sides", [](AmpDesign& d) { d.inputGainDb = kInf; },
       [](AmpDesign& d) { d.inputGainDb = kInf; }, true},
      // Samples are written as bit patterns: the same NaN is the same text.
      {"the same NaN sample",
       [](AmpDesign& d) { EditSamples(d.cabSimPool[0].samples, [](auto& s) { s[1] = kNaN; }); },
       [](AmpDesign& d) { EditSamples(d.cabSimPool[0].samples, [](auto& s) { s[1] = kNaN; }); },
       true},
      {"-0 and 0 samples",
       [](AmpDesign& d) { EditSamples(d.cabSimPool[0].samples, [](auto& s) { s[1] = -0.0; }); },
       [](AmpDesign& d) { EditSamples(d.cabSimPool[0].samples, [](auto& s) { s[1] = 0.0; }); },
       false},
  };
  for (const Pair& p : pairs) {
    AmpDesign a = Make(Base::kPool);
    // The copy is taken before either edit runs. Taken later, the second design would carry both
    // edits.
    AmpDesign b = a;
    p.a(a);
    p.b(b);
    EXPECT_EQ(AmpDesignToJson(a) == AmpDesignToJson(b), p.same) << p.what;
    ExpectComparisonsAgree(a, b, p.what);
  }
}

// The counts mode trades accuracy for speed on purpose: a changed sample value goes unnoticed, a
// changed number of samples does not.
TEST(SameDesignDocument, CountsOnlyTakeTheSamplesByTheirNumber) {
  const AmpDesign a = Make(Base::kPool);
  AmpDesign b = a;
  EditSamples(b.cabSimPool[0].samples, [](std::vector<double>& s) { s[0] += 1.0; });
  EXPECT_FALSE(SameDesignDocument(a, b));
  EXPECT_FALSE(SameDesignSamples(a, b));
  // The answer is true although a sample differs, so a caller that needs the full answer must also
  // ask SameDesignSamples.
  EXPECT_TRUE(SameDesignDocument(a, b, DesignSamples::kCounts));
  // Dropping one sample leaves the two rows with unequal counts, which this mode has to see.
  EditSamples(b.cabSimPool[0].samples, [](std::vector<double>& s) { s.pop_back(); });
  EXPECT_FALSE(SameDesignDocument(a, b, DesignSamples::kCounts));
}

}  // namespace

}  // namespace vorlex
