#include "compare.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "lapack.h"
#include "test_ratios.h"

namespace accuracy {

namespace {

using ext = long double;
using cd = std::complex<double>;

const RatioInfo kRatios[kNumRatios] = {
    {"resid", "||A - U S V^H|| / (||A|| max(m,n) eps)", true},
    {"orth U", "||I - U^H U|| / (m eps)", true},
    {"orth V", "||I - V^H V|| / (n eps)", true},
    {"s exact", "max |s - s_exact| / (s_max n eps), kinds with known s", true},
    {"s ref", "max |s - s_ref| / (s_max n eps)", true},
    {"U^H B", "||Y - U Z|| / (||Y|| m eps), Z = U^H Y as returned", true},
    {"order", "0 if s is non-negative and non-increasing, else 1/eps", true},
    {"angle U", "max sin angle(u_k, u_ref_k) / (eps s_max / gap_k)", true},
    {"angle V", "max sin angle(v_k, v_ref_k) / (eps s_max / gap_k)", true},
    {"s zgesvd", "max |s - s_zgesvd| / (s_max n eps)", true},
    {"U zgesvd",
     "max sin angle(u_k, u_zgesvd_k) / (eps max(m,n) s_max / gap_k)", true},
    {"V zgesvd",
     "max sin angle(v_k, v_zgesvd_k) / (eps max(m,n) s_max / gap_k)", true},
    {"s rel", "max |s - s_zgesvd| / (s_zgesvd n eps), not a test ratio", false},
};

// A ratio that is NaN counts as the worst possible, so that it fails.
double Checked(ext r) {
  if (std::isnan(r)) return std::numeric_limits<double>::infinity();
  return double(r);
}

// The larger of two errors, where NaN is larger than anything.
ext Worse(ext x, ext y) { return std::isnan(x) || y <= x ? x : y; }

cx Widen(cd x) { return cx(x.real(), x.imag()); }

// sin of the angle between column k of x and column k of y (unit columns of
// length rows), after the best unit phase is applied to y.
ext SinAngle(const cx x[maxA][maxA], const cx y[maxA][maxA], int rows, int k) {
  cx proj = 0;
  ext xx = 0;
  for (int i = 0; i < rows; ++i) {
    proj += std::conj(y[i][k]) * x[i][k];
    xx += std::norm(x[i][k]);
  }
  ext rr = 0;
  for (int i = 0; i < rows; ++i) rr += std::norm(x[i][k] - y[i][k] * proj);
  return xx > 0 ? std::sqrt(rr / xx) : 1;
}

// The largest gap ratio: for each well separated s[k] of the reference
// values sr, sin angle(column k of x, column k of y) * gap_k / scale.
// False if no value is well separated.
template <typename Real>
bool Angles(const Real* sr, int m, int n, const cx x[maxA][maxA],
            const cx y[maxA][maxA], int rows, ext scale, double* worst) {
  const ext smax = sr[0];
  if (!(smax > 0)) return false;
  bool any = false;
  for (int k = 0; k < n; ++k) {
    ext gap = m > n ? ext(sr[k]) : smax;
    for (int j = 0; j < n; ++j)
      if (j != k) gap = std::min(gap, std::fabs(ext(sr[k]) - ext(sr[j])));
    if (!(gap >= std::sqrt(ext(kEps)) * smax)) continue;
    any = true;
    const double r = Checked(SinAngle(x, y, rows, k) * gap / (scale * smax));
    *worst = double(Worse(*worst, r));
  }
  return any;
}

void Set(Ratios& r, Ratio which, double value) {
  r.value[which] = value;
  r.has[which] = true;
}

}  // namespace

Ratios Evaluate(const CaseId& id, const TestMatrix& t, const Decomposition& d,
                const Decomposition* lapack, const Reference& ref) {
  using csvd_testing::Block;
  const int m = id.m, n = id.n, p = id.p;
  Ratios r;
  for (int k = 0; k < kNumRatios; ++k) {
    r.value[k] = 0;
    r.has[k] = false;
  }

  if (d.nu >= n && d.nv == n)
    Set(r, kResidual,
        double(csvd_testing::ResidualRatio(
            Block(t.a, m, n), d.s, Block(d.u, m, n), Block(d.v, n, n))));
  if (d.nu > 0)
    Set(r, kOrthoU, double(csvd_testing::UnitaryRatio(Block(d.u, m, d.nu))));
  if (d.nv > 0)
    Set(r, kOrthoV, double(csvd_testing::UnitaryRatio(Block(d.v, n, d.nv))));

  if (t.known)
    Set(r, kSvExact, double(csvd_testing::SingularValueRatio(d.s, t.sv, n)));
  Set(r, kSvRef, double(csvd_testing::SingularValueRatio(d.s, ref.s, n)));

  // The extra columns: with all of U, ||Y - U Z||; with fewer columns the
  // first nu rows of Z against the projections U^H Y, and the length of
  // every column of Z against its column of Y.
  if (p > 0)
    Set(r, kExtra,
        double(csvd_testing::ExtraRatio(
            Block(t.a, m, p, n), Block(d.u, m, d.nu), Block(d.z, m, p))));
  bool ordered = true;
  for (int k = 0; k < n; ++k)
    if (!(d.s[k] >= 0) || (k > 0 && !(d.s[k] <= d.s[k - 1]))) ordered = false;
  Set(r, kOrder, ordered ? 0 : 1 / kEps);

  double worst = 0;
  if (d.nu > 0 && Angles(ref.s, m, n, d.u, ref.u, m, kEps, &worst))
    Set(r, kRefAngleU, worst);
  worst = 0;
  if (d.nv > 0 && Angles(ref.s, m, n, d.v, ref.v, n, kEps, &worst))
    Set(r, kRefAngleV, worst);

  if (lapack) {
    Set(r, kSvLapack,
        double(csvd_testing::SingularValueRatio(d.s, lapack->s, n)));
    ext rel = 0;
    for (int k = 0; k < n; ++k)
      if (lapack->s[k] > 0)
        rel = Worse(rel, std::fabs(ext(d.s[k]) - lapack->s[k]) / lapack->s[k]);
    Set(r, kSvRelative, Checked(rel / (n * kEps)));
    // The difference of two backward stable results: zgesvd's own error is
    // part of it, hence the max(m,n) of its backward error bound.
    const ext scale = ext(kEps) * std::max(m, n);
    worst = 0;
    if (d.nu > 0 && Angles(lapack->s, m, n, d.u, lapack->u, m, scale, &worst))
      Set(r, kAngleU, worst);
    worst = 0;
    if (d.nv > 0 && Angles(lapack->s, m, n, d.v, lapack->v, n, scale, &worst))
      Set(r, kAngleV, worst);
  }
  return r;
}

CSVDStatus RunCsvd(const CaseId& id, const TestMatrix& t, Decomposition* d) {
  ComplexMatrix a, u, v, a2;
  for (int i = 0; i < maxA; ++i)
    for (int j = 0; j < maxA; ++j) {
      a[i][j] = Complex(t.a[i][j].real(), t.a[i][j].imag());
      u[i][j] = v[i][j] = Complex();
    }
  std::memcpy(static_cast<void*>(a2), a, sizeof a2);
  double s[maxA] = {};
  const CSVDStatus status =
      CheckedCSVD(a2, id.m, id.n, id.p, id.nu, id.nv, s, u, v);
  CSVD(a, id.m, id.n, id.p, id.nu, id.nv, s, u, v);
  d->nu = id.nu;
  d->nv = id.nv;
  d->info = 0;
  for (int i = 0; i < maxA; ++i) {
    d->s[i] = s[i];
    for (int j = 0; j < maxA; ++j) {
      d->u[i][j] = cx(u[i][j].re, u[i][j].im);
      d->v[i][j] = cx(v[i][j].re, v[i][j].im);
      d->z[i][j] = j < id.p ? cx(a[i][id.n + j].re, a[i][id.n + j].im) : 0;
    }
  }
  return status;
}

const RatioInfo& Info(Ratio r) { return kRatios[r]; }

double Ratios::Worst(Ratio* which) const {
  double worst = -1;
  *which = kNumRatios;
  for (int k = 0; k < kNumRatios; ++k)
    if (has[k] && kRatios[k].tested && !(value[k] <= worst)) {
      worst = value[k];
      *which = Ratio(k);
    }
  return worst;
}

void RunZgesvd(const TestMatrix& t, Decomposition* d) {
  const int m = t.m, n = t.n, p = t.p;
  cd a[maxA * maxA], u[maxA * maxA], vt[maxA * maxA];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) a[i + j * m] = t.a[i][j];
  // Far more than the 2 min(m,n) + max(m,n) required, and than the blocked
  // optimum at this size.
  const int lwork = 1024;
  cd work[lwork];
  double rwork[5 * maxA];
  double s[maxA] = {};
  int info = 0;
  zgesvd_("A", "A", &m, &n, a, &m, s, u, &m, vt, &n, work, &lwork, rwork, &info,
          1, 1);
  d->info = info;
  d->nu = m;
  d->nv = n;
  for (int i = 0; i < maxA; ++i) {
    d->s[i] = i < n ? s[i] : 0;
    for (int j = 0; j < maxA; ++j) {
      d->u[i][j] = i < m && j < m ? Widen(u[i + j * m]) : 0;
      // V = (V^H)^H.
      d->v[i][j] = i < n && j < n ? Widen(std::conj(vt[j + i * n])) : 0;
      d->z[i][j] = 0;
    }
  }
  // Z = U^H Y in double.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p; ++j) {
      cd x = 0;
      for (int k = 0; k < m; ++k) x += std::conj(u[k + i * m]) * t.a[k][n + j];
      d->z[i][j] = Widen(x);
    }
}

Comparison Compare(const CaseId& id) {
  Comparison c;
  c.id = id;
  c.matrix = Generate(id.kind, id.m, id.n, id.p, id.seed);
  c.status = RunCsvd(id, c.matrix, &c.csvd);
  RunZgesvd(c.matrix, &c.lapack);
  c.ref = ReferenceSvd(c.matrix);
  c.csvd_ratios = Evaluate(id, c.matrix, c.csvd, &c.lapack, c.ref);
  CaseId full = id;
  full.nu = id.m;
  full.nv = id.n;
  c.lapack_ratios = Evaluate(full, c.matrix, c.lapack, nullptr, c.ref);
  // zgesvd's vectors are a yardstick only where they are right: when CSVD's
  // vectors disagree with them beyond the threshold, the extended reference
  // sides with CSVD (within the threshold) and not with zgesvd (beyond it),
  // the disagreement is zgesvd's error and the ratio is left out. Seen on
  // graded bidiagonal matrices, where zgesvd's V is 98 units off the
  // reference.
  const Ratio pairs[2][2] = {{kAngleU, kRefAngleU}, {kAngleV, kRefAngleV}};
  for (const auto& pair : pairs) {
    const Ratio versus = pair[0], ref = pair[1];
    const Ratios& x = c.csvd_ratios;
    const Ratios& y = c.lapack_ratios;
    if (x.has[versus] && x.value[versus] > kThreshold && x.has[ref] &&
        x.value[ref] <= kThreshold && y.has[ref] && y.value[ref] > kThreshold)
      c.csvd_ratios.has[versus] = false;
  }
  return c;
}

namespace {

void Append(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void Append(std::string& out, const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  out += buf;
}

}  // namespace

std::string Describe(const Comparison& c) {
  const CaseId& id = c.id;
  const char* kind = accuracy::Info(id.kind).name;
  const unsigned long long seed = id.seed;
  std::string out;
  Append(out, "case: kind %s, m %d, n %d, p %d, nu %d, nv %d, seed %llu\n",
         kind, id.m, id.n, id.p, id.nu, id.nv, seed);
  Append(out, "replay: csvd-accuracy --case %s %d %d %d %d %d %llu\n", kind,
         id.m, id.n, id.p, id.nu, id.nv, seed);
  Append(out, "A (columns 0..%d) and B (columns %d..%d), re im:\n", id.n - 1,
         id.n, id.n + id.p - 1);
  for (int i = 0; i < id.m; ++i) {
    for (int j = 0; j < id.n + id.p; ++j)
      Append(out, "%s%.17g %.17g", j == 0 ? "  " : ", ",
             c.matrix.a[i][j].real(), c.matrix.a[i][j].imag());
    out += "\n";
  }
  Append(out, "%2s %25s %25s %28s%s\n", "k", "s CSVD", "s zgesvd",
         "s reference", c.matrix.known ? "                  s exact" : "");
  for (int k = 0; k < id.n; ++k) {
    Append(out, "%2d %25.17g %25.17g %28.21Lg", k, c.csvd.s[k], c.lapack.s[k],
           c.ref.s[k]);
    if (c.matrix.known) Append(out, " %28.21Lg", c.matrix.sv[k]);
    out += "\n";
  }
  Append(out, "CheckedCSVD: %s\n", CSVDStatusName(c.status));
  if (c.lapack.info != 0) Append(out, "zgesvd INFO = %d\n", c.lapack.info);
  if (!c.ref.converged) out += "the reference did not converge\n";
  Append(out, "%-9s %24s %24s\n", "ratio", "CSVD", "zgesvd");
  for (int k = 0; k < kNumRatios; ++k) {
    const Ratios& x = c.csvd_ratios;
    const Ratios& y = c.lapack_ratios;
    if (!x.has[k] && !y.has[k]) continue;
    Append(out, "%-9s", kRatios[k].name);
    for (const Ratios* r : {&x, &y}) {
      if (r->has[k])
        Append(out, " %24.17g", r->value[k]);
      else
        Append(out, " %24s", "-");
    }
    Append(out, "%s\n", kRatios[k].tested ? "" : "  (not tested)");
  }
  return out;
}

}  // namespace accuracy
