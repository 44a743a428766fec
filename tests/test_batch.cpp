// The batched interface (csvd/batch.h) under the three models a caller
// reaches through it: every matrix gets the bits of the single-matrix call
// whatever the number of threads, bad matrices get their own status and
// leave their outputs and their neighbours alone, a wrong batch writes
// nothing, and calls from several threads of the caller agree with serial
// ones.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "alloc_count.h"
#include "bits.h"
#include "csvd.h"
#include "csvd/batch.h"
#include "csvd/lstsq.h"
#include "csvd_checked.h"
#include "splitmix64.h"
#include "svd_models.h"

namespace {

using csvd::Batch;
using csvd::Status;
using csvd::Vectors;
using csvd::View;
using csvd_testing::Matrix;
using csvd_testing::SameBits;
using csvd_testing::SplitMix64;

template <class M>
class BatchModel : public ::testing::Test {};

using Models = ::testing::Types<
    csvd_testing::ExtendedModel, csvd_testing::DoubleModel,
    csvd_testing::FloatModel, csvd_testing::ExtendedJacobiModel,
    csvd_testing::DoubleJacobiModel, csvd_testing::FloatJacobiModel>;
TYPED_TEST_SUITE(BatchModel, Models, csvd_testing::ModelName);

// The first index at which two buffers differ in a bit, or -1.
template <class T>
long FirstDifference(const std::vector<T>& x, const std::vector<T>& y) {
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!SameBits(x[i], y[i])) return long(i);
  return x.size() == y.size() ? -1 : long(x.size());
}

// Where matrix b of a batch lies in its buffer: element (i, j) at
// base + b * stride + i * rs + j * cs.
struct Layout {
  std::ptrdiff_t base, stride, rs, cs;
  std::size_t size;  // of the buffer
  std::size_t At(int b, int i, int j) const {
    return std::size_t(base + b * stride + i * rs + j * cs);
  }
};

// Row-major matrices one after the other, 3 elements of gap before each.
Layout Stacked(int rows, int cols, int count) {
  const std::ptrdiff_t gap = 3, one = rows * cols + gap;
  return Layout{gap, one, cols, 1, std::size_t(gap + count * one)};
}
// The batch index fastest, as an image holds a matrix per pixel: element
// (i, j) of all matrices together; 2 elements after the end.
Layout Interleaved(int rows, int cols, int count) {
  return Layout{0, 1, std::ptrdiff_t(count) * cols, count,
                std::size_t(count * rows * cols + 2)};
}

// A buffer of T filled with a sentinel, and the batch that a layout makes of
// it.
template <class T>
struct Store {
  Layout layout;
  int rows, cols, count;
  std::vector<T> data;
  Store(Layout l, int r, int c, int n, T fill)
      : layout(l), rows(r), cols(c), count(n), data(l.size, fill) {}
  template <class U = T>
  Batch<U> batch() {
    return Batch<U>(
        View<U>(data.data() + layout.base, rows, cols, layout.rs, layout.cs),
        layout.stride, count);
  }
  T& operator()(int b, int i, int j) { return data[layout.At(b, i, j)]; }
};

// The sentinels of untouched storage.
template <class M>
typename M::C SentinelC() {
  return typename M::C(typename M::R(-0.375), typename M::R(1234.5));
}
template <class M>
typename M::S SentinelS() {
  return typename M::S(-2.5);
}
const Status kSentinelStatus = static_cast<Status>(99);

// The matrices of a batch: seeded uniform parts, and in a batch of more
// than 6 three bad ones: matrix 2 so small that its largest singular value
// is below the normal range (out of range), a NaN in matrix 5 and an
// infinity in the last.
constexpr int kTiny = 2, kNan = 5;

template <class M>
void Fill(Store<typename M::C>& a, std::uint64_t seed) {
  using R = typename M::R;
  SplitMix64 g(seed);
  for (int b = 0; b < a.count; ++b)
    for (int i = 0; i < a.rows; ++i)
      for (int j = 0; j < a.cols; ++j) {
        const R re = R(g.Extended());
        a(b, i, j) = typename M::C(re, R(g.Extended()));
      }
  if (a.count <= kNan + 1) return;
  const int tiny = std::numeric_limits<typename M::S>::min_exponent - 20;
  for (int i = 0; i < a.rows; ++i)
    for (int j = 0; j < a.cols; ++j) {
      const auto x = a(kTiny, i, j);
      a(kTiny, i, j) =
          typename M::C(std::ldexp(x.real(), tiny), std::ldexp(x.imag(), tiny));
    }
  a(kNan, a.rows - 1, a.cols - 1).real(std::numeric_limits<R>::quiet_NaN());
  a(a.count - 1, 0, 0).imag(std::numeric_limits<R>::infinity());
}

// One batched call, in the three stores of its outputs.
template <class M>
struct Outputs {
  using C = typename M::C;
  int k;
  Store<typename M::S> s;
  Store<C> u, vh;
  std::vector<Status> status;
  Outputs(int m, int n, int count, Vectors vectors, bool interleaved)
      : k(std::min(m, n)),
        s(Stacked(1, k, count), 1, k, count, SentinelS<M>()),
        u(Make(m, vectors == Vectors::kFull ? m : k, count, interleaved)),
        vh(Make(vectors == Vectors::kFull ? n : k, n, count, interleaved)),
        status(std::size_t(count), kSentinelStatus) {}
  static Store<C> Make(int r, int c, int count, bool interleaved) {
    return Store<C>(
        interleaved ? Interleaved(r, c, count) : Stacked(r, c, count), r, c,
        count, SentinelC<M>());
  }
  // The calls without a method for the QR rows, with one for the others.
  Status Run(const Batch<const C>& a, Vectors vectors, int threads) {
    typename M::S* const s0 = s.data.data() + s.layout.base;
    if constexpr (M::kMethod == csvd::Method::kQR) {
      if (vectors == Vectors::kNone)
        return csvd::svdvals_batched(a, s0, s.layout.stride, status.data(),
                                     threads);
      return csvd::svd_batched(a, s0, s.layout.stride, u.batch(), vh.batch(),
                               status.data(), vectors, threads);
    } else {
      if (vectors == Vectors::kNone)
        return csvd::svdvals_batched(a, s0, s.layout.stride, status.data(),
                                     M::kMethod, threads);
      return csvd::svd_batched(a, s0, s.layout.stride, u.batch(), vh.batch(),
                               status.data(), vectors, M::kMethod, threads);
    }
  }
};

// Every output of two batched calls, the statuses included, to the bit.
template <class M>
void ExpectSameOutputs(const Outputs<M>& got, const Outputs<M>& want) {
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(FirstDifference(got.s.data, want.s.data), -1);
  EXPECT_EQ(FirstDifference(got.u.data, want.u.data), -1);
  EXPECT_EQ(FirstDifference(got.vh.data, want.vh.data), -1);
}

struct Case {
  int m, n;
  Vectors vectors;
  bool interleaved;
  const char* name;
};
const Case kCases[] = {
    {8, 8, Vectors::kFull, false, "8x8 full, stacked"},
    {5, 3, Vectors::kReduced, true, "5x3 reduced, interleaved"},
    {3, 6, Vectors::kFull, true, "3x6 full, interleaved"},
    {7, 7, Vectors::kNone, false, "7x7 values, stacked"},
    {17, 16, Vectors::kFull, false, "17x16 full, stacked"},
};

// The outputs expected of a batch: each matrix decomposed alone by
// csvd::svd on packed copies, its results placed where the batch puts them;
// a matrix with non-finite data leaves its sentinels. Everything between the
// matrices keeps its sentinel too.
template <class M>
Outputs<M> Expected(Store<typename M::C>& a, const Case& c) {
  using C = typename M::C;
  Outputs<M> out(c.m, c.n, a.count, c.vectors, c.interleaved);
  for (int b = 0; b < a.count; ++b) {
    Matrix<C> x(c.m, c.n), u(out.u.rows, out.u.cols), vh(out.vh.rows, c.n);
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n; ++j) x(i, j) = a(b, i, j);
    std::vector<typename M::S> s(std::size_t(out.k));
    const Status st =
        M::Svd(x.cview(), s.data(), u.view(), vh.view(), nullptr, c.vectors);
    out.status[std::size_t(b)] = st;
    if (st == Status::kNonFinite) continue;
    for (int l = 0; l < out.k; ++l) out.s(b, 0, l) = s[std::size_t(l)];
    if (c.vectors == Vectors::kNone) continue;
    for (int i = 0; i < u.rows; ++i)
      for (int j = 0; j < u.cols; ++j) out.u(b, i, j) = u(i, j);
    for (int i = 0; i < vh.rows; ++i)
      for (int j = 0; j < vh.cols; ++j) out.vh(b, i, j) = vh(i, j);
  }
  return out;
}

// The thread counts of every comparison: one, two, one per core and the
// OpenMP default.
std::vector<int> ThreadCounts() { return {1, 2, omp_get_num_procs(), 0}; }

// Every matrix of a batch with three bad ones in it: the same status as
// alone, the same bits for 1, 2 and all threads, stacked and interleaved,
// and no element written outside the results of the good matrices.
TYPED_TEST(BatchModel, SameBitsAsAloneForAnyThreadCount) {
  using M = TypeParam;
  using C = typename M::C;
  constexpr int count = 61;  // not a multiple of any chunk or team size
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Store<C> a(
        c.interleaved ? Interleaved(c.m, c.n, count) : Stacked(c.m, c.n, count),
        c.m, c.n, count, SentinelC<M>());
    Fill<M>(a, 0xBA7C4ULL + std::uint64_t(c.m * 64 + c.n));
    const std::vector<C> input = a.data;
    const Outputs<M> want = Expected<M>(a, c);
    // The bad matrices are what the test is about: see that they are bad.
    ASSERT_EQ(want.status[kTiny], Status::kOutOfRange);
    ASSERT_EQ(want.status[kNan], Status::kNonFinite);
    ASSERT_EQ(want.status[count - 1], Status::kNonFinite);
    for (int threads : ThreadCounts()) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      Outputs<M> got(c.m, c.n, count, c.vectors, c.interleaved);
      EXPECT_EQ(got.Run(a.template batch<const C>(), c.vectors, threads),
                Status::kOutOfRange);  // the first bad matrix's status
      ExpectSameOutputs(got, want);
      EXPECT_EQ(FirstDifference(a.data, input), -1);  // A is only read
    }
  }
}

// pinv_batched gives every matrix the bits and the status of csvd::pinv
// alone, for stacked and interleaved batches and any thread count, and
// refuses a batch that is wrong as a whole without writing anything.
TYPED_TEST(BatchModel, PinvSameBitsAsAlone) {
  using M = TypeParam;
  using C = typename M::C;
  using R = typename M::R;
  constexpr int count = 19;
  for (const bool interleaved : {false, true})
    for (const auto& [m, n] : {std::pair{4, 3}, std::pair{2, 5}}) {
      SCOPED_TRACE(std::to_string(m) + "x" + std::to_string(n) +
                   (interleaved ? " interleaved" : " stacked"));
      Store<C> a(interleaved ? Interleaved(m, n, count) : Stacked(m, n, count),
                 m, n, count, SentinelC<M>());
      Fill<M>(a, 0x9114ULL + std::uint64_t(m * 8 + n));
      std::vector<std::vector<C>> want(count, std::vector<C>(n * m));
      std::vector<Status> wantStatus(count);
      const Batch<const C> ab = a.template batch<const C>();
      for (int b = 0; b < count; ++b)
        wantStatus[b] =
            csvd::pinv(ab[b], csvd::RowMajor(want[b].data(), n, m), R(-1));
      ASSERT_EQ(wantStatus[kNan], Status::kNonFinite);
      const Status first =
          *std::find_if(wantStatus.begin(), wantStatus.end(),
                        [](Status st) { return st != Status::kSuccess; });
      for (int threads : ThreadCounts()) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Store<C> p(
            interleaved ? Interleaved(n, m, count) : Stacked(n, m, count), n, m,
            count, SentinelC<M>());
        std::vector<Status> status(count, kSentinelStatus);
        EXPECT_EQ(csvd::pinv_batched(ab, p.template batch<C>(), R(-1),
                                     status.data(), threads),
                  first);
        for (int b = 0; b < count; ++b) {
          EXPECT_EQ(status[b], wantStatus[b]) << "matrix " << b;
          if (wantStatus[b] == Status::kNonFinite) continue;
          for (int i = 0; i < n; ++i)
            for (int j = 0; j < m; ++j)
              EXPECT_TRUE(SameBits(p(b, i, j), want[b][i * m + j]))
                  << "matrix " << b << " (" << i << ", " << j << ")";
        }
      }
    }

  // Wrong as a whole: no element of the output or of status is written.
  Store<C> a(Stacked(3, 2, 4), 3, 2, 4, SentinelC<M>());
  Fill<M>(a, 7);
  Store<C> p(Stacked(2, 3, 4), 2, 3, 4, SentinelC<M>());
  const std::vector<C> untouched = p.data;
  Status status[4] = {kSentinelStatus, kSentinelStatus, kSentinelStatus,
                      kSentinelStatus};
  Batch<C> overlapping = p.template batch<C>();
  overlapping.stride = 1;  // matrices over one another
  Batch<C> short_ = p.template batch<C>();
  short_.count = 3;
  const Batch<const C> ab = a.template batch<const C>();
  EXPECT_EQ(csvd::pinv_batched(ab, overlapping, R(-1), status, 0),
            Status::kInvalidArgument);
  EXPECT_EQ(csvd::pinv_batched(ab, short_, R(-1), status, 0),
            Status::kInvalidArgument);
  EXPECT_EQ(csvd::pinv_batched(ab, p.template batch<C>(),
                               std::numeric_limits<R>::quiet_NaN(), status, 0),
            Status::kInvalidArgument);
  EXPECT_EQ(csvd::pinv_batched(ab, p.template batch<C>(), R(-1), nullptr, 0),
            Status::kInvalidArgument);
  EXPECT_EQ(FirstDifference(p.data, untouched), -1);
  for (Status st : status) EXPECT_EQ(st, kSentinelStatus);
}

// A batch that is wrong as a whole: kInvalidArgument, and not one element
// written, the statuses included.
TYPED_TEST(BatchModel, WrongBatchWritesNothing) {
  using M = TypeParam;
  using C = typename M::C;
  using S = typename M::S;
  constexpr int m = 3, n = 3, count = 4;
  struct Args {
    Batch<const C> a;
    S* s;
    std::ptrdiff_t sStride;
    Batch<C> u, vh;
    Status* status;
    int threads;
  };
  struct Row {
    const char* name;
    std::function<void(Args&, Store<C>& storeA)> change;
  };
  const Row rows[] = {
      {"negative count", [](Args& x, Store<C>&) { x.a.count = -1; }},
      {"u holds fewer matrices", [](Args& x, Store<C>&) { x.u.count = 3; }},
      {"vh holds more matrices", [](Args& x, Store<C>&) { x.vh.count = 5; }},
      {"negative thread count", [](Args& x, Store<C>&) { x.threads = -1; }},
      {"no status array", [](Args& x, Store<C>&) { x.status = nullptr; }},
      {"no singular values", [](Args& x, Store<C>&) { x.s = nullptr; }},
      {"u of the reduced size", [](Args& x, Store<C>&) { x.u.first.cols = 2; }},
      {"every U in one place", [](Args& x, Store<C>&) { x.u.stride = 0; }},
      {"each Vh over the next", [](Args& x, Store<C>&) { x.vh.stride = 5; }},
      {"s_b over s_b+1", [](Args& x, Store<C>&) { x.sStride = 2; }},
      {"U and Vh one element apart",
       [](Args& x, Store<C>&) { x.u.first.data = x.vh.first.data + 1; }},
      {"U in the storage of A",
       [](Args& x, Store<C>& a) { x.u.first.data = a.data.data() + 3; }},
      {"status in the storage of s",
       [](Args& x, Store<C>&) { x.status = reinterpret_cast<Status*>(x.s); }},
      {"a batch stride that overflows",
       [](Args& x, Store<C>&) {
         x.a.stride = std::numeric_limits<std::ptrdiff_t>::max() / 2;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Store<C> a(Stacked(m, n, count), m, n, count, SentinelC<M>());
    Fill<M>(a, 7);
    Outputs<M> out(m, n, count, Vectors::kFull, false);
    const Outputs<M> before = out;
    Args x{a.template batch<const C>(),
           out.s.data.data() + out.s.layout.base,
           out.s.layout.stride,
           out.u.batch(),
           out.vh.batch(),
           out.status.data(),
           0};
    row.change(x, a);
    EXPECT_EQ(csvd::svd_batched(x.a, x.s, x.sStride, x.u, x.vh, x.status,
                                Vectors::kFull, x.threads),
              Status::kInvalidArgument);
    ExpectSameOutputs(out, before);
  }
}

// The edges of a valid batch: no matrices, and matrices with no elements
// (s empty and null, U and Vh identities as for a single empty matrix).
TYPED_TEST(BatchModel, EmptyBatches) {
  using M = TypeParam;
  using C = typename M::C;
  Status status = kSentinelStatus;
  EXPECT_EQ(csvd::svdvals_batched(Batch<const C>(), nullptr, 0, &status),
            Status::kSuccess);
  EXPECT_EQ(status, kSentinelStatus);

  Outputs<M> out(0, 2, 3, Vectors::kFull, false);
  const C none[1] = {};
  EXPECT_EQ(csvd::svd_batched(
                Batch<const C>(View<const C>(none, 0, 2, 2, 1), 0, 3), nullptr,
                0, out.u.batch(), out.vh.batch(), out.status.data()),
            Status::kSuccess);
  EXPECT_EQ(out.status, std::vector<Status>(3, Status::kSuccess));
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_EQ(out.vh(b, i, j), C(i == j ? 1 : 0));
}

// Inside a parallel region of the caller each call runs on its own thread
// (csvd/batch.h) and gives the bits of a serial call.
TYPED_TEST(BatchModel, CallsFromTheCallersParallelRegion) {
  using M = TypeParam;
  using C = typename M::C;
  const Case c{6, 5, Vectors::kFull, false, "6x5"};
  constexpr int count = 24, callers = 4;
  Store<C> a(Stacked(c.m, c.n, count), c.m, c.n, count, SentinelC<M>());
  Fill<M>(a, 11);
  const Outputs<M> want = Expected<M>(a, c);
  std::vector<Outputs<M>> got(callers,
                              Outputs<M>(c.m, c.n, count, c.vectors, false));
#pragma omp parallel for num_threads(callers)
  for (int t = 0; t < callers; ++t)
    got[std::size_t(t)].Run(a.template batch<const C>(), c.vectors, 0);
  for (int t = 0; t < callers; ++t) {
    SCOPED_TRACE("caller " + std::to_string(t));
    const Outputs<M>& g = got[std::size_t(t)];
    ExpectSameOutputs(g, want);
  }
}

// Several threads of the caller at once, each with storage of its own,
// through csvd::svd and the batched call with a team of its own: the bits
// of the serial calls.
TYPED_TEST(BatchModel, ConcurrentCallersGetTheSerialBits) {
  using M = TypeParam;
  using C = typename M::C;
  const Case c{8, 7, Vectors::kFull, true, "8x7"};
  constexpr int count = 40, callers = 6;
  Store<C> a(Interleaved(c.m, c.n, count), c.m, c.n, count, SentinelC<M>());
  Fill<M>(a, 13);
  const Outputs<M> want = Expected<M>(a, c);
  std::vector<Outputs<M>> batched(callers,
                                  Outputs<M>(c.m, c.n, count, c.vectors, true));
  std::vector<Outputs<M>> single = batched;
  std::vector<std::thread> pool;
  for (int t = 0; t < callers; ++t)
    pool.emplace_back([&, t] {
      Outputs<M>& o = batched[std::size_t(t)];
      o.Run(a.template batch<const C>(), c.vectors, 2);
      Outputs<M>& p = single[std::size_t(t)];
      const Batch<const C> in = a.template batch<const C>();
      const Batch<C> u = p.u.batch(), vh = p.vh.batch();
      for (int b = 0; b < count; ++b)
        p.status[std::size_t(b)] =
            csvd::svd(in[b], p.s.data.data() + p.s.layout.At(b, 0, 0), u[b],
                      vh[b], c.vectors, M::kMethod);
    });
  for (std::thread& th : pool) th.join();
  for (const std::vector<Outputs<M>>* outs : {&batched, &single})
    for (const Outputs<M>& g : *outs) {
      ExpectSameOutputs(g, want);
    }
}

// No heap memory per matrix: a serial batch allocates nothing, and a
// parallel one, once the runtime has its team, as much for ten times the
// matrices (the runtime's own bookkeeping per call, if any).
TYPED_TEST(BatchModel, NoHeapPerMatrix) {
  using M = TypeParam;
  using C = typename M::C;
  const Case c{4, 4, Vectors::kFull, false, "4x4"};
  constexpr int count = 300;
  Store<C> a(Stacked(c.m, c.n, count), c.m, c.n, count, SentinelC<M>());
  Fill<M>(a, 17);
  Outputs<M> out(c.m, c.n, count, c.vectors, false);
  const auto allocations = [&](int n, int threads) {
    Batch<const C> in = a.template batch<const C>();
    in.count = n;
    Batch<C> u = out.u.batch(), vh = out.vh.batch();
    u.count = vh.count = n;
    const long before = AllocationCount();
    csvd::svd_batched(in, out.s.data.data() + out.s.layout.base,
                      out.s.layout.stride, u, vh, out.status.data(), c.vectors,
                      threads);
    return AllocationCount() - before;
  };
  EXPECT_EQ(allocations(count, 1), 0);
  allocations(count, 4);  // the team starts
  EXPECT_EQ(allocations(count / 10, 4), allocations(count, 4));
}

// CSVD and CheckedCSVD from several threads at once: the bits of serial
// calls.
TEST(Concurrency, CsvdFromSeveralThreads) {
  constexpr int callers = 8, calls = 50, m = 8, n = 6;
  struct Result {
    ComplexMatrix u, v;
    double s[maxA];
    std::uint64_t Hash() const {
      csvd_testing::BitHash h;
      h.Matrix(u);
      h.Matrix(v);
      for (int k = 0; k < n; ++k) h.Double(s[k]);
      return h.h;
    }
  };
  const auto input = [](int c, ComplexMatrix a) {
    SplitMix64 g(std::uint64_t(c) + 1);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        const long double re = g.Extended();
        a[i][j] = Complex(re, g.Extended());
      }
  };
  const auto run = [&](int c, bool checked, Result& r) {
    ComplexMatrix a;
    input(c, a);
    if (checked)
      return CheckedCSVD(a, m, n, 0, m, n, r.s, r.u, r.v) ==
             CSVDStatus::kSuccess;
    CSVD(a, m, n, 0, m, n, r.s, r.u, r.v);
    return true;
  };
  std::vector<Result> want(calls);
  for (int c = 0; c < calls; ++c) run(c, false, want[std::size_t(c)]);
  std::vector<std::vector<Result>> got(callers, std::vector<Result>(calls));
  std::vector<int> failed(callers, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < callers; ++t)
    pool.emplace_back([&, t] {
      for (int c = 0; c < calls; ++c)
        failed[std::size_t(t)] +=
            !run(c, t % 2 == 1, got[std::size_t(t)][std::size_t(c)]);
    });
  for (std::thread& th : pool) th.join();
  for (int t = 0; t < callers; ++t) {
    EXPECT_EQ(failed[std::size_t(t)], 0);
    for (int c = 0; c < calls; ++c)
      EXPECT_EQ(got[std::size_t(t)][std::size_t(c)].Hash(),
                want[std::size_t(c)].Hash())
          << "thread " << t << ", call " << c;
  }
}

}  // namespace
