// Comparing two designs as their documents would compare, without writing them: each
// field as the writer puts it into the document (see AmpDesignToJson), the IR samples bit
// for bit in place of their base64 text (SameBits: the same base64 text; samples that share
// one buffer, as a design and its saved baseline do until an edit, without a read).

#include <array>
#include <cmath>

#include "design/design_document.h"

namespace vorlex {

namespace {

// Texts are written after UTF-8 repair, so two different invalid texts can still be
// written alike. The repair runs only for texts that differ.
bool SameText(const std::string& a, const std::string& b) {
  return a == b || common::MakeValidUtf8(a) == common::MakeValidUtf8(b);
}

bool IsMix(const VorlexCabSimIRRow& row) {
  return row.nodeType == CabSimNodeType::MIX;
}

// The writer's conversions of a row: an input naming no other row becomes -1, and a MIX
// row's rate that is not finite becomes 0.
std::int32_t WrittenInput(std::int32_t input, std::size_t rowIndex, std::size_t rowCount) {
  if (input < 0 || static_cast<std::size_t>(input) >= rowCount ||
      static_cast<std::size_t>(input) == rowIndex) {
    return -1;
  }
  return input;
}

double WrittenRate(const VorlexCabSimIRRow& row) {
  return IsMix(row) && !std::isfinite(row.sampleRate) ? 0.0 : row.sampleRate;
}

// Everything of a row but its sample contents (SameDesignSamples compares those).
bool SameRowFields(const VorlexCabSimIRRow& a, const VorlexCabSimIRRow& b, std::size_t index,
                   std::size_t count) {
  const auto inputs = [index, count](const VorlexCabSimIRRow& r) {
    return std::array<std::int32_t, 3>{WrittenInput(r.inputIndex, index, count),
                                       WrittenInput(r.mixInputA, index, count),
                                       WrittenInput(r.mixInputB, index, count)};
  };
  // Doubles compare with ==, as the document's numbers do (a NaN differs from itself).
  return IsMix(a) == IsMix(b) && WrittenRate(a) == WrittenRate(b) && a.bitDepth == b.bitDepth &&
         a.floatingPoint == b.floatingPoint && a.originalChannels == b.originalChannels &&
         a.originalFrames == b.originalFrames && a.wasTruncated == b.wasTruncated &&
         a.usedLeftChannel == b.usedLeftChannel && inputs(a) == inputs(b) &&
         a.mixPosition == b.mixPosition && a.outEnabled == b.outEnabled &&
         a.mptEnabled == b.mptEnabled && a.skipNormalization == b.skipNormalization &&
         a.phaseInverted == b.phaseInverted && a.blend == b.blend && a.gainDb == b.gainDb &&
         a.hpfEnabled == b.hpfEnabled && a.hpfHz == b.hpfHz && a.lpfEnabled == b.lpfEnabled &&
         a.lpfHz == b.lpfHz && a.truncationEnabled == b.truncationEnabled &&
         a.truncationFadeOut == b.truncationFadeOut && a.truncationSeconds == b.truncationSeconds &&
         SameText(a.name, b.name) && (IsMix(a) || a.samples.size() == b.samples.size());
}

bool WritesSingleIR(const AmpDesign& d) {
  return WritesSingleIRObject(d);
}

bool SameSingleIRFields(const AmpDesign& a, const AmpDesign& b) {
  return a.sampleRate == b.sampleRate && a.bitDepth == b.bitDepth &&
         a.floatingPoint == b.floatingPoint && a.truncationEnabled == b.truncationEnabled &&
         a.truncationSeconds == b.truncationSeconds && a.hpfEnabled == b.hpfEnabled &&
         a.hpfHz == b.hpfHz && a.lpfEnabled == b.lpfEnabled && a.lpfHz == b.lpfHz &&
         a.wasTruncated == b.wasTruncated && a.usedLeftChannel == b.usedLeftChannel &&
         a.originalFrames == b.originalFrames && a.originalChannels == b.originalChannels &&
         SameText(a.irName, b.irName) && a.irSamples.size() == b.irSamples.size();
}

// The cabinet but its sample contents: the single IR or the pool rows, then the global
// switch and volume (which the single IR's object repeats).
bool SameCabinetFields(const AmpDesign& a, const AmpDesign& b) {
  if (WritesSingleIR(a) != WritesSingleIR(b)) return false;
  if (WritesSingleIR(a) && !SameSingleIRFields(a, b)) return false;
  const std::size_t count = a.cabSimPool.size();
  if (b.cabSimPool.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!SameRowFields(a.cabSimPool[i], b.cabSimPool[i], i, count)) return false;
  }
  return a.cabSimEnabled == b.cabSimEnabled && a.cabSimVolume == b.cabSimVolume;
}

bool SameAmplifier(const AmpDesign& a, const AmpDesign& b) {
  return a.dna == b.dna && a.knobs == b.knobs && a.sections == b.sections &&
         a.bypassGainDb == b.bypassGainDb && a.toneStackPosition == b.toneStackPosition &&
         a.oversampling == b.oversampling && a.amplifierEnabled == b.amplifierEnabled &&
         a.inputGainDb == b.inputGainDb && a.outputGainDb == b.outputGainDb &&
         a.playerControlValues == b.playerControlValues;
}

}  // namespace

bool SameDesignDocument(const AmpDesign& a, const AmpDesign& b, DesignSamples samples) {
  // Cheap fields first: an edit usually differs in one of them.
  return SameAmplifier(a, b) && SameCabinetFields(a, b) && SameText(a.name, b.name) &&
         SameText(a.author, b.author) && SameText(a.createdAt, b.createdAt) &&
         SameText(a.description, b.description) && SameText(a.script, b.script) &&
         (samples == DesignSamples::kCounts || SameDesignSamples(a, b));
}

bool SameDesignSamples(const AmpDesign& a, const AmpDesign& b) {
  if (WritesSingleIR(a) != WritesSingleIR(b)) return false;
  if (WritesSingleIR(a) && !SameBits(a.irSamples, b.irSamples)) return false;
  const std::size_t count = a.cabSimPool.size();
  if (b.cabSimPool.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const VorlexCabSimIRRow& rowA = a.cabSimPool[i];
    const VorlexCabSimIRRow& rowB = b.cabSimPool[i];
    if (IsMix(rowA) != IsMix(rowB)) return false;
    if (!IsMix(rowA) && !SameBits(rowA.samples, rowB.samples)) return false;
  }
  return true;
}

}  // namespace vorlex
