#include "bidiagonal.h"

#include <cmath>

namespace accuracy {
namespace {

using quad = __float128;

// The number of singular values below x > 0: the negative pivots of T - x I
// less n (the n values -s[k] all lie below x). A zero pivot is replaced by
// a tiny negative one, as in LAPACK's dstebz: it stands for the limit from
// one side, which does not change the count.
int CountBelow(const quad* c2, int len, quad x, quad tiny) {
  int negative = 0;
  quad p = -x;
  for (int j = 0;; ++j) {
    if (p == 0) p = -tiny;
    if (p < 0) ++negative;
    if (j == len - 1) break;
    p = -x - c2[j] / p;
  }
  return negative - len / 2;
}

}  // namespace

void BidiagonalValues(const long double* d, const long double* e, int n,
                      long double* s) {
  if (n <= 0) return;
  quad c2[128];  // squares of the off-diagonal of T
  quad big = 0;
  for (int j = 0; j < n; ++j) {
    const quad dj = std::fabs(d[j]);
    c2[2 * j] = dj * dj;
    if (dj > big) big = dj;
    if (j < n - 1) {
      const quad ej = std::fabs(e[j]);
      c2[2 * j + 1] = ej * ej;
      if (ej > big) big = ej;
    }
  }
  const int len = 2 * n;
  if (big == 0) {
    for (int k = 0; k < n; ++k) s[k] = 0;
    return;
  }
  // Every value lies below 2 big (Gershgorin on T); the floor is far below
  // any value a test resolves and far above quad's underflow for the
  // entries the tests use.
  const quad top = 2 * big;
  const quad floor = big * static_cast<quad>(0x1p-15000L);
  const quad tiny = floor * static_cast<quad>(0x1p-300L);
  for (int k = 0; k < n; ++k) {
    // s[k], the (n - k)-th smallest: the x where CountBelow reaches n - k.
    const int want = n - k;
    quad lo = floor, hi = top;
    if (CountBelow(c2, len, lo, tiny) >= want) {
      s[k] = 0;
      continue;
    }
    for (int it = 0; it < 20000; ++it) {
      quad mid;
      if (hi > 4 * lo) {
        // Geometric while the bracket spans binades: the square root of
        // long double products need not be exact, only inside the bracket.
        mid = static_cast<quad>(std::sqrt(static_cast<long double>(lo)) *
                                std::sqrt(static_cast<long double>(hi)));
        if (!(mid > lo && mid < hi)) mid = lo + (hi - lo) / 2;
      } else {
        mid = lo + (hi - lo) / 2;
      }
      if (!(mid > lo && mid < hi)) break;  // adjacent: done to the last bit
      if (CountBelow(c2, len, mid, tiny) >= want)
        hi = mid;
      else
        lo = mid;
    }
    s[k] = static_cast<long double>(lo + (hi - lo) / 2);
  }
}

void GradedBidiagonal(Grading kind, double g, long double ulp, int n,
                      csvd_testing::SplitMix64& rng, long double* d,
                      long double* e) {
  const auto factor = [&rng] {
    const long double r = 1.5L + 0.5L * rng.Uniform();
    return rng.Uniform() < 0 ? -r : r;
  };
  const long double lnUlp = std::log(ulp);
  for (int i = 0; i < n; ++i) {
    switch (kind) {
      case Grading::kMonotone: {
        const double x = n == 1 ? g : g * (1 - 2.0 * i / (n - 1));
        d[i] = factor() * std::pow(10.0L, x);
        break;
      }
      case Grading::kRandom:
        d[i] = factor() * std::pow(10.0L, g * rng.Uniform());
        break;
      case Grading::kLapack16: {
        const long double sign = rng.Uniform() < 0 ? -1 : 1;
        d[i] = sign * std::exp(-2 * lnUlp * rng.Uniform());
        break;
      }
    }
  }
  for (int i = 0; i + 1 < n; ++i) {
    switch (kind) {
      case Grading::kMonotone:
        e[i] = factor() * std::sqrt(std::fabs(d[i] * d[i + 1]));
        break;
      case Grading::kRandom:
        e[i] = factor() * std::pow(10.0L, g * rng.Uniform());
        break;
      case Grading::kLapack16: {
        const long double sign = rng.Uniform() < 0 ? -1 : 1;
        e[i] = sign * std::exp(-2 * lnUlp * rng.Uniform());
        break;
      }
    }
  }
}

}  // namespace accuracy
