#include "compare.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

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

// sin of the angle between column k of x and column k of y (unit columns of
// length rows), after the best unit phase is applied to y.
template <class X, class Y>
ext SinAngle(const X& x, const Y& y, int rows, int k) {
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

// The largest gap ratio: for each well separated s[k] of the k = min(m, n)
// reference values sr, sin angle(column k of x, column k of y) * gap_k /
// scale. The gap includes the distance to 0 when m != n. False if no value
// is well separated.
template <typename Real, class X, class Y>
bool Angles(const Real* sr, int m, int n, const X& x, const Y& y, int rows,
            ext eps, ext scale, double* worst) {
  const ext smax = sr[0];
  if (!(smax > 0)) return false;
  const int kk = std::min(m, n);
  bool any = false;
  for (int k = 0; k < kk; ++k) {
    ext gap = m != n ? ext(sr[k]) : smax;
    for (int j = 0; j < kk; ++j)
      if (j != k) gap = std::min(gap, std::fabs(ext(sr[k]) - ext(sr[j])));
    if (!(gap >= std::sqrt(eps) * smax)) continue;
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

// The rows x cols block of an N x N row-major array.
template <std::size_t N>
csvd_testing::View<cx> Sub(const cx (&a)[N][N], int rows, int cols) {
  return {&a[0][0], rows, cols, std::ptrdiff_t(N), 1};
}

}  // namespace

template <class Real, class D>
Ratios Judge(const TestMatrix& t, const D& d, const D* versus,
             const Reference& ref, bool known) {
  const int m = t.m, n = t.n, p = t.p, k = std::min(m, n);
  const ext eps = csvd_testing::kEps<Real>;
  Ratios r;
  for (int i = 0; i < kNumRatios; ++i) {
    r.value[i] = 0;
    r.has[i] = false;
  }

  if (d.nu >= k && d.nv >= k)
    Set(r, kResidual,
        double(csvd_testing::ResidualRatio<Real>(
            Block(t, m, n), d.s, Sub(d.u, m, k), Sub(d.v, n, k))));
  if (d.nu > 0)
    Set(r, kOrthoU,
        double(csvd_testing::UnitaryRatio<Real>(Sub(d.u, m, d.nu))));
  if (d.nv > 0)
    Set(r, kOrthoV,
        double(csvd_testing::UnitaryRatio<Real>(Sub(d.v, n, d.nv))));

  if (known)
    Set(r, kSvExact,
        double(csvd_testing::SingularValueRatio<Real>(d.s, t.sv, k)));
  Set(r, kSvRef, double(csvd_testing::SingularValueRatio<Real>(d.s, ref.s, k)));

  // The extra columns: with all of U, ||Y - U Z||; with fewer columns the
  // first nu rows of Z against the projections U^H Y, and the length of
  // every column of Z against its column of Y.
  if (p > 0)
    Set(r, kExtra,
        double(csvd_testing::ExtraRatio<Real>(
            Block(t, m, p, n), Sub(d.u, m, d.nu), Sub(d.z, m, p))));
  bool ordered = true;
  for (int i = 0; i < k; ++i)
    if (!(d.s[i] >= 0) || (i > 0 && !(d.s[i] <= d.s[i - 1]))) ordered = false;
  Set(r, kOrder, ordered ? 0 : double(1 / eps));

  double worst = 0;
  if (d.nu > 0 && Angles(ref.s, m, n, d.u, ref.u, m, eps, eps, &worst))
    Set(r, kRefAngleU, worst);
  worst = 0;
  if (d.nv > 0 && Angles(ref.s, m, n, d.v, ref.v, n, eps, eps, &worst))
    Set(r, kRefAngleV, worst);

  if (versus) {
    Set(r, kSvLapack,
        double(csvd_testing::SingularValueRatio<Real>(d.s, versus->s, k)));
    ext rel = 0;
    for (int i = 0; i < k; ++i)
      if (versus->s[i] > 0)
        rel = Worse(rel, std::fabs(ext(d.s[i]) - versus->s[i]) / versus->s[i]);
    Set(r, kSvRelative, Checked(rel / (k * eps)));
    // The difference of two backward stable results: LAPACK's own error is
    // part of it, hence the max(m,n) of its backward error bound.
    const ext scale = eps * std::max(m, n);
    worst = 0;
    if (d.nu > 0 &&
        Angles(versus->s, m, n, d.u, versus->u, m, eps, scale, &worst))
      Set(r, kAngleU, worst);
    worst = 0;
    if (d.nv > 0 &&
        Angles(versus->s, m, n, d.v, versus->v, n, eps, scale, &worst))
      Set(r, kAngleV, worst);
  }
  return r;
}

template Ratios Judge<double>(const TestMatrix&, const Decomposition&,
                              const Decomposition*, const Reference&, bool);
template Ratios Judge<long double>(const TestMatrix&, const WideDecomposition&,
                                   const WideDecomposition*, const Reference&,
                                   bool);
template Ratios Judge<double>(const TestMatrix&, const WideDecomposition&,
                              const WideDecomposition*, const Reference&, bool);
template Ratios Judge<float>(const TestMatrix&, const WideDecomposition&,
                             const WideDecomposition*, const Reference&, bool);

Ratios Evaluate(const CaseId&, const TestMatrix& t, const Decomposition& d,
                const Decomposition* lapack, const Reference& ref) {
  return Judge<double>(t, d, lapack, ref, t.known);
}

void DropLapackErrors(Ratios& mine, const Ratios& lapack) {
  // LAPACK's vectors are a yardstick only where they are right: when the
  // routine's vectors disagree with them beyond the threshold, the extended
  // reference sides with the routine (within the threshold) and not with
  // LAPACK (beyond it), the disagreement is LAPACK's error and the ratio is
  // left out. Seen on graded bidiagonal matrices, where zgesvd's V is 98
  // units off the reference.
  const Ratio pairs[2][2] = {{kAngleU, kRefAngleU}, {kAngleV, kRefAngleV}};
  for (const auto& pair : pairs) {
    const Ratio versus = pair[0], ref = pair[1];
    if (mine.has[versus] && mine.value[versus] > kThreshold && mine.has[ref] &&
        mine.value[ref] <= kThreshold && lapack.has[ref] &&
        lapack.value[ref] > kThreshold)
      mine.has[versus] = false;
  }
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

namespace {

template <class R, class D>
void GesvdInto(const TestMatrix& t, D* d) {
  using C = std::complex<R>;
  constexpr int N = kMaxSize;
  const int m = t.m, n = t.n, p = t.p, k = std::min(m, n);
  C a[N * N], u[N * N], vt[N * N];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) a[i + j * m] = C(t.a[i][j]);
  // Far more than the 2 min(m,n) + max(m,n) required; at the sizes of
  // CSVD's corpus also more than the blocked optimum.
  const int lwork = 1024;
  C work[lwork];
  R rwork[5 * N];
  R s[N] = {};
  int info = 0;
  const auto gesvd = [] {
    if constexpr (std::is_same_v<R, float>)
      return &cgesvd_;
    else
      return &zgesvd_;
  }();
  gesvd("A", "A", &m, &n, a, &m, s, u, &m, vt, &n, work, &lwork, rwork, &info,
        1, 1);
  const int size = int(sizeof d->s / sizeof d->s[0]);
  d->info = info;
  d->nu = m;
  d->nv = n;
  for (int i = 0; i < size; ++i) {
    d->s[i] = i < k ? s[i] : 0;
    for (int j = 0; j < size; ++j) {
      d->u[i][j] = i < m && j < m ? Widened(u[i + j * m]) : 0;
      // V = (V^H)^H.
      d->v[i][j] = i < n && j < n ? Widened(std::conj(vt[j + i * n])) : 0;
      d->z[i][j] = 0;
    }
  }
  // Z = U^H Y in the precision of the routine.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p; ++j) {
      C x = 0;
      for (int l = 0; l < m; ++l)
        x += std::conj(u[l + i * m]) * C(t.a[l][n + j]);
      d->z[i][j] = Widened(x);
    }
}

}  // namespace

template <class R>
void RunGesvd(const TestMatrix& t, WideDecomposition* d) {
  GesvdInto<R>(t, d);
}

template void RunGesvd<double>(const TestMatrix&, WideDecomposition*);
template void RunGesvd<float>(const TestMatrix&, WideDecomposition*);

void RunZgesvd(const TestMatrix& t, Decomposition* d) {
  GesvdInto<double>(t, d);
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
  DropLapackErrors(c.csvd_ratios, c.lapack_ratios);
  return c;
}

void Append(std::string& out, const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  out += buf;
}

void AppendMatrix(std::string& out, const TestMatrix& t) {
  Append(out, "A (columns 0..%d) and B (columns %d..%d), re im:\n", t.n - 1,
         t.n, t.n + t.p - 1);
  for (int i = 0; i < t.m; ++i) {
    for (int j = 0; j < t.n + t.p; ++j)
      Append(out, "%s%.17g %.17g", j == 0 ? "  " : ", ", t.a[i][j].real(),
             t.a[i][j].imag());
    out += "\n";
  }
}

void AppendRatios(std::string& out, const Ratios& x, const Ratios& y,
                  const char* xname, const char* yname) {
  Append(out, "%-9s %24s %24s\n", "ratio", xname, yname);
  for (int k = 0; k < kNumRatios; ++k) {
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
}

std::string Describe(const Comparison& c) {
  const CaseId& id = c.id;
  const char* kind = accuracy::Info(id.kind).name;
  const unsigned long long seed = id.seed;
  std::string out;
  Append(out, "case: kind %s, m %d, n %d, p %d, nu %d, nv %d, seed %llu\n",
         kind, id.m, id.n, id.p, id.nu, id.nv, seed);
  Append(out, "replay: csvd-accuracy --case %s %d %d %d %d %d %llu\n", kind,
         id.m, id.n, id.p, id.nu, id.nv, seed);
  AppendMatrix(out, c.matrix);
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
  AppendRatios(out, c.csvd_ratios, c.lapack_ratios, "CSVD", "zgesvd");
  return out;
}

}  // namespace accuracy
