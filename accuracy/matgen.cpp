#include "matgen.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "splitmix64.h"

namespace accuracy {
namespace {

using ext = long double;
using cd = std::complex<double>;
using cx = std::complex<long double>;

const double kPi = 3.14159265358979323846;

// The shared seeded stream, with the distributions the kinds draw from.
class Rng : public csvd_testing::SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // Uniform on [0, 1), 53 random bits.
  double Unit() { return double(Next() >> 11) * 0x1p-53; }
  // Uniform on [lo, hi).
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  // Standard normal, by Box-Muller on (0, 1] x [0, 1).
  double Gauss() {
    const double r = std::sqrt(-2.0 * std::log(1.0 - Unit()));
    return r * std::cos(2.0 * kPi * Unit());
  }
  cd GaussComplex() {
    const double re = Gauss();
    return cd(re, Gauss());
  }
  cd Phase() {
    const double t = 2.0 * kPi * Unit();
    return cd(std::cos(t), std::sin(t));
  }
  double Sign() { return (Next() >> 63) ? -1.0 : 1.0; }
};

const std::vector<KindInfo> kKinds = {
    {Kind::kZero, "zero", true},
    {Kind::kIdentity, "identity", true},
    {Kind::kDiagArith, "diag-arith", true},
    {Kind::kDiagGeom, "diag-geom", true},
    {Kind::kDiagCluster, "diag-cluster", true},
    {Kind::kUdvArith, "udv-arith", true},
    {Kind::kUdvGeom, "udv-geom", true},
    {Kind::kUdvCluster, "udv-cluster", true},
    {Kind::kUniformReal, "uniform-real", false},
    {Kind::kUniformComplex, "uniform-complex", false},
    {Kind::kGaussReal, "gauss-real", false},
    {Kind::kGaussComplex, "gauss-complex", false},
    {Kind::kRank1, "rank-1", true},
    {Kind::kRankDeficient, "rank-n-1", true},
    {Kind::kRepeated, "repeated", true},
    {Kind::kGradedDown, "graded-down", false},
    {Kind::kGradedUp, "graded-up", false},
    {Kind::kBidiagonal, "bidiagonal", false},
    {Kind::kMixedMagnitude, "mixed-magnitude", false},
    {Kind::kStall4, "stall-4x4", true},
    {Kind::kGradedTriangular, "graded-triangular", false},
    {Kind::kGradedBidiagonal, "graded-bidiagonal", false},
    {Kind::kTinyPair, "tiny-pair", false},
};

const std::vector<Kind> kGradedKinds = {
    Kind::kGradedTriangular, Kind::kGradedBidiagonal, Kind::kTinyPair};

// The n values of a spacing "from 1 down to eps".
enum class Spacing { kArith, kGeom, kCluster };

void Spaced(Spacing spacing, int n, double* d) {
  for (int k = 0; k < n; ++k) {
    if (n == 1) {
      d[k] = 1.0;
    } else if (spacing == Spacing::kArith) {
      d[k] = 1.0 - (1.0 - kEps) * double(k) / double(n - 1);
    } else if (spacing == Spacing::kGeom) {
      d[k] = std::exp2(-53.0 * double(k) / double(n - 1));
    } else {
      d[k] = k == 0 ? 1.0 : kEps;
    }
  }
}

// A random m x m unitary matrix: Q of the QR factorization of a complex
// normal matrix, with R's diagonal positive. Gram-Schmidt, twice, at
// extended precision, so Q is unitary to far below double rounding.
void RandomUnitary(Rng& rng, int m, cx q[kMaxSize][kMaxSize]) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      const cd g = rng.GaussComplex();
      q[i][j] = cx(g.real(), g.imag());
    }
  for (int j = 0; j < m; ++j) {
    for (int pass = 0; pass < 2; ++pass)
      for (int l = 0; l < j; ++l) {
        cx r = 0;
        for (int i = 0; i < m; ++i) r += std::conj(q[i][l]) * q[i][j];
        for (int i = 0; i < m; ++i) q[i][j] -= r * q[i][l];
      }
    ext norm = 0;
    for (int i = 0; i < m; ++i) norm += std::norm(q[i][j]);
    norm = std::sqrt(norm);
    for (int i = 0; i < m; ++i) q[i][j] /= norm;
  }
}

// A = U(:, 0:n-1) * diag(d) * V^H, evaluated at extended precision and
// rounded to double once per part.
void Udv(Rng& rng, int m, int n, const double* d, TestMatrix& t) {
  cx u[kMaxSize][kMaxSize], v[kMaxSize][kMaxSize];
  RandomUnitary(rng, m, u);
  RandomUnitary(rng, n, v);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      cx x = 0;
      for (int k = 0; k < n; ++k) x += u[i][k] * ext(d[k]) * std::conj(v[j][k]);
      t.a[i][j] = cd(double(x.real()), double(x.imag()));
    }
  t.known = true;
  for (int k = 0; k < n; ++k) t.sv[k] = d[k];
}

// d placed on the diagonal in a random order, each times a random sign
// (half of the matrices) or a random phase (the other half).
void Diagonal(Rng& rng, int n, const double* d, TestMatrix& t) {
  int perm[kMaxSize];
  for (int k = 0; k < n; ++k) perm[k] = k;
  for (int k = n - 1; k > 0; --k) std::swap(perm[k], perm[rng.Below(k + 1)]);
  const bool real = rng.Below(2) == 0;
  for (int k = 0; k < n; ++k) {
    const cd f = real ? cd(rng.Sign(), 0.0) : rng.Phase();
    t.a[perm[k]][perm[k]] = d[k] * f;
  }
  // The exact singular values are the moduli of the stored elements.
  t.known = true;
  for (int k = 0; k < n; ++k)
    t.sv[k] = std::hypot(ext(t.a[k][k].real()), ext(t.a[k][k].imag()));
}

// Parts of mixed magnitude: zero, subnormal or 10^e, e uniform on [lo, hi].
double MixedPart(Rng& rng, double lo, double hi) {
  const double r = rng.Unit();
  if (r < 0.2) return 0.0;
  if (r < 0.3) return rng.Sign() * (1.0 - rng.Unit()) * 0x1p-1022;
  return rng.Sign() * std::pow(10.0, rng.Uniform(lo, hi));
}

// The 4x4 real matrix with singular values 3, 1, 1, 1. In larger shapes it is
// the leading block of a zero matrix; in smaller ones its leading block is
// used. Three of four matrices are transformed in ways that change no
// singular value and no bit of the elements: row and column permutations,
// factors from {1, i, -1, -i} on rows, and a power-of-two scale.
void Stall4(Rng& rng, int m, int n, TestMatrix& t) {
  static const double kM[4][4] = {
      {1, 0, 0, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {0, 0, 0, -1}};
  for (int i = 0; i < std::min(m, 4); ++i)
    for (int j = 0; j < std::min(n, 4); ++j) t.a[i][j] = kM[i][j];
  t.known = m >= 4 && n >= 4;
  if (t.known) {
    const double sv[4] = {3, 1, 1, 1};
    for (int k = 0; k < n; ++k) t.sv[k] = k < 4 ? sv[k] : 0.0;
  }
  if (rng.Below(4) == 0) return;
  const int scale = rng.Below(41) - 20;
  cd w[kMaxSize][kMaxSize];
  int rows[kMaxSize], cols[kMaxSize];
  for (int i = 0; i < m; ++i) rows[i] = i;
  for (int j = 0; j < n; ++j) cols[j] = j;
  for (int i = m - 1; i > 0; --i) std::swap(rows[i], rows[rng.Below(i + 1)]);
  for (int j = n - 1; j > 0; --j) std::swap(cols[j], cols[rng.Below(j + 1)]);
  static const cd kUnits[4] = {cd(1, 0), cd(0, 1), cd(-1, 0), cd(0, -1)};
  for (int i = 0; i < m; ++i) {
    const cd f = kUnits[rng.Below(4)] * std::ldexp(1.0, scale);
    for (int j = 0; j < n; ++j) w[i][j] = t.a[rows[i]][cols[j]] * f;
  }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) t.a[i][j] = w[i][j];
  if (t.known)
    for (int k = 0; k < n; ++k) t.sv[k] = std::ldexp(t.sv[k], scale);
}

// An element of modulus (1 + u) 2^e, u on [0, 1), e uniform on [-500, 500],
// with a random phase, or a random sign in a real matrix.
cd GradedElement(Rng& rng, bool real) {
  const int e = int(rng.Below(1001)) - 500;
  const double r = std::ldexp(1.0 + rng.Unit(), e);
  return real ? rng.Sign() * r : r * rng.Phase();
}

// Upper triangular (bidiagonal: only the diagonal and the superdiagonal) with
// graded elements; one matrix in four is real.
void Graded(Rng& rng, int m, int n, bool bidiagonal, TestMatrix& t) {
  const bool real = rng.Below(4) == 0;
  for (int i = 0; i < m; ++i)
    for (int j = i; j < n; ++j)
      if (!bidiagonal || j <= i + 1) t.a[i][j] = GradedElement(rng, real);
}

// The family of a 2 x 2 real triangle with a[0][1] = 1, a[0][0] a little
// above 2^-52 and a[1][1] a little above 2^-486: its diagonal value near
// the threshold makes a sweep cancel f to 0 beside an h near 2^-538, whose
// square is far below DBL_MIN. Here every diagonal element is one of the
// two, the superdiagonal +-1, and the whole matrix is times 2^k.
void TinyPair(Rng& rng, int n, TestMatrix& t) {
  const int k = int(rng.Below(1001)) - 500;
  for (int i = 0; i < n; ++i) {
    const double d = rng.Below(2) == 0 ? std::ldexp(1.0 + 0.3 * rng.Unit(), -52)
                                       : std::ldexp(1.0 + rng.Unit(), -486);
    t.a[i][i] = std::ldexp(rng.Sign() * d, k);
    if (i + 1 < n) t.a[i][i + 1] = std::ldexp(rng.Sign(), k);
  }
}

// Every call shape (m, n, p, nu, nv) of the contract, in a fixed order.
struct CallShape {
  int m, n, p, nu, nv;
};

std::vector<CallShape> AllCallShapes() {
  std::vector<CallShape> shapes;
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n)
      for (int p = 0; n + p <= maxA; ++p)
        for (int nu = n - 1; nu <= m; ++nu)
          for (int nv : {0, n})
            shapes.push_back({m, n, p, nu < n ? 0 : nu, nv});
  return shapes;
}

const std::vector<CallShape> kCallShapes = AllCallShapes();

}  // namespace

const int kSweepShapes = int(kCallShapes.size());

const std::vector<Kind>& GradedKinds() { return kGradedKinds; }

CaseId Sweep(Kind kind, std::uint64_t index) {
  const CallShape& shape = kCallShapes[index % kCallShapes.size()];
  Rng rng((std::uint64_t(kind) << 56) ^ index ^ 0x5eed5eed00000000ULL);
  CaseId c;
  c.kind = kind;
  c.m = shape.m;
  c.n = shape.n;
  c.p = shape.p;
  c.nu = shape.nu;
  c.nv = shape.nv;
  c.seed = rng.Next();
  return c;
}

const std::vector<KindInfo>& Kinds() { return kKinds; }

const KindInfo& Info(Kind kind) { return kKinds[int(kind)]; }

bool ParseKind(const std::string& name, Kind* kind) {
  for (const KindInfo& info : kKinds)
    if (name == info.name) {
      *kind = info.kind;
      return true;
    }
  return false;
}

TestMatrix Generate(Kind kind, int m, int n, int p, std::uint64_t seed) {
  // A wide case is the conjugate transpose of the tall case of the same
  // seed, with the first m rows of its B.
  if (m < n) {
    const TestMatrix tall = Generate(kind, n, m, p, seed);
    TestMatrix t = tall;
    t.m = m;
    t.n = n;
    for (int i = 0; i < kMaxSize; ++i)
      for (int j = 0; j < kMaxSize; ++j) t.a[i][j] = 0.0;
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) t.a[i][j] = std::conj(tall.a[j][i]);
      for (int j = 0; j < p; ++j) t.a[i][n + j] = tall.a[i][m + j];
    }
    return t;
  }
  TestMatrix t;
  t.kind = kind;
  t.m = m;
  t.n = n;
  t.p = p;
  t.seed = seed;
  t.known = false;
  t.exact = false;
  for (int i = 0; i < kMaxSize; ++i) {
    t.sv[i] = 0;
    for (int j = 0; j < kMaxSize; ++j) t.a[i][j] = 0.0;
  }
  Rng rng(seed);
  double d[kMaxSize];

  switch (kind) {
    case Kind::kZero:
      t.known = true;
      break;
    case Kind::kIdentity:
      for (int k = 0; k < n; ++k) t.a[k][k] = 1.0;
      t.known = true;
      for (int k = 0; k < n; ++k) t.sv[k] = 1.0;
      break;
    case Kind::kDiagArith:
    case Kind::kDiagGeom:
    case Kind::kDiagCluster:
      Spaced(Spacing(int(kind) - int(Kind::kDiagArith)), n, d);
      Diagonal(rng, n, d, t);
      break;
    case Kind::kUdvArith:
    case Kind::kUdvGeom:
    case Kind::kUdvCluster:
      Spaced(Spacing(int(kind) - int(Kind::kUdvArith)), n, d);
      Udv(rng, m, n, d, t);
      break;
    case Kind::kUniformReal:
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) t.a[i][j] = rng.Uniform(-1.0, 1.0);
      break;
    case Kind::kUniformComplex:
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
          const double re = rng.Uniform(-1.0, 1.0);
          t.a[i][j] = cd(re, rng.Uniform(-1.0, 1.0));
        }
      break;
    case Kind::kGaussReal:
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) t.a[i][j] = rng.Gauss();
      break;
    case Kind::kGaussComplex:
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) t.a[i][j] = rng.GaussComplex();
      break;
    case Kind::kRank1: {
      d[0] = rng.Uniform(0.5, 2.0);
      for (int k = 1; k < n; ++k) d[k] = 0.0;
      Udv(rng, m, n, d, t);
      break;
    }
    case Kind::kRankDeficient: {
      for (int k = 0; k < n - 1; ++k) d[k] = rng.Uniform(0.1, 1.0);
      d[n - 1] = 0.0;
      Udv(rng, m, n, d, t);
      break;
    }
    case Kind::kRepeated: {
      // r distinct values 1, 1/2, 1/4, ..., each repeated over a run of k.
      const int r = 1 + rng.Below(std::max(1, n / 2));
      for (int k = 0; k < n; ++k) d[k] = std::ldexp(1.0, -(k * r / n));
      Udv(rng, m, n, d, t);
      break;
    }
    case Kind::kGradedDown:
    case Kind::kGradedUp: {
      const int g = 1 + rng.Below(3);
      for (int j = 0; j < n; ++j) {
        const int e = kind == Kind::kGradedDown ? -g * j : g * (j - n + 1);
        const double scale = std::pow(10.0, double(e));
        for (int i = 0; i < m; ++i) t.a[i][j] = rng.GaussComplex() * scale;
      }
      break;
    }
    case Kind::kBidiagonal: {
      const double lim = -2.0 * std::log(kEps);
      for (int k = 0; k < n; ++k) {
        t.a[k][k] = rng.Sign() * std::exp(rng.Uniform(-lim, lim));
        if (k + 1 < n)
          t.a[k][k + 1] = rng.Sign() * std::exp(rng.Uniform(-lim, lim));
      }
      break;
    }
    case Kind::kMixedMagnitude: {
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
          const double re = MixedPart(rng, -20.0, 20.0);
          t.a[i][j] = cd(re, MixedPart(rng, -20.0, 20.0));
        }
      // One element of modulus at least 1: the kind measures the mix of
      // magnitudes within one matrix, not the size of the whole, which the
      // power-of-two scaling of CSVD takes out.
      const int i = rng.Below(m), j = rng.Below(n);
      t.a[i][j] = rng.Sign() * std::pow(10.0, rng.Uniform(0.0, 20.0));
      break;
    }
    case Kind::kStall4:
      Stall4(rng, m, n, t);
      break;
    case Kind::kGradedTriangular:
    case Kind::kGradedBidiagonal:
      Graded(rng, m, n, kind == Kind::kGradedBidiagonal, t);
      break;
    case Kind::kTinyPair:
      TinyPair(rng, n, t);
      break;
  }

  for (int i = 0; i < m; ++i)
    for (int j = n; j < n + p; ++j) t.a[i][j] = rng.GaussComplex();
  // The values of the products U D V^H are those of the product before its
  // rounding to double; the others are those of the stored elements.
  t.exact = t.known &&
            !(kind >= Kind::kUdvArith && kind <= Kind::kUdvCluster) &&
            kind != Kind::kRank1 && kind != Kind::kRankDeficient &&
            kind != Kind::kRepeated;
  if (t.known) std::sort(t.sv, t.sv + n, [](ext x, ext y) { return x > y; });
  return t;
}

std::vector<CaseId> Corpus(Kind kind, int reps) {
  std::vector<CaseId> cases;
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n)
      for (int rep = 0; rep < reps; ++rep) {
        Rng rng((std::uint64_t(kind) << 48) ^ (std::uint64_t(m) << 40) ^
                (std::uint64_t(n) << 32) ^ std::uint64_t(rep));
        CaseId c;
        c.kind = kind;
        c.m = m;
        c.n = n;
        c.seed = rng.Next();
        c.p = rng.Below(maxA - n + 1);
        // Most cases ask for both factors, so that the residual is formed.
        static const int kNu[8] = {2, 2, 2, 1, 1, 2, 0, 0};
        static const int kNv[8] = {1, 1, 1, 1, 1, 0, 1, 0};
        const int pick = rng.Below(8);
        c.nu = kNu[pick] == 2 ? m : kNu[pick] * n;
        c.nv = kNv[pick] * n;
        cases.push_back(c);
      }
  return cases;
}

}  // namespace accuracy
