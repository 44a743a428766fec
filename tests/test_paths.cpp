// The vector code of the Double model gives the bits of its scalar formulas.
//
// The core's hot loops have SSE2 code for complex double (core.h); the
// model DoubleScalar runs the same formulas as written in C++. Both are
// called here on the same seeded matrices, every shape class and capacity,
// with and without vectors and extra columns, and every output must agree
// to the bit: a reordered sum or a fused product anywhere in the vector code
// moves a last bit somewhere in these results.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api.h"
#include "splitmix64.h"

namespace {

using C = std::complex<double>;
using csvd::RowMajor;
using csvd::Status;
using csvd::Vectors;

struct Case {
  int m, n, p;  // A m x n, B m x p
  Vectors vectors;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.m << "x" << c.n << " p=" << c.p
      << " vectors=" << static_cast<int>(c.vectors);
}

// The outputs of one call, zero-initialised so that unwritten entries agree.
struct Out {
  std::vector<double> s;
  std::vector<C> u, vh, b;
  Status status;
};

template <class M>
Out Decompose(const Case& c, const std::vector<C>& a,
              const std::vector<C>& b0) {
  const int k = c.m < c.n ? c.m : c.n;
  const bool full = c.vectors == Vectors::kFull;
  const int uc = full ? c.m : k, vr = full ? c.n : k;
  Out o{std::vector<double>(k), std::vector<C>(c.m * uc),
        std::vector<C>(vr * c.n), b0, Status::kSuccess};
  const auto av = RowMajor<const C>(a.data(), c.m, c.n);
  const auto bv = RowMajor(o.b.data(), c.m, c.p);
  const bool none = c.vectors == Vectors::kNone;
  o.status = csvd_internal::Solve<M>(
      av, o.s.data(), none ? csvd::View<C>() : RowMajor(o.u.data(), c.m, uc),
      none ? csvd::View<C>() : RowMajor(o.vh.data(), vr, c.n),
      c.p > 0 ? &bv : nullptr, c.vectors);
  return o;
}

template <class T>
bool SameBits(const std::vector<T>& x, const std::vector<T>& y) {
  // An empty vector may hold a null pointer, which memcmp must not get.
  return x.size() == y.size() &&
         (x.empty() ||
          std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0);
}

class VectorPath : public ::testing::TestWithParam<Case> {};

TEST_P(VectorPath, SameBitsAsScalar) {
  const Case c = GetParam();
  csvd_testing::SplitMix64 g(0x5EEDULL + std::uint64_t(c.m) * 64 +
                             std::uint64_t(c.n) * 4 + std::uint64_t(c.p));
  // Uniform elements, and the same with rows graded down to 2^-60, so that
  // the rotations and the reflections meet small and cancelling terms.
  for (int graded = 0; graded < 2; ++graded) {
    std::vector<C> a(c.m * c.n), b(c.m * c.p);
    for (int i = 0; i < c.m; ++i) {
      const double scale = graded ? std::ldexp(1.0, -60 * i / c.m) : 1.0;
      for (int j = 0; j < c.n; ++j) {
        const double re = 2 * g.Uniform() - 1;
        a[i * c.n + j] = C(re * scale, (2 * g.Uniform() - 1) * scale);
      }
      for (int j = 0; j < c.p; ++j) {
        const double re = g.Uniform();
        b[i * c.p + j] = C(re, g.Uniform());
      }
    }
    const Out v = Decompose<csvd_internal::Double>(c, a, b);
    const Out s = Decompose<csvd_internal::DoubleScalar>(c, a, b);
    EXPECT_EQ(v.status, Status::kSuccess) << "graded " << graded;
    EXPECT_EQ(v.status, s.status) << "graded " << graded;
    EXPECT_TRUE(SameBits(v.s, s.s)) << "s, graded " << graded;
    EXPECT_TRUE(SameBits(v.u, s.u)) << "U, graded " << graded;
    EXPECT_TRUE(SameBits(v.vh, s.vh)) << "Vh, graded " << graded;
    EXPECT_TRUE(SameBits(v.b, s.b)) << "U^H B, graded " << graded;
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const int sizes[][2] = {{1, 1},   {2, 2},   {3, 2},   {2, 3},
                          {5, 5},   {8, 8},   {8, 3},   {3, 8},
                          {9, 9},   {16, 16}, {17, 5},  {5, 17},
                          {24, 24}, {32, 32}, {32, 19}, {19, 32}};
  for (const auto& mn : sizes)
    for (Vectors v : {Vectors::kFull, Vectors::kReduced, Vectors::kNone})
      cases.push_back({mn[0], mn[1], 0, v});
  for (const auto& mn : sizes)
    cases.push_back({mn[0], mn[1], 3, Vectors::kFull});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, VectorPath, ::testing::ValuesIn(Cases()));

}  // namespace
