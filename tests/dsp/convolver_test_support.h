#pragma once
// Helpers of the convolver tests: a reproducible random signal, a run of an input through a
// convolver in blocks of cycled sizes, and every kernel version this processor can run.

#include <algorithm>
#include <random>
#include <vector>

#include "dsp/partitioned_convolver.h"

namespace vorlex::test {

inline std::vector<double> RandomSignal(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = dist(rng);
  return v;
}

// Runs the whole input through the convolver in blocks of the given sizes (cycled).
inline std::vector<double> RunInBlocks(PartitionedConvolver& c, const std::vector<double>& in,
                                       const std::vector<std::size_t>& blockSizes) {
  std::vector<double> out(in.size());
  std::size_t pos = 0, which = 0;
  while (pos < in.size()) {
    const std::size_t n = std::min(blockSizes[which++ % blockSizes.size()], in.size() - pos);
    c.Process(in.data() + pos, out.data() + pos, n);
    pos += n;
  }
  return out;
}

inline std::vector<const ConvolverKernels*> AllKernels() {
  std::vector<const ConvolverKernels*> kernels{&PortableConvolverKernels()};
  if (const ConvolverKernels* fast = AvxFmaConvolverKernels()) kernels.push_back(fast);
  if (const ConvolverKernels* wide = Avx512ConvolverKernels()) kernels.push_back(wide);
  return kernels;
}

}  // namespace vorlex::test
