/*
 * Turns the DNA bytes into physical values. Each byte is scaled by the parameter table row of the
 * same index and stored through an index operator that maps the flat DNA position to a named
 * field. Two member-pointer lists hold that mapping, one shared by the preamp stages and one for
 * the tone stack and power amp.
 */
#include "dsp/amp_dna.h"

namespace vorlex {

namespace {

using PreampMember = double PreampStageValues::*;
using BlockMember = double AmpDNAValues::*;

constexpr std::array<PreampMember, kPreampStageSize> kPreampMembers{
    &PreampStageValues::acCouplingHz,          &PreampStageValues::colorHz,
    &PreampStageValues::colorGainDb,           &PreampStageValues::tubeGainDb,
    &PreampStageValues::supplyVolts,           &PreampStageValues::satLimitPercent,
    &PreampStageValues::biasPercent,           &PreampStageValues::cutoffSharpPercent,
    &PreampStageValues::satSharpPercent,       &PreampStageValues::bandwidthHz,
    &PreampStageValues::gainKnobEffectPercent,
};

// Entry 0 is DNA byte 44. All fields are doubles, so a swapped pair would still compile and
// silently exchange two parameters.
constexpr std::array<BlockMember, kToneStackSize + kPowerAmpSize> kBlockMembers{
    &AmpDNAValues::hpfHzMin,
    &AmpDNAValues::hpfHzMax,
    &AmpDNAValues::bassGainDbMin,
    &AmpDNAValues::bassGainDbMax,
    &AmpDNAValues::bassHzMin,
    &AmpDNAValues::bassHzMax,
    &AmpDNAValues::midGainDbMin,
    &AmpDNAValues::midGainDbMax,
    &AmpDNAValues::midQMin,
    &AmpDNAValues::midQMax,
    &AmpDNAValues::midHzMin,
    &AmpDNAValues::midHzMax,
    &AmpDNAValues::trebleGainDbMin,
    &AmpDNAValues::trebleGainDbMax,
    &AmpDNAValues::trebleHzMin,
    &AmpDNAValues::trebleHzMax,
    &AmpDNAValues::powerGainDb,
    &AmpDNAValues::railPositiveVolts,
    &AmpDNAValues::railNegativeVolts,
    &AmpDNAValues::cutoffHardnessPosPercent,
    &AmpDNAValues::cutoffHardnessNegPercent,
    &AmpDNAValues::crossoverAmountPercent,
    &AmpDNAValues::crossoverRangePercent,
    &AmpDNAValues::powerAcCouplingHz,
    &AmpDNAValues::powerBandwidthHz,
    &AmpDNAValues::resonanceHz,
    &AmpDNAValues::resonanceGainMaxDb,
    &AmpDNAValues::presenceHz,
    &AmpDNAValues::presenceGainMaxDb,
};

}  // namespace

double& AmpDNAValues::operator[](int index) {
  if (index < kToneStackOffset) {
    // Index 25 gives stage 2 (0-based), member 3: the tube gain of the third stage.
    return preamp[index / kPreampStageSize].*kPreampMembers[index % kPreampStageSize];
  }
  return this->*kBlockMembers[index - kToneStackOffset];
}

double AmpDNAValues::operator[](int index) const {
  // The cast is sound because the other overload only forms a reference, which is read here and
  // returned by value.
  return const_cast<AmpDNAValues&>(*this)[index];
}

double DecodeDNAByte(int index, std::uint8_t b) {
  const DNAParameter& row = DNAParameterTable[index];
  const double t = b / 255.0;
  const double shape = row.cubic ? t * t * t : t;
  // Byte 128 on a cubic 100 to 10000 Hz row gives about 1352 Hz, where linear would give about
  // 5069. The negative rail's span is negative, so larger bytes go further below zero.
  return row.minValue + (row.maxValue - row.minValue) * shape;
}

AmpDNAValues DecodeAmpDNA(const AmpDNA& dna) {
  AmpDNAValues values{};
  for (int i = 0; i < kAmpDNASize; ++i) values[i] = DecodeDNAByte(i, dna[i]);
  return values;
}

}  // namespace vorlex
