// Bit-exactness guard for the robustness measures (sweep bound, scaling of
// extreme magnitudes): on ordinary input none of them may change a single
// output bit. Every combination of shape, p, nu and nv meets every matrix
// kind below; all output bits (s, the u and v blocks, the whole a block) go
// into one FNV-1a checksum, recorded with the routine before those measures
// existed. A changed checksum means some ordinary result changed: find it by
// bisecting the kinds or the shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bit_hash.h"
#include "csvd.h"
#include "splitmix64.h"

namespace {

using Rng = csvd_testing::SplitMix64;

// x + iy with x drawn first: the order of evaluation of function arguments
// is unspecified, and compilers differ in it.
template <class F>
Complex Pair(F part) {
  const long double re = part();
  return Complex(re, part());
}

using Fnv = csvd_testing::BitHash;

constexpr int kKinds = 10;

// Fills rows 0..m-1, columns 0..np-1 of a with ordinary values of one kind:
// finite, moduli below 2^201 and, where not zero, mostly above 2^-260: far
// inside the double range.
void Fill(int kind, Rng& r, ComplexMatrix a, int m, int n, int np) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < np; ++j) a[i][j] = Pair([&r] { return r.Uniform(); });
  switch (kind) {
    case 0:  // uniform complex, double parts
      break;
    case 1:  // uniform complex, full extended parts
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j)
          a[i][j] = Pair([&r] { return r.Extended(); });
      break;
    case 2:  // real
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j) a[i][j].im = 0.0L;
      break;
    case 3:  // graded columns, 2^-10 per column, and decimal grading of rows
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
          a[i][j] = a[i][j] * (std::ldexp(1.0L, -10 * j) * (i % 2 ? 1e-3L : 1));
      break;
    case 4:  // exact zeros in about a third of the places, also in B
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j)
          if (r.Below(3) == 0) a[i][j] = Complex();
      break;
    case 5:  // rank deficient: later columns repeat column 0, scaled
      for (int j = 1; j < n; ++j) {
        const long double f = (j % 2) ? 1.0L : -0.5L;
        for (int i = 0; i < m; ++i)
          a[i][j] = (j % 3 == 0) ? a[i][0] : a[i][0] * f;
      }
      break;
    case 6:  // small integers, many exact ties
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j) {
          const int re = r.Below(5) - 2;
          a[i][j] = Complex(re, r.Below(3) - 1);
        }
      break;
    case 7:  // the whole matrix at a power of two from 2^-200 to 2^200
    {
      const int e = r.Below(401) - 200;
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j)
          a[i][j] =
              Complex(std::ldexp(a[i][j].re, e), std::ldexp(a[i][j].im, e));
      break;
    }
    case 8:  // upper bidiagonal in A, with phases
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
          if (j != i && j != i + 1) a[i][j] = Complex();
      break;
    case 9:  // clustered: identity plus a perturbation of order 2^-40
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
          a[i][j] = Complex(i == j ? 1.0L : 0.0L, 0.0L) +
                    a[i][j] * std::ldexp(1.0L, -40);
      break;
  }
}

// Storage is prefilled with a pattern, so that the checksum also sees every
// element the routine leaves alone in the blocks it owns.
void Prefill(ComplexMatrix x, long double tag) {
  for (int i = 0; i < maxA; ++i)
    for (int j = 0; j < maxA; ++j) x[i][j] = Complex(tag + i, -tag - j);
}

struct Guard {
  std::uint64_t checksum;
  long calls;
};

Guard RunAll() {
  Fnv fnv;
  long calls = 0;
  Rng r{20261222};
  for (int kind = 0; kind < kKinds; ++kind)
    for (int m = 1; m <= maxA; ++m)
      for (int n = 1; n <= m; ++n)
        for (int p = 0; n + p <= maxA; ++p) {
          // nu: none, n, m and one count between them; nv: none and n.
          const int nus[4] = {0, n, m, (n + m + 1) / 2};
          for (int iu = 0; iu < 4; ++iu)
            for (int nv = 0; nv <= n; nv += n) {
              const int nu = nus[iu];
              if (iu == 3 && (nu == n || nu == m)) continue;
              ComplexMatrix a, u, v;
              double s[maxA];
              Prefill(a, 7.0L);
              Prefill(u, 11.0L);
              Prefill(v, 13.0L);
              for (int k = 0; k < maxA; ++k) s[k] = -1.0 - k;
              Fill(kind, r, a, m, n, n + p);
              CSVD(a, m, n, p, nu, nv, s, u, v);
              ++calls;
              for (int k = 0; k < n; ++k) fnv.Double(s[k]);
              for (int i = 0; i < m; ++i)
                for (int j = 0; j < n + p; ++j) fnv.Element(a[i][j]);
              for (int i = 0; i < m; ++i)
                for (int j = 0; j < nu; ++j) fnv.Element(u[i][j]);
              for (int i = 0; i < n; ++i)
                for (int j = 0; j < nv; ++j) fnv.Element(v[i][j]);
            }
        }
  return Guard{fnv.h, calls};
}

TEST(RobustBits, OrdinaryInputKeepsEveryOutputBit) {
  const Guard g = RunAll();
  EXPECT_EQ(g.calls, 14900);
  EXPECT_EQ(g.checksum, 0x38101acc057cbe06ull)
      << std::hex << "checksum 0x" << g.checksum;
}

}  // namespace
