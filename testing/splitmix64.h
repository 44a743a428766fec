// The one seeded generator of the test suites, the accuracy comparison, the
// fuzz checks and the benchmarks: splitmix64, whose stream for a seed is
// fixed by the algorithm alone, not by a standard library's distributions,
// so inputs and the checksums recorded over them are the same on every
// platform.
#ifndef CSVD_TESTING_SPLITMIX64_H
#define CSVD_TESTING_SPLITMIX64_H

#include <cstdint>

namespace csvd_testing {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform on [-1, 1), 53 random bits: k * 2^-52 - 1 is exact in double.
  double Uniform() { return double(Next() >> 11) * 0x1p-52 - 1.0; }
  // Uniform on [-1, 1), all 64 significand bits of a long double random:
  // k * 2^-63 - 1 is exact in extended precision.
  long double Extended() {
    return static_cast<long double>(Next()) * 0x1p-63L - 1.0L;
  }
  // Uniform integer on [0, k).
  int Below(int k) { return int(Next() % std::uint64_t(k)); }

 private:
  std::uint64_t state_;
};

}  // namespace csvd_testing

#endif  // CSVD_TESTING_SPLITMIX64_H
