// The namespaced interface (csvd/svd.h) under the four precision models, as
// typed tests: one body per behaviour, one row per model, eps the unit
// roundoff of the model's values (2^-64 Extended, 2^-53 Double and Spec,
// 2^-24 Float) in the ratios of test_ratios.h.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bits.h"
#include "csvd.h"
#include "lapack.h"
#include "splitmix64.h"
#include "svd_models.h"

namespace {

using csvd::Status;
using csvd::Vectors;
using csvd::View;
using csvd_testing::kThreshold;
using csvd_testing::Matrix;
using csvd_testing::SplitMix64;

template <class M>
class SvdModel : public ::testing::Test {};

using Models =
    ::testing::Types<csvd_testing::SpecModel, csvd_testing::ExtendedModel,
                     csvd_testing::DoubleModel, csvd_testing::FloatModel,
                     csvd_testing::ExtendedJacobiModel,
                     csvd_testing::DoubleJacobiModel,
                     csvd_testing::FloatJacobiModel>;
TYPED_TEST_SUITE(SvdModel, Models, csvd_testing::ModelName);

// The kinds of input. Each model gets the same values rounded to its parts.
enum Kind {
  kUniform,        // parts uniform in [-1, 1), all significand bits used
  kGraded,         // row i scaled by 2^(-12 (i mod 8)): down to 2^-84, whose
                   // squares underflow float; tiny rotation pairs
  kRankDeficient,  // a column repeats another, and one is zero
  kHuge,           // scaled to just below the overflow of the values' type
  kTiny,           // scaled to just above its underflow
  kBidiagonal,     // upper bidiagonal, row i scaled by 2^(-6 i): down to
                   // 2^-186 (float's range ends at 2^-149), pairs of tiny
                   // elements next to ones near 1 in every QR sweep
  kKinds
};
const char* const kKindNames[kKinds] = {"uniform", "graded", "rank-deficient",
                                        "huge",    "tiny",   "bidiagonal"};

inline std::size_t Size(int k) { return static_cast<std::size_t>(k); }

struct Shape {
  int m, n;
};

// Every m, n <= 8, both orientations; capacity boundaries; and 16, 24, 32
// square, tall and wide.
std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  for (int m = 1; m <= 8; ++m)
    for (int n = 1; n <= 8; ++n) shapes.push_back({m, n});
  for (Shape s : {Shape{9, 9}, Shape{17, 16}, Shape{1, 32}, Shape{32, 1}})
    shapes.push_back(s);
  for (int big : {16, 24, 32})
    for (Shape s :
         {Shape{big, big}, Shape{big, big / 2 + 1}, Shape{big / 2 + 1, big}})
      shapes.push_back(s);
  return shapes;
}

// The groups of shapes that the summary reports.
int Group(Shape s) {
  const bool small = s.m <= 8 && s.n <= 8;
  if (s.m == s.n) return small ? 0 : 3;
  if (s.m > s.n) return small ? 1 : 4;
  return small ? 2 : 5;
}
const char* const kGroupNames[6] = {"m = n <= 8",  "m > n, <= 8",
                                    "m < n, <= 8", "square 9..32",
                                    "tall 16..32", "wide 16..32"};

template <class M>
Matrix<typename M::C> Make(Kind kind, int m, int n, std::uint64_t seed) {
  using C = typename M::C;
  using R = typename M::R;
  using L = std::numeric_limits<typename M::S>;
  SplitMix64 g(seed);
  Matrix<C> a(m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const long double im = g.Extended();
      a(i, j) = C(R(g.Extended()), R(im));
    }
  int e = 0;
  if (kind == kHuge) e = L::max_exponent - 8;  // |A| <= 32 * 2 * 2^e
  if (kind == kTiny) e = L::min_exponent + 8;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const int f = kind == kGraded       ? -12 * (i % 8)
                    : kind == kBidiagonal ? -6 * i
                                          : e;
      a(i, j) = C(std::ldexp(a(i, j).real(), f), std::ldexp(a(i, j).imag(), f));
    }
  if (kind == kBidiagonal)
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j)
        if (j != i && j != i + 1) a(i, j) = C();
  if (kind == kRankDeficient && n > 1)
    for (int i = 0; i < m; ++i) {
      a(i, n - 1) = a(i, 0);
      if (n > 2) a(i, n / 2) = C();
    }
  return a;
}

// The singular values of a as the Extended model gives them: the oracle of
// the less precise models.
template <class C>
std::vector<long double> ExtendedValues(const Matrix<C>& a) {
  Matrix<std::complex<long double>> x(a.rows, a.cols);
  for (std::size_t i = 0; i < a.data.size(); ++i)
    x.data[i] = csvd_testing::Widen(a.data[i]);
  std::vector<long double> s(std::size_t(std::min(a.rows, a.cols)));
  EXPECT_EQ(csvd::svdvals(x.cview(), s.data()), Status::kSuccess);
  return s;
}

// The singular values of a as zgesvd gives them: a brought into [1, 2) by a
// power of two (exact), rounded to double, and the values scaled back.
template <class C>
std::vector<long double> LapackValues(const Matrix<C>& a) {
  const int m = a.rows, n = a.cols, k = std::min(m, n);
  const int e = csvd_testing::ratios_detail::ScaleExponent(
      csvd_testing::ratios_detail::LargestPart(
          0, csvd_testing::Judged(a.cview())));
  std::vector<std::complex<double>> x(std::size_t(m * n));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      x[std::size_t(i + j * m)] = std::complex<double>(
          double(std::ldexp(static_cast<long double>(a(i, j).real()), e)),
          double(std::ldexp(static_cast<long double>(a(i, j).imag()), e)));
  std::vector<double> s(Size(k));
  std::vector<std::complex<double>> work(4096);
  std::vector<double> rwork(Size(5 * k));
  const int lwork = 4096, one = 1;
  int info = 0;
  std::complex<double> dummy;
  zgesvd_("N", "N", &m, &n, x.data(), &m, s.data(), &dummy, &one, &dummy, &one,
          work.data(), &lwork, rwork.data(), &info, 1, 1);
  EXPECT_EQ(info, 0);
  std::vector<long double> r(Size(k));
  for (int l = 0; l < k; ++l)
    r[std::size_t(l)] = std::ldexp((long double)s[std::size_t(l)], -e);
  return r;
}

// The worst ratios of one group of shapes.
struct Worst {
  long double resid = 0, orthU = 0, orthV = 0, extra = 0, values = 0;
};

// Bit equality of values: for x87 long double the 10 bytes of the value,
// not the padding that follows them.
template <class R>
bool SameBits(R x, R y) {
  static_assert(std::is_floating_point_v<R>);
  constexpr std::size_t bytes =
      std::numeric_limits<R>::digits == 64 ? 10 : sizeof(R);
  return std::memcmp(&x, &y, bytes) == 0;
}

template <class T>
bool SameBits(const View<T>& x, const View<T>& y) {
  if (x.rows != y.rows || x.cols != y.cols) return false;
  for (int i = 0; i < x.rows; ++i)
    for (int j = 0; j < x.cols; ++j)
      if (!SameBits(x(i, j).real(), y(i, j).real()) ||
          !SameBits(x(i, j).imag(), y(i, j).imag()))
        return false;
  return true;
}

template <class S>
bool SameBits(const std::vector<S>& x, const std::vector<S>& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!SameBits(x[i], y[i])) return false;
  return true;
}

// The test ratios at every shape and kind: the residual, the orthogonality
// of U and of the rows of Vh, U^H B, and the singular values against the
// Extended model (Extended itself: against zgesvd, normwise at 2^-53). The
// reduced factors, the values alone and U^H B without vectors must be the
// same bits as the full call's.
TYPED_TEST(SvdModel, RatiosAtEveryShape) {
  using M = TypeParam;
  using C = typename M::C;
  using S = typename M::S;
  Worst worst[6];
  for (const Shape shape : Shapes())
    for (int kind = 0; kind < kKinds; ++kind)
      for (std::uint64_t rep = 0; rep < 4; ++rep) {
        const int m = shape.m, n = shape.n, k = std::min(m, n), p = 3;
        const std::uint64_t seed =
            std::uint64_t(m * 100 + n) * 1000 + std::uint64_t(kind * 10) + rep;
        const Matrix<C> a = Make<M>(Kind(kind), m, n, seed);
        const Matrix<C> b = Make<M>(kUniform, m, p, seed + 1);
        Matrix<C> u(m, m), vh(n, n), z = b;
        std::vector<S> s(Size(k));
        const View<C> zv = z.view();
        const std::string where = std::string(M::name) + " " +
                                  std::to_string(m) + "x" + std::to_string(n) +
                                  " " + kKindNames[kind] + " seed " +
                                  std::to_string(seed);
        ASSERT_EQ(M::Svd(a.cview(), s.data(), u.view(), vh.view(), &zv,
                         Vectors::kFull),
                  Status::kSuccess)
            << where;

        // V = Vh^H, the factor the ratios take.
        Matrix<C> v(n, n);
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) v(i, j) = std::conj(vh(j, i));
        using csvd_testing::Judged;
        Worst r;
        r.resid = csvd_testing::ResidualRatio<S>(
            Judged(a.cview()), s.data(), Judged(u.cview()), Judged(v.cview()));
        r.orthU = csvd_testing::UnitaryRatio<S>(Judged(u.cview()));
        r.orthV = csvd_testing::UnitaryRatio<S>(Judged(v.cview()));
        r.extra = csvd_testing::ExtraRatio<S>(
            Judged(b.cview()), Judged(u.cview()), Judged(z.cview()));
        // Extended against zgesvd, at zgesvd's precision.
        constexpr bool extended =
            std::is_same_v<M, csvd_testing::ExtendedModel>;
        const std::vector<long double> ref =
            extended ? LapackValues(a) : ExtendedValues(a);
        r.values = extended ? csvd_testing::SingularValueRatio<double>(
                                  s.data(), ref.data(), k)
                            : csvd_testing::SingularValueRatio<S>(
                                  s.data(), ref.data(), k);
        for (int l = 1; l < k; ++l) {
          EXPECT_LE(s[Size(l)], s[Size(l - 1)]) << where;
        }
        for (long double x : {r.resid, r.orthU, r.orthV, r.extra, r.values})
          EXPECT_LE(x, kThreshold)
              << where << ": resid " << r.resid << ", orth U " << r.orthU
              << ", orth Vh " << r.orthV << ", U^H B " << r.extra << ", values "
              << r.values;
        Worst& w = worst[Group(shape)];
        w.resid = std::max(w.resid, r.resid);
        w.orthU = std::max(w.orthU, r.orthU);
        w.orthV = std::max(w.orthV, r.orthV);
        w.extra = std::max(w.extra, r.extra);
        w.values = std::max(w.values, r.values);

        // The reduced factors are the leading columns of U and rows of Vh.
        Matrix<C> ur(m, k), vhr(k, n);
        std::vector<S> sr(Size(k)), sv(Size(k));
        ASSERT_EQ(M::Svd(a.cview(), sr.data(), ur.view(), vhr.view(), nullptr,
                         Vectors::kReduced),
                  Status::kSuccess)
            << where;
        EXPECT_TRUE(
            SameBits(ur.cview(), View<const C>(u.data.data(), m, k, m, 1)))
            << where;
        EXPECT_TRUE(
            SameBits(vhr.cview(), View<const C>(vh.data.data(), k, n, n, 1)))
            << where;
        // Values alone, and U^H B without vectors: the same bits.
        Matrix<C> z2 = b;
        const View<C> z2v = z2.view();
        ASSERT_EQ(M::Svd(a.cview(), sv.data(), View<C>(), View<C>(), &z2v,
                         Vectors::kNone),
                  Status::kSuccess)
            << where;
        EXPECT_TRUE(SameBits(sr, s) && SameBits(sv, s)) << where;
        EXPECT_TRUE(SameBits(z2.cview(), z.cview())) << where;
        if (M::name != std::string("Spec")) {
          // The values alone come from dqds, the others from the QR phase,
          // both on the same bidiagonal and each accurate relative to
          // every value: they agree to a few units of roundoff of each,
          // where the values lie well inside the normal range (below it
          // the QR phase keeps only the bits of a subnormal).
          std::vector<S> sn(Size(k));
          ASSERT_EQ(M::Svd(a.cview(), sn.data(), View<C>(), View<C>(), nullptr,
                           Vectors::kNone),
                    Status::kSuccess);
          for (int l = 0; l < k; ++l) {
            if (s[l] < std::numeric_limits<S>::min() / csvd_testing::kEps<S>)
              continue;
            EXPECT_LE(std::fabs(sn[l] - s[l]),
                      8 * k * csvd_testing::kEps<S> * s[l])
                << where << ": svdvals s[" << l << "]";
          }
        }
      }
  std::printf("%s, worst ratios (eps = 2^%d):\n", M::name,
              std::ilogb(csvd_testing::kEps<S>));
  for (int g = 0; g < 6; ++g)
    std::printf(
        "  %-12s resid %6.3Lf  orth U %6.3Lf  orth Vh %6.3Lf  U^H B %6.3Lf  "
        "values %6.3Lf\n",
        kGroupNames[g], worst[g].resid, worst[g].orthU, worst[g].orthV,
        worst[g].extra, worst[g].values);
}

// The storage of one call in one layout: A, B and the outputs in row-major
// arrays, column-major arrays, or as sub-blocks of larger column-major
// arrays (offset, leading dimension beyond the block).
template <class C>
struct Layout {
  std::vector<C> a, u, vh, b;
  View<C> av, uv, vhv, bv;
  Layout(int kind, int m, int n, int p) {
    const int pad = kind == 2 ? 5 : 0, off = kind == 2 ? 3 : 0;
    auto make = [&](std::vector<C>& store, int rows, int cols) {
      store.assign(std::size_t((rows + pad) * (cols + pad) + off + 1),
                   C(-7, 7));
      if (kind == 0) return csvd::RowMajor(store.data(), rows, cols);
      if (kind == 1) return csvd::ColMajor(store.data(), rows, cols);
      return csvd::ColMajor(store.data() + off, rows, cols, rows + pad);
    };
    av = make(a, m, n);
    uv = make(u, m, m);
    vhv = make(vh, n, n);
    bv = make(b, m, p);
  }
};

// The same matrix through a row-major view, a column-major view and a
// sub-block of a larger array gives the same bits.
TYPED_TEST(SvdModel, EveryLayoutGivesTheSameBits) {
  using M = TypeParam;
  using C = typename M::C;
  using S = typename M::S;
  for (const Shape shape :
       {Shape{5, 3}, Shape{3, 5}, Shape{12, 7}, Shape{20, 32}}) {
    const int m = shape.m, n = shape.n, k = std::min(m, n), p = 2;
    const Matrix<C> a = Make<M>(kUniform, m, n, 77);
    const Matrix<C> b = Make<M>(kUniform, m, p, 78);
    std::vector<S> s[3];
    Layout<C>* first = nullptr;
    std::vector<Layout<C>> layouts;
    layouts.reserve(3);
    for (int kind = 0; kind < 3; ++kind) {
      layouts.emplace_back(kind, m, n, p);
      Layout<C>& l = layouts.back();
      for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) l.av(i, j) = a(i, j);
        for (int j = 0; j < p; ++j) l.bv(i, j) = b(i, j);
      }
      s[kind].resize(Size(k));
      ASSERT_EQ(
          M::Svd(l.av, s[kind].data(), l.uv, l.vhv, &l.bv, Vectors::kFull),
          Status::kSuccess);
      if (kind == 0) continue;
      first = &layouts[0];
      const std::string where = std::to_string(m) + "x" + std::to_string(n) +
                                " layout " + std::to_string(kind);
      EXPECT_TRUE(SameBits(s[kind], s[0])) << where;
      EXPECT_TRUE(SameBits(View<const C>(l.uv), View<const C>(first->uv)))
          << where;
      EXPECT_TRUE(SameBits(View<const C>(l.vhv), View<const C>(first->vhv)))
          << where;
      EXPECT_TRUE(SameBits(View<const C>(l.bv), View<const C>(first->bv)))
          << where;
      // A stays as it was.
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) EXPECT_EQ(l.av(i, j), a(i, j)) << where;
    }
  }
}

// For m < n the results are those of A^H, swapped and conjugated:
// A^H = W S Z^H gives A = Z S W^H, so U = Vh(A^H)^H and Vh = U(A^H)^H.
TYPED_TEST(SvdModel, WideIsTheConjugateTransposeSwapped) {
  using M = TypeParam;
  using C = typename M::C;
  using S = typename M::S;
  for (const Shape shape :
       {Shape{1, 2}, Shape{3, 7}, Shape{8, 9}, Shape{5, 32}, Shape{16, 31}}) {
    const int m = shape.m, n = shape.n;
    const Matrix<C> a = Make<M>(kUniform, m, n, 5);
    Matrix<C> ah(n, m);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) ah(j, i) = std::conj(a(i, j));
    Matrix<C> u(m, m), vh(n, n), u2(n, n), vh2(m, m);
    std::vector<S> s(Size(m)), s2(Size(m));
    ASSERT_EQ(M::Svd(a.cview(), s.data(), u.view(), vh.view(), nullptr,
                     Vectors::kFull),
              Status::kSuccess);
    ASSERT_EQ(M::Svd(ah.cview(), s2.data(), u2.view(), vh2.view(), nullptr,
                     Vectors::kFull),
              Status::kSuccess);
    const std::string where = std::to_string(m) + "x" + std::to_string(n);
    EXPECT_TRUE(SameBits(s, s2)) << where;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j)
        ASSERT_EQ(u(i, j), std::conj(vh2(j, i))) << where;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        ASSERT_EQ(vh(i, j), std::conj(u2(j, i))) << where;
  }
}

// A valid call of 5 x 3 with B, outputs poisoned, and the mutations that make
// it invalid: each must return its status and write nothing.
template <class M>
struct Call {
  using C = typename M::C;
  using S = typename M::S;
  Matrix<C> a, u, vh, b;
  std::vector<S> s;
  View<const C> av;
  View<C> uv, vhv, bv;
  S* sp;
  Vectors vectors = Vectors::kFull;
  bool withB = true;
  explicit Call(int m = 5, int n = 3)
      : a(Make<M>(kUniform, m, n, 9)),
        u(m, m, C(-3, 3)),
        vh(n, n, C(-4, 4)),
        b(Make<M>(kUniform, m, 2, 10)),
        s(std::size_t(std::min(m, n)) + 2, S(-5)),
        av(a.cview()),
        uv(u.view()),
        vhv(vh.view()),
        bv(b.view()),
        sp(s.data()) {}
  Status Run() {
    return M::Svd(av, sp, uv, vhv, withB ? &bv : nullptr, vectors);
  }
};

template <class M>
struct BadCase {
  const char* name;
  std::function<void(Call<M>&)> mutate;
  Status expected;
};

template <class M>
std::vector<BadCase<M>> BadCases() {
  using C = typename M::C;
  using R = typename M::R;
  const R nan = std::numeric_limits<R>::quiet_NaN();
  const R inf = std::numeric_limits<R>::infinity();
  return {
      {"rows above 32", [](Call<M>& c) { c.av.rows = 33; },
       Status::kInvalidArgument},
      {"negative columns", [](Call<M>& c) { c.av.cols = -1; },
       Status::kInvalidArgument},
      {"U of the wrong size", [](Call<M>& c) { c.uv.cols = 4; },
       Status::kInvalidArgument},
      {"full-size views for reduced vectors",
       [](Call<M>& c) { c.vectors = Vectors::kReduced; },
       Status::kInvalidArgument},
      {"no such choice of vectors", [](Call<M>& c) { c.vectors = Vectors(7); },
       Status::kInvalidArgument},
      {"null A", [](Call<M>& c) { c.av.data = nullptr; },
       Status::kInvalidArgument},
      {"null s", [](Call<M>& c) { c.sp = nullptr; }, Status::kInvalidArgument},
      {"null Vh", [](Call<M>& c) { c.vhv.data = nullptr; },
       Status::kInvalidArgument},
      {"U with row stride 0", [](Call<M>& c) { c.uv.rowStride = 0; },
       Status::kInvalidArgument},
      {"Vh with both strides 1",
       [](Call<M>& c) { c.vhv.rowStride = c.vhv.colStride = 1; },
       Status::kInvalidArgument},
      {"U and Vh overlap", [](Call<M>& c) { c.vhv.data = c.u.data.data() + 2; },
       Status::kInvalidArgument},
      {"s inside U",
       [](Call<M>& c) {
         c.sp = reinterpret_cast<typename M::S*>(c.u.data.data() + 1);
       },
       Status::kInvalidArgument},
      {"U over A",
       [](Call<M>& c) { c.av = View<const C>(c.u.data.data(), 5, 3, 3, 1); },
       Status::kInvalidArgument},
      {"B over Vh", [](Call<M>& c) { c.bv.data = c.vh.data.data(); },
       Status::kInvalidArgument},
      {"B with other rows than A", [](Call<M>& c) { c.bv.rows = 4; },
       Status::kInvalidArgument},
      {"B of 33 columns", [](Call<M>& c) { c.bv.cols = 33; },
       Status::kInvalidArgument},
      {"NaN in A", [nan](Call<M>& c) { c.a(2, 1) = C(1, nan); },
       Status::kNonFinite},
      {"infinity in A", [inf](Call<M>& c) { c.a(4, 2) = C(-inf, 0); },
       Status::kNonFinite},
      {"NaN in B", [nan](Call<M>& c) { c.b(0, 1) = C(nan, 0); },
       Status::kNonFinite},
  };
}

TYPED_TEST(SvdModel, BadArgumentsAndDataWriteNothing) {
  using M = TypeParam;
  {
    Call<M> control;
    ASSERT_EQ(control.Run(), Status::kSuccess) << "the unmutated call";
  }
  for (const BadCase<M>& bad : BadCases<M>()) {
    Call<M> c;
    bad.mutate(c);
    const Call<M> before = c;
    EXPECT_EQ(c.Run(), bad.expected) << bad.name;
    EXPECT_TRUE(SameBits(c.u.cview(), before.u.cview()) &&
                SameBits(c.vh.cview(), before.vh.cview()) &&
                SameBits(c.b.cview(), before.b.cview()) &&
                SameBits(c.s, before.s))
        << bad.name << ": an output was written";
  }
}

// An empty A is valid: no values, identity U and Vh where they are full,
// B unchanged; nothing needs storage for s.
TYPED_TEST(SvdModel, EmptyMatricesGiveEmptyResults) {
  using M = TypeParam;
  using C = typename M::C;
  for (const Shape shape : {Shape{0, 0}, Shape{0, 4}, Shape{4, 0}}) {
    const int m = shape.m, n = shape.n;
    const Matrix<C> a(m, n);
    Matrix<C> u(m, m, C(9, 9)), vh(n, n, C(9, 9));
    Matrix<C> b = Make<M>(kUniform, m, 2, 3), z = b;
    const View<C> zv = z.view();
    const std::string where = std::to_string(m) + "x" + std::to_string(n);
    EXPECT_EQ(
        M::Svd(a.cview(), nullptr, u.view(), vh.view(), &zv, Vectors::kFull),
        Status::kSuccess)
        << where;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) EXPECT_EQ(u(i, j), C(i == j)) << where;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_EQ(vh(i, j), C(i == j)) << where;
    EXPECT_TRUE(z.data == b.data) << where;
    EXPECT_EQ(M::Svd(a.cview(), nullptr, View<C>(nullptr, m, 0, 0, 0),
                     View<C>(nullptr, 0, n, 0, 0), nullptr, Vectors::kReduced),
              Status::kSuccess)
        << where;
    EXPECT_EQ(M::Svd(a.cview(), nullptr, View<C>(), View<C>(), nullptr,
                     Vectors::kNone),
              Status::kSuccess)
        << where;
  }
}

// Values outside the range of their type: kOutOfRange, each rounded into
// it; and an iteration that runs out of sweeps: kNoConvergence, with every
// result written and s still non-negative and ordered.
TYPED_TEST(SvdModel, OutcomesOfHardInput) {
  using M = TypeParam;
  using C = typename M::C;
  using R = typename M::R;
  using S = typename M::S;
  using L = std::numeric_limits<S>;
  const int n = 4;
  for (const R x : {R(L::max() / 2), R(L::min() / 64)}) {
    Matrix<C> a(n, n, C(x, 0));
    Matrix<C> u(n, n), vh(n, n);
    S s[n];
    EXPECT_EQ(
        M::Svd(a.cview(), s, u.view(), vh.view(), nullptr, Vectors::kFull),
        Status::kOutOfRange)
        << "elements " << static_cast<long double>(x);
    EXPECT_TRUE(x > 1 ? std::isinf(s[0]) : (s[0] < L::min() && s[0] > 0))
        << static_cast<long double>(s[0]);
    EXPECT_LE(csvd_testing::UnitaryRatio<S>(csvd_testing::Judged(u.cview())),
              kThreshold);
  }
  const Matrix<C> a = Make<M>(kUniform, 6, 6, 11);
  Matrix<C> u(6, 6, C(7, 7)), vh(6, 6, C(7, 7));
  S s[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(
      M::Solve(a.cview(), s, u.view(), vh.view(), nullptr, Vectors::kFull, 0),
      Status::kNoConvergence);
  for (int l = 0; l < 6; ++l) {
    EXPECT_GE(s[l], 0);
    if (l > 0) {
      EXPECT_LE(s[l], s[l - 1]);
    }
  }
  EXPECT_NE(u(0, 0), C(7, 7));
  EXPECT_NE(vh(5, 5), C(7, 7));
  EXPECT_EQ(M::Solve(a.cview(), s, u.view(), vh.view(), nullptr, Vectors::kFull,
                     6 * 8),
            Status::kSuccess)
      << "the default bound is not the cause";
}

// A nonzero extended A whose values all round to 0 in double has lost them:
// the Spec model reports kOutOfRange, as CheckedCSVD does, not a success of
// a zero matrix (it did, found by the fuzz target).
TEST(SpecModel, ValuesUnderflowingToZeroAreOutOfRange) {
  using Spec = csvd_testing::SpecModel;
  using C = Spec::C;
  for (const auto& [m, n] : {std::pair{1, 1}, {8, 9}, {17, 16}}) {
    Matrix<C> a(m, n), u(m, m), vh(n, n);
    a(m - 1, 0) = C(std::ldexp(1.0L, -16000), 0);
    double s[32];
    EXPECT_EQ(
        Spec::Svd(a.cview(), s, u.view(), vh.view(), nullptr, Vectors::kFull),
        Status::kOutOfRange)
        << m << " x " << n;
    EXPECT_EQ(s[0], 0);
  }
}

// The x87 models copy A as bytes and check its parts on their encodings
// (svd/work.h): the fault this pins is a check that takes an encoding
// otherwise than the x87 unit does. An unnormal (exponent nonzero, integer bit
// clear) and a pseudo-infinity are not numbers: kNonFinite. A pseudo-denormal
// (exponent 0, integer bit set) is the number of exponent 1: the largest part
// of A, tall or wide (whose copy is conjugated), every output bit as for that
// number in its own encoding (the Spec model's values underflow in double:
// the same kOutOfRange).
template <class M>
void ExpectX87EncodingsAsTheUnitTakesThem() {
  using C = typename M::C;
  using S = typename M::S;
  const long double tiny = std::ldexp(1.0L, -16384);  // below x
  for (const bool tall : {true, false}) {
    const int m = tall ? 5 : 3, n = tall ? 3 : 5;
    const std::string where = std::to_string(m) + " x " + std::to_string(n);
    const auto run = [&](long double x, Matrix<C>& u, Matrix<C>& vh,
                         std::vector<S>& s) {
      Matrix<C> a = Make<M>(kUniform, m, n, 12);
      for (C& e : a.data) e *= tiny;
      a(1, 2) = C(0.5L * tiny, -x);
      return M::Svd(a.cview(), s.data(), u.view(), vh.view(), nullptr,
                    Vectors::kFull);
    };
    for (const long double bad :
         {csvd_testing::X87Encoded(0x4000000000000000ULL, 16383),
          csvd_testing::X87Encoded(0x8000000000000000ULL, 0x7FFF)}) {
      Matrix<C> u(m, m), vh(n, n);
      std::vector<S> s(3);
      EXPECT_EQ(run(bad, u, vh, s), Status::kNonFinite) << where;
    }
    Matrix<C> u(m, m), vh(n, n), u1(m, m), vh1(n, n);
    std::vector<S> s(3), s1(3);
    const std::uint64_t significand = 0x8000000000000001ULL;
    const Status pseudo =
        run(csvd_testing::X87Encoded(significand, 0), u, vh, s);
    EXPECT_EQ(pseudo,
              run(csvd_testing::X87Encoded(significand, 1), u1, vh1, s1))
        << where;
    EXPECT_TRUE(SameBits(s, s1) && SameBits(u.cview(), u1.cview()) &&
                SameBits(vh.cview(), vh1.cview()))
        << where;
  }
}

TEST(SpecModel, X87EncodingsAsTheUnitTakesThem) {
  ExpectX87EncodingsAsTheUnitTakesThem<csvd_testing::SpecModel>();
}
TEST(ExtendedModel, X87EncodingsAsTheUnitTakesThem) {
  ExpectX87EncodingsAsTheUnitTakesThem<csvd_testing::ExtendedModel>();
}

// The Spec row is CSVD: for m >= n <= 8 its values, U, Vh and U^H B are
// CSVD's bits, whichever capacity the call runs in (B of 2 columns keeps
// it at 8; of 9 or 20 columns moves it to 16 or 32, and its values and
// vectors must not move).
TEST(SpecModel, IsCsvdAtEveryCapacity) {
  using M = csvd_testing::SpecModel;
  using C = M::C;
  for (const Shape shape : {Shape{8, 8}, Shape{5, 3}, Shape{7, 1}})
    for (int p : {2, 9, 20}) {
      const int m = shape.m, n = shape.n;
      const Matrix<C> a = Make<M>(kUniform, m, n, 21);
      const Matrix<C> b = Make<M>(kUniform, m, p, 22);
      ComplexMatrix x, u, v;
      double s[maxA];
      const int q = n + p <= maxA ? p : 0;  // the columns CSVD can take
      for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j)
          x[i][j] = Complex(a(i, j).real(), a(i, j).imag());
        for (int j = 0; j < q; ++j)
          x[i][n + j] = Complex(b(i, j).real(), b(i, j).imag());
      }
      CSVD(x, m, n, q, m, n, s, u, v);

      Matrix<C> uu(m, m), vh(n, n), z = b;
      std::vector<double> ss(Size(n));
      const View<C> zv = z.view();
      ASSERT_EQ(M::Svd(a.cview(), ss.data(), uu.view(), vh.view(), &zv,
                       Vectors::kFull),
                Status::kSuccess);
      const std::string where = std::to_string(m) + "x" + std::to_string(n) +
                                ", p = " + std::to_string(p);
      EXPECT_TRUE(SameBits(ss, std::vector<double>(s, s + n))) << where;
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
          ASSERT_TRUE(SameBits(uu(i, j).real(), u[i][j].re) &&
                      SameBits(uu(i, j).imag(), u[i][j].im))
              << where << ": U(" << i << ", " << j << ")";
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          ASSERT_TRUE(SameBits(vh(i, j).real(), v[j][i].re) &&
                      SameBits(vh(i, j).imag(), -v[j][i].im))
              << where << ": Vh(" << i << ", " << j << ")";
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < q; ++j)
          ASSERT_TRUE(SameBits(z(i, j).real(), x[i][n + j].re) &&
                      SameBits(z(i, j).imag(), x[i][n + j].im))
              << where << ": U^H B(" << i << ", " << j << ")";
    }
}

}  // namespace
