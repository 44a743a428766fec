// csvd-output-hash: one FNV-1a checksum per entry point over every output bit
// of a fixed set of calls: shapes 0..32 x 0..32 (CSVD and CheckedCSVD up to
// their 8 x 8), every choice of vectors, with and without extra columns,
// four kinds of matrix (uniform, graded over 2^+-40, a zero column, scaled
// to 2^-600), the same single calls by the Jacobi method (its models), the
// batch, least squares and the pseudo-inverse. A change that
// is meant to move no bit leaves every line as it was: run it before and
// after, under each compiler, and compare the output.

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bits.h"
#include "csvd.h"
#include "csvd/batch.h"
#include "csvd/lstsq.h"
#include "csvd/svd.h"
#include "csvd_checked.h"
#include "solve.h"
#include "splitmix64.h"

namespace {

using csvd_testing::BitHash;
using csvd_testing::SplitMix64;

constexpr int kKinds = 4;
constexpr int kMax = 32;

template <class R>
std::vector<std::complex<R>> Fill(SplitMix64& g, int kind, int m, int n) {
  std::vector<std::complex<R>> a(std::size_t(m) * std::size_t(n));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const double im = g.Uniform();
      const double re = g.Uniform();
      double f = 1;
      if (kind == 1) f = std::ldexp(1.0, (i * 37 + j * 11) % 81 - 40);
      if (kind == 3) f = 0x1p-600;
      a[std::size_t(i * n + j)] = std::complex<R>(R(re * f), R(im * f));
    }
  if (kind == 2 && n > 0)
    for (int i = 0; i < m; ++i) a[std::size_t(i * n + n / 2)] = {};
  return a;
}

struct Hashes {
  BitHash h;
  void Add(long double x) { h.Extended(x); }
  void Add(double x) { h.Double(x); }
  void Add(float x) { h.Bytes(&x, sizeof x); }
  template <class R>
  void Add(const std::complex<R>& z) {
    Add(z.real());
    Add(z.imag());
  }
  template <class T>
  void Add(const std::vector<T>& v) {
    for (const T& x : v) Add(x);
  }
  void Add(csvd::Status st) { h.Bytes(&st, sizeof st); }
  void Add(int x) { h.Bytes(&x, sizeof x); }
};

// The single calls by the given method: every shape up to kMax x kMax,
// each kind and each choice of vectors, into single; where joined is not
// null, every third also with three extra columns, into joined.
template <class M, class R, class S>
void HashCalls(SplitMix64& g, csvd::Method method, Hashes& single,
               Hashes* joined) {
  using C = std::complex<R>;
  using csvd::Vectors;
  const Vectors choices[] = {Vectors::kFull, Vectors::kReduced, Vectors::kNone};
  for (int m = 0; m <= kMax; ++m)
    for (int n = 0; n <= kMax; ++n)
      for (int kind = 0; kind < kKinds; ++kind) {
        const int k = m < n ? m : n;
        const std::vector<C> a = Fill<R>(g, kind, m, n);
        const csvd::View<const C> av = csvd::RowMajor(a.data(), m, n);
        for (Vectors vec : choices) {
          const int uc = vec == Vectors::kFull      ? m
                         : vec == Vectors::kReduced ? k
                                                    : 0;
          const int vr = vec == Vectors::kFull      ? n
                         : vec == Vectors::kReduced ? k
                                                    : 0;
          std::vector<S> s(std::size_t(k) + 1, S(-7));
          std::vector<C> u(std::size_t(m) * std::size_t(uc) + 1, C(-3));
          std::vector<C> vh(std::size_t(vr) * std::size_t(n) + 1, C(-5));
          const csvd::Status st = csvd_internal::Solve<M>(
              av, s.data(), csvd::RowMajor(u.data(), m, uc),
              csvd::RowMajor(vh.data(), vr, n), nullptr, vec, -1, method);
          single.Add(st);
          single.Add(s);
          single.Add(u);
          single.Add(vh);
          // With three extra columns.
          if (joined != nullptr && (m + n + kind) % 3 == 0) {
            std::vector<C> b = Fill<R>(g, kind == 2 ? 0 : kind, m, 3);
            csvd::View<C> bv = csvd::RowMajor(b.data(), m, 3);
            const csvd::Status sj = csvd_internal::Solve<M>(
                av, s.data(), csvd::RowMajor(u.data(), m, uc),
                csvd::RowMajor(vh.data(), vr, n), &bv, vec, -1, method);
            joined->Add(sj);
            joined->Add(s);
            joined->Add(u);
            joined->Add(vh);
            joined->Add(b);
          }
        }
      }
}

template <class M, class R, class S>
void HashModel(const char* name) {
  using C = std::complex<R>;
  Hashes single, joined, batch, ls, pi;
  SplitMix64 g(20261224);
  HashCalls<M, R, S>(g, csvd::Method::kQR, single, &joined);
  std::printf("%-9s single   %016llx\n", name,
              static_cast<unsigned long long>(single.h.h));
  std::printf("%-9s joined   %016llx\n", name,
              static_cast<unsigned long long>(joined.h.h));
  if constexpr (csvd_internal::HasJacobi<M>()) {
    // The same calls by the Jacobi method, less the extra columns, on
    // matrices of their own seed: the lines of the QR method stay as they
    // were.
    Hashes jacobi;
    SplitMix64 gj(20261225);
    HashCalls<M, R, S>(gj, csvd::Method::kJacobi, jacobi, nullptr);
    std::printf("%-9s jacobi   %016llx\n", name,
                static_cast<unsigned long long>(jacobi.h.h));
  }
  if constexpr (std::is_same_v<R, S>) {
    // The batch: 5 matrices of each shape in a row of 1..kMax, two threads.
    for (int m = 1; m <= kMax; m += 3)
      for (int n = 1; n <= kMax; n += 5) {
        const int k = m < n ? m : n, count = 5;
        std::vector<C> a;
        for (int b = 0; b < count; ++b) {
          const std::vector<C> one = Fill<R>(g, b % kKinds, m, n);
          a.insert(a.end(), one.begin(), one.end());
        }
        std::vector<S> s(std::size_t(k * count));
        std::vector<C> u(std::size_t(m * m * count)),
            vh(std::size_t(n * n * count));
        std::vector<csvd::Status> st(count);
        csvd::svd_batched(
            csvd::Batch<const C>(csvd::RowMajor(a.data(), m, n), m * n, count),
            s.data(), k,
            csvd::Batch<C>(csvd::RowMajor(u.data(), m, m), m * m, count),
            csvd::Batch<C>(csvd::RowMajor(vh.data(), n, n), n * n, count),
            st.data(), csvd::Vectors::kFull, 2);
        for (csvd::Status x : st) batch.Add(x);
        batch.Add(s);
        batch.Add(u);
        batch.Add(vh);
      }
    // Least squares and the pseudo-inverse with the default, a large and a
    // zero rcond.
    const R rconds[] = {R(-1), R(1e-3), R(0)};
    for (int m = 0; m <= kMax; m += 1)
      for (int n = 0; n <= kMax; n += 3)
        for (int kind = 0; kind < kKinds; ++kind) {
          const int k = m < n ? m : n, p = 1 + (m + n) % 4;
          const std::vector<C> a = Fill<R>(g, kind, m, n);
          const std::vector<C> b = Fill<R>(g, 0, m, p);
          for (R rc : rconds) {
            std::vector<C> x(std::size_t(n * p) + 1, C(-1));
            std::vector<S> s(std::size_t(k) + 1, S(-1));
            std::vector<S> res(std::size_t(p), S(-1));
            int rank = -1;
            ls.Add(csvd::lstsq(csvd::RowMajor(a.data(), m, n),
                               csvd::RowMajor(b.data(), m, p),
                               csvd::RowMajor(x.data(), n, p), rc, &rank,
                               s.data(), res.data()));
            ls.Add(rank);
            ls.Add(x);
            ls.Add(s);
            ls.Add(res);
            std::vector<C> ap(std::size_t(n * m) + 1, C(-1));
            pi.Add(csvd::pinv(csvd::RowMajor(a.data(), m, n),
                              csvd::RowMajor(ap.data(), n, m), rc));
            pi.Add(ap);
          }
        }
    std::printf("%-9s batch    %016llx\n", name,
                static_cast<unsigned long long>(batch.h.h));
    std::printf("%-9s lstsq    %016llx\n", name,
                static_cast<unsigned long long>(ls.h.h));
    std::printf("%-9s pinv     %016llx\n", name,
                static_cast<unsigned long long>(pi.h.h));
  }
}

// CSVD and CheckedCSVD on every argument combination up to 8 x 8.
void HashRoutine() {
  Hashes plain, checked;
  SplitMix64 g(8);
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n)
      for (int p = 0; p + n <= maxA; p += 2)
        for (int nu : {0, n, m})
          for (int nv : {0, n})
            for (int kind = 0; kind < kKinds; ++kind) {
              const std::vector<std::complex<double>> x =
                  Fill<double>(g, kind, m, n + p);
              ComplexMatrix a, u, v;
              for (int i = 0; i < maxA; ++i)
                for (int j = 0; j < maxA; ++j)
                  a[i][j] = u[i][j] = v[i][j] = Complex(-9, 9);
              for (int i = 0; i < m; ++i)
                for (int j = 0; j < n + p; ++j) {
                  const auto z = x[std::size_t(i * (n + p) + j)];
                  a[i][j] = Complex(z.real(), z.imag());
                }
              ComplexMatrix a2;
              for (int i = 0; i < maxA; ++i)
                for (int j = 0; j < maxA; ++j) a2[i][j] = a[i][j];
              double s[maxA] = {};
              CSVD(a, m, n, p, nu, nv, s, u, v);
              plain.h.Matrix(a);
              plain.h.Matrix(u);
              plain.h.Matrix(v);
              for (double y : s) plain.Add(y);
              const CSVDStatus st = CheckedCSVD(a2, m, n, p, nu, nv, s, u, v);
              checked.Add(st);
              checked.h.Matrix(a2);
              checked.h.Matrix(u);
              checked.h.Matrix(v);
              for (double y : s) checked.Add(y);
            }
  std::printf("CSVD      routine  %016llx\n",
              static_cast<unsigned long long>(plain.h.h));
  std::printf("CSVD      checked  %016llx\n",
              static_cast<unsigned long long>(checked.h.h));
}

}  // namespace

int main() {
  HashRoutine();
  HashModel<csvd_internal::Spec, long double, double>("Spec");
  HashModel<csvd_internal::Extended, long double, long double>("Extended");
  HashModel<csvd_internal::Double, double, double>("Double");
  HashModel<csvd_internal::Float, float, float>("Float");
  return 0;
}
