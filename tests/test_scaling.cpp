// The scaling of extreme magnitudes gives the bits of std::ldexp.
//
// ScaleBlock (svd/core/scaling.h) multiplies by 2^e wherever the product is
// exact and calls ldexp elsewhere; the two meet where 2^e stops being normal
// and where a scaled part leaves the normal range. Every model is run here
// on parts at and around both ends of the range (subnormals, the smallest
// and largest normals, zeros, infinities, a NaN) with exponents e at and
// around the ends of 2^e's normal range and at those that move the edges of
// the parts' range across each other, and every part must come out with the
// bits of ldexp(x, e). (glibc's ldexp is itself a correctly rounded product
// by 2^e, so at the ends of the parts' range the two agree on this system
// either way; what fails here is a wrong power, a product by a 2^e that is
// not normal, which is 0, subnormal or infinite, or a column outside the
// block.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "bits.h"
#include "core/householder.h"
#include "core/polar.h"
#include "core/scaling.h"
#include "splitmix64.h"

namespace {

using csvd_testing::SameBits;

// Parts of every sign and size near the edges of the range of Part: 2^k
// times 1, 1 + 1 ulp, 2 - 1 ulp and a seeded significand, k near emin, near
// the lowest subnormal, near emax, near 0, and near the exponents emin - e
// and emax + 1 - e where the scaled part crosses an edge; and the special
// values.
template <class Part>
std::vector<Part> EdgeParts(int e) {
  using L = std::numeric_limits<Part>;
  const int emin = L::min_exponent - 1, emax = L::max_exponent - 1;
  const int p = L::digits;
  csvd_testing::SplitMix64 g{0x5CA1EULL + unsigned(e + 70000)};
  const Part sig[] = {Part(1), Part(1) + L::epsilon(), Part(2) - L::epsilon(),
                      Part(1.5) + Part(g.Uniform()) / 4};
  std::vector<int> ks;
  for (int c : {emin - p + 1, emin, emax, 0, emin - e, emax + 1 - e})
    for (int d = -3; d <= 3; ++d) ks.push_back(c + d);
  std::vector<Part> parts = {
      Part(0),       L::denorm_min(), L::min(),           L::max(),
      L::infinity(), L::quiet_NaN(),  L::denorm_min() * 3};
  for (int k : ks)
    for (Part f : sig) parts.push_back(std::ldexp(f, k));
  const std::size_t n = parts.size();
  for (std::size_t i = 0; i < n; ++i) parts.push_back(-parts[i]);
  return parts;
}

// The exponents: the edges of 2^e's normal range, e near 0, and e near the
// significand bits p and 2 p, where the edges of the scaled range pass those
// of the subnormals; and the scalings of tiny and huge matrices.
template <class Part>
std::vector<int> EdgeExponents() {
  using L = std::numeric_limits<Part>;
  const int emin = L::min_exponent - 1, emax = L::max_exponent - 1;
  const int p = L::digits;
  std::vector<int> es;
  for (int c : {emin, emax, 0, p, -p, 2 * p, -2 * p, emax - emin, emin - emax,
                emax / 2, emin / 2})
    for (int d = -3; d <= 3; ++d) es.push_back(c + d);
  return es;
}

template <class M>
void ExpectLdexpBits() {
  using Elem = typename M::Elem;
  using Part = decltype(Elem::re);
  constexpr int kCap = 8;
  int checked = 0;
  for (int e : EdgeExponents<Part>()) {
    const std::vector<Part> parts = EdgeParts<Part>(e);
    // Two rows of kCap elements, scaled in columns 1..kCap-2 only: those
    // hold the parts, each paired with another, and the columns outside
    // must stay as they were.
    const int per = 2 * (kCap - 2);
    for (std::size_t start = 0; start < parts.size(); start += per) {
      Elem a[2][kCap], a0[2][kCap];
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < kCap; ++j) {
          const std::size_t k = start + std::size_t(i * (kCap - 2) + j);
          const Part x = parts[k % parts.size()];
          const Part y = parts[(k + 7) % parts.size()];
          const bool inside = j >= 1 && j < kCap - 1;
          a[i][j] = a0[i][j] = inside ? Elem(x, y) : Elem(Part(3), Part(-3));
        }
      csvd_internal::ScaleBlock<M, kCap>(a, 2, 1, kCap - 1, e);
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < kCap; ++j) {
          const bool inside = j >= 1 && j < kCap - 1;
          const Part re = inside ? std::ldexp(a0[i][j].re, e) : a0[i][j].re;
          const Part im = inside ? std::ldexp(a0[i][j].im, e) : a0[i][j].im;
          const bool same =
              SameBits(a[i][j].re, re) && SameBits(a[i][j].im, im);
          EXPECT_TRUE(same) << "e = " << e << ", part "
                            << static_cast<long double>(a0[i][j].re) << " "
                            << static_cast<long double>(a0[i][j].im);
          if (!same) return;
          ++checked;
        }
    }
  }
  EXPECT_GT(checked, 1000);
}

// The names of the typed tests over the library's own models.
struct InternalModelName {
  template <class M>
  static std::string GetName(int) {
    using namespace csvd_internal;
    return std::is_same_v<M, Float>      ? "Float"
           : std::is_same_v<M, Double>   ? "Double"
           : std::is_same_v<M, Extended> ? "Extended"
                                         : "Spec";
  }
};

template <class M>
class ScaleBlockOf : public ::testing::Test {};
using ScaledModels =
    ::testing::Types<csvd_internal::Float, csvd_internal::Double,
                     csvd_internal::Extended, csvd_internal::Spec>;
TYPED_TEST_SUITE(ScaleBlockOf, ScaledModels, InternalModelName);
TYPED_TEST(ScaleBlockOf, GivesLdexpBits) { ExpectLdexpBits<TypeParam>(); }

// Every float part and every exponent that moves a part into, across or out
// of the range: all 2^32 bit patterns would take minutes, so each of the 256
// exponent fields with its lowest, highest and a seeded fraction, for all e
// from below emin - p to above emax - emin + p.
TEST(ScaleBlock, FloatEveryExponentField) {
  using Elem = csvd_internal::Float::Elem;
  csvd_testing::SplitMix64 g{0xF10A7ULL};
  std::vector<float> parts;
  for (unsigned field = 0; field < 256; ++field)
    for (unsigned frac : {0u, 1u, 0x7FFFFFu, unsigned(g.Next()) & 0x7FFFFFu})
      for (unsigned sign : {0u, 1u}) {
        const unsigned bits = sign << 31 | field << 23 | frac;
        float x;
        std::memcpy(&x, &bits, sizeof x);
        parts.push_back(x);
      }
  Elem a[1][2];
  for (int e = -320; e <= 320; ++e)
    for (std::size_t k = 0; k < parts.size(); k += 2) {
      a[0][0] = Elem(parts[k], parts[k + 1]);
      a[0][1] = Elem(parts[k + 1], parts[k]);
      csvd_internal::ScaleBlock<csvd_internal::Float, 2>(a, 1, 0, 2, e);
      for (int j = 0; j < 2; ++j) {
        const float x = j == 0 ? parts[k] : parts[k + 1];
        const float y = j == 0 ? parts[k + 1] : parts[k];
        ASSERT_TRUE(SameBits(a[0][j].re, std::ldexp(x, e)) &&
                    SameBits(a[0][j].im, std::ldexp(y, e)))
            << "e = " << e << ", parts " << x << " " << y;
      }
    }
}

// ScaleExponent answers the usual case, every x87 part zero or normal with
// the largest in [smlnum, bignum), from the encodings of the parts, and
// scans them as numbers otherwise. The fault this pins is a shortcut that
// takes an edge for inside: the largest part one binade beyond smlnum or at
// bignum, a subnormal, an infinity or NaN, or an irregular encoding: an
// unnormal (integer bit clear), which the x87 unit takes for no number, and
// a pseudo-denormal (exponent 0, integer bit set), which it takes as the
// number of exponent 1. Each part is put
// into a block of zeros, alone and beside a part inside the range (so that
// the largest is the other one when it is smaller), and the answer must be
// that of the definition: 0 for a NaN or an infinity, else the exponent
// rule applied to the largest part.
template <class M>
void ExpectScanExponent() {
  using Elem = typename M::Elem;
  using L = std::numeric_limits<long double>;
  constexpr int kCap = 8;
  const long double sml = M::smlnum, big = M::bignum;
  const long double parts[] = {
      0.0L,
      1.0L,
      sml,
      sml * (2 - L::epsilon()) / 2,  // just below smlnum
      sml / 2,
      big,
      big * (1 + L::epsilon()),
      big * (2 - L::epsilon()) / 2,  // just below bignum
      big * 2,
      L::denorm_min(),
      L::min(),
      L::max(),
      L::infinity(),
      L::quiet_NaN(),
      csvd_testing::X87Encoded(0x4000000000000000ULL, 16383),  // unnormal
      csvd_testing::X87Encoded(0x8000000000000001ULL, 0),  // pseudo-denormal
  };
  for (const long double x : parts)
    for (const long double other : {0.0L, 1.0L})
      for (const int j : {0, 3}) {
        Elem a[kCap][kCap];
        for (auto& row : a)
          for (auto& e : row) e = Elem(0.0L, 0.0L);
        a[2][j] = Elem(other, 0.0L);
        a[3][j] = Elem(0.0L, -x);
        long double largest = 0;
        bool number = true;
        for (const long double p : {x, other}) {
          const long double q = std::fabs(p);
          if (!(q <= L::max())) number = false;
          if (q > largest) largest = q;
        }
        const int expect =
            number ? csvd_internal::ExponentOfLargest<M>(largest) : 0;
        EXPECT_EQ((csvd_internal::ScaleExponent<M, kCap>(a, 5, 0, 4)), expect)
            << std::hexfloat << x << " beside " << other;
      }
}

TEST(ScaleExponent, SpecShortcutKeepsTheRule) {
  ExpectScanExponent<csvd_internal::Spec>();
}
TEST(ScaleExponent, ExtendedShortcutKeepsTheRule) {
  ExpectScanExponent<csvd_internal::Extended>();
}

}  // namespace

// Polar (svd/core/polar.h) leaves its power-of-two scaling out where every
// nonzero part lies in [2^-w, 2^w], w = emax/4, and must give there the
// bits of the scaled formula, with and without its Newton step; outside it
// scales. The modulus it sets is M::Modulus of x itself, unscaled. Parts of
// random significands at every exponent of the type, subnormals included,
// each part on its own and in pairs with parts at the window's edges and at
// unrelated exponents, against the formula that always scales.
template <class M>
void ExpectPolarBitsOfTheScaledFormula() {
  using R = typename M::Real;
  using Elem = typename M::Elem;
  using L = std::numeric_limits<R>;
  using csvd_internal::PhaseStep;
  const auto scaled = [](Elem x, PhaseStep step) {
    bool zero;
    const int t = csvd_internal::ScaleOfVector<M>(&x, 1, 1, zero);
    if (zero) return Elem(R(1), R(0));
    const Elem y(std::ldexp(x.re, t), std::ldexp(x.im, t));
    const R h = M::Modulus(y);
    const Elem q(y.re / h, y.im / h);
    if (step == PhaseStep::kQuotient) return q;
    const R f = R(1.5) - R(0.5) * (q.re * q.re + q.im * q.im);
    return Elem(q.re * f, q.im * f);
  };
  const auto same = [](Elem a, Elem b) {
    return SameBits(a.re, b.re) && SameBits(a.im, b.im);
  };
  const int w = L::max_exponent / 4;
  const int kLow = L::min_exponent - L::digits, kHigh = L::max_exponent - 2;
  csvd_testing::SplitMix64 g{0x9A5EULL};
  const auto part = [&](int k) {
    const R sig = R(1) + R(g.Next() >> 11) * R(0x1p-53);
    return std::ldexp((g.Next() & 1) ? -sig : sig, k);
  };
  for (int k = kLow; k <= kHigh; ++k)
    for (int j : {k, -k, 0, w, -w - 1, k / 2}) {
      for (const Elem x :
           {Elem(part(k), R(0)), Elem(R(0), part(k)), Elem(part(k), part(j))}) {
        R h = -1, hq = -1;
        const Elem got = csvd_internal::Polar<M>(x, h);
        const Elem quot = csvd_internal::Polar<M, PhaseStep::kQuotient>(x, hq);
        EXPECT_TRUE(same(got, scaled(x, PhaseStep::kNewton)))
            << "Newton step, exponents " << k << ", " << j;
        EXPECT_TRUE(same(quot, scaled(x, PhaseStep::kQuotient)))
            << "quotient, exponents " << k << ", " << j;
        EXPECT_TRUE(SameBits(h, M::Modulus(x)) && SameBits(hq, M::Modulus(x)))
            << "modulus, exponents " << k << ", " << j;
      }
    }
  R h = -1;
  EXPECT_TRUE(
      same(csvd_internal::Polar<M>(Elem(R(0), R(0)), h), Elem(R(1), R(0))) &&
      h == 0)
      << "x = 0";
}

template <class M>
class PolarOf : public ::testing::Test {};
using PolarModels =
    ::testing::Types<csvd_internal::Float, csvd_internal::Double,
                     csvd_internal::Extended>;
TYPED_TEST_SUITE(PolarOf, PolarModels, InternalModelName);
TYPED_TEST(PolarOf, GivesTheScaledBits) {
  ExpectPolarBitsOfTheScaledFormula<TypeParam>();
}
