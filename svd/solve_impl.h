// The definition of Solve (solve.h): the checks of the arguments, the plan,
// the core on the copies, the results through the views. Included only by
// the sources that instantiate it (svd_entry.cpp, spec_instance.cpp).
#ifndef CSVD_SOLVE_IMPL_H
#define CSVD_SOLVE_IMPL_H

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "checks.h"
#include "plan.h"
#include "solve.h"
#include "tiny.h"
#include "work.h"

namespace csvd_internal {

template <class T>
void SetIdentity(const csvd::View<T>& v) {
  for (int i = 0; i < v.rows; ++i)
    for (int j = 0; j < v.cols; ++j) v(i, j) = T(i == j ? 1 : 0);
}

// to <= x, or its conjugate where conj, and whether both parts of x are
// finite. For x87 parts each part moves as its 10 bytes, a 64-bit and a
// 16-bit move, rather than through the x87 stack (an 80-bit load and
// store): the caller's padding bytes are left as they were, as the 80-bit
// store leaves them. The conjugate flips the sign bit (as the negation
// does), and a part is finite where its exponent field is not all ones:
// the test of FiniteParts for the encodings the arithmetic of the core
// stores.
template <class Z, class C>
[[gnu::always_inline]] inline bool StoreChecked(const Z& x, C& to, bool conj) {
  if constexpr (std::is_same_v<decltype(x.re), long double> && kX87LongDouble &&
                std::is_same_v<C, std::complex<long double>>) {
    static_assert(sizeof(Z) == 32 && sizeof(C) == 32);
    std::uint64_t s[2];
    std::uint16_t e[2];
    std::memcpy(&s[0], &x.re, 8);
    std::memcpy(&e[0], reinterpret_cast<const char*>(&x.re) + 8, 2);
    std::memcpy(&s[1], &x.im, 8);
    std::memcpy(&e[1], reinterpret_cast<const char*>(&x.im) + 8, 2);
    if (conj) e[1] ^= std::uint16_t(kX87Sign);
    char* out = reinterpret_cast<char*>(&to);
    std::memcpy(out, &s[0], 8);
    std::memcpy(out + 8, &e[0], 2);
    std::memcpy(out + 16, &s[1], 8);
    std::memcpy(out + 24, &e[1], 2);
    return ((e[0] & kX87Exponent) != kX87Exponent) &
           ((e[1] & kX87Exponent) != kX87Exponent);
  } else {
    to = C(x.re, conj ? -x.im : x.im);
    return FiniteParts(x);
  }
}

// The decomposition at capacity Cap, on copies: A (or A^H for m < n) and
// the columns of B that join it go into the work arrays, the core runs, and
// the results are written through the views.
template <class M, int Cap>
csvd::Status SolveAt(const csvd::View<const UserElem<M>>& A,
                     typename M::Real* s, const csvd::View<UserElem<M>>& U,
                     const csvd::View<UserElem<M>>& Vh,
                     const csvd::View<UserElem<M>>* B, const Shape& shape,
                     const Plan& plan, int sweepLimit, csvd::Method method) {
  using C = UserElem<M>;
  using W = Work<M, Cap>;
  using Elem = typename W::Elem;
  const int m = plan.m, n = plan.n, k = plan.k, p = plan.p;
  const bool fullU = p > 0 && !plan.joined;  // U^H B formed from U

  W w(plan);
  // The copy of A is its check (kNonFinite before anything is written; at
  // the dynamic capacity Run has checked A already) and gives the exponent
  // of the core's scaling.
  typename M::Wide big;
  if (!w.LoadChecked(A, plan, big)) return csvd::Status::kNonFinite;
  if (plan.joined) w.LoadB(*B, plan, 0);
  const bool converged =
      w.Decompose(plan, s, sweepLimit, method, ExponentOfLargest<M>(big));

  // Whether the iteration broke down (Work::Broke): where the caller
  // receives all of the factors the core formed, their copies out check
  // them; where U^H B needs more of U than the caller sees, Broke does.
  bool broke;
  const Rows<const Elem, Cap> uA = w.UofA(plan);
  const Rows<const Elem, Cap> vA = w.VofA(plan);
  if (shape.vectors && !fullU) {
    bool finite = true;
    for (int j = 0; j < k; ++j) finite &= !std::isnan(s[j]);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < shape.uCols; ++j)
        finite &= StoreChecked(uA[i][j], U(i, j), false);
    // Vh = V^H; V of A is n x vhRows.
    for (int i = 0; i < shape.vhRows; ++i)
      for (int j = 0; j < n; ++j)
        finite &= StoreChecked(vA[j][i], Vh(i, j), true);
    broke = !converged || !finite;
  } else {
    broke = w.Broke(plan, s, converged);
    if (shape.vectors) {
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < shape.uCols; ++j)
          U(i, j) = C(uA[i][j].re, uA[i][j].im);
      for (int i = 0; i < shape.vhRows; ++i)
        for (int j = 0; j < n; ++j) Vh(i, j) = C(vA[j][i].re, -vA[j][i].im);
    }
  }
  bool finiteB = true;
  if (plan.joined) {
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < p; ++j) {
        const Elem x = w.a[i][k + j];
        finiteB &= FiniteParts(x);
        (*B)(i, j) = C(x.re, x.im);
      }
  } else if (fullU) {
    // B <= U^H B, column by column.
    for (int j = 0; j < p; ++j) {
      Local<Elem, Cap> col(m), out(m);
      for (int i = 0; i < m; ++i)
        col[i] = Elem((*B)(i, j).real(), (*B)(i, j).imag());
      w.UhColumn(plan, col, m, out);
      for (int i = 0; i < m; ++i) {
        finiteB &= FiniteParts(out[i]);
        (*B)(i, j) = C(out[i].re, out[i].im);
      }
    }
  }
  // Zero values are in range only for a zero A (big = 0): a nonzero A whose
  // values all underflow in the value type (Spec: an extended A below
  // DBL_MIN) has lost them.
  return Outcome(
      broke, k, s[0], [big] { return big == 0; }, finiteB);
}

// The plan of a call with 1 <= k and its factors: U of A as asked, or all
// of it where U^H B is formed from it.
inline Plan CallPlan(const Shape& shape, int p) {
  Plan plan = MakePlan(shape.m, shape.n, p);
  plan.NeedFactors(p > 0 && !plan.joined ? shape.m : shape.uCols, shape.vhRows);
  return plan;
}

// The bytes of the work area of a call at the dynamic capacity, alignment
// of an unaligned block included.
template <class M>
std::size_t CallWorkBytes(const Plan& plan, csvd::Method method) {
  return WorkBytes<M>(plan, method) + Arena::kAlign;
}

template <class M>
std::size_t Solver<M>::WorkBytesFor(int m, int n, int p, csvd::Vectors vectors,
                                    csvd::Method method) {
  Shape shape;
  if (!AnySize<M>() || p < 0 || !KnownMethod<M>(method) ||
      !MakeShape(m, n, vectors, shape) || shape.k == 0)
    return 0;
  const Plan plan = CallPlan(shape, p);
  return plan.cap == kDynamic ? CallWorkBytes<M>(plan, method) : 0;
}

// A call whose arguments have passed ValidSvdArguments, beyond the direct
// path: the plan, the checks of the work area and of the data, the empty
// A, and the core at the plan's capacity. Out of line, so that a call on
// the direct path does not pay for its frame.
template <class M>
[[gnu::noinline]] csvd::Status SolveValid(
    const csvd::View<const UserElem<M>>& a, typename M::Real* s,
    const csvd::View<UserElem<M>>& u, const csvd::View<UserElem<M>>& vh,
    const csvd::View<UserElem<M>>* b, const Shape& shape, int sweepLimit,
    csvd::Method method, const csvd::Workspace* work) {
  using csvd::Status;
  // Above kMaxSize: the uniform models only, by either method.
  const bool big = shape.m > csvd::kMaxSize || shape.n > csvd::kMaxSize ||
                   (b != nullptr && b->cols > csvd::kMaxSize);
  if (big && !AnySize<M>()) return Status::kInvalidArgument;
  const int p = b == nullptr ? 0 : b->cols;
  const Plan plan = shape.k > 0 ? CallPlan(shape, p) : Plan{};
  const bool dynamic = shape.k > 0 && plan.cap == kDynamic;
  // A caller's work area too small for the call, before anything is read.
  if (dynamic && work != nullptr &&
      (work->data == nullptr || work->bytes < CallWorkBytes<M>(plan, method)))
    return Status::kInvalidArgument;
  // A is checked as SolveAt copies it, except at the dynamic capacity, where
  // it is checked before the work area is allocated (kNonFinite before
  // kOutOfMemory).
  if ((dynamic && !AllFinite(a)) || (b != nullptr && !AllFinite(*b)))
    return Status::kNonFinite;

  if (shape.k == 0) {  // empty A: U = I, Vh = I, U^H B = B
    if (shape.vectors) {
      SetIdentity(u);
      SetIdentity(vh);
    }
    return Status::kSuccess;
  }
  return WithCapacity(plan.cap, [&](auto cap) {
    constexpr int kCap = decltype(cap)::value;
    if constexpr (kCap == kDynamic && !AnySize<M>()) {
      return Status::kInvalidArgument;  // excluded above
    } else if constexpr (kCap == kDynamic) {
      const auto run = [&] {
        return SolveAt<M, kDynamic>(a, s, u, vh, b, shape, plan, sweepLimit,
                                    method);
      };
      if (work == nullptr)
        return WithWorkArea(CallWorkBytes<M>(plan, method), run);
      Arena arena(work->data, work->bytes);
      const ArenaScope scope(arena);
      return run();
    } else {
      return SolveAt<M, kCap>(a, s, u, vh, b, shape, plan, sweepLimit, method);
    }
  });
}

template <class M>
csvd::Status Solver<M>::Run(const csvd::View<const C>& a, S* s,
                            const csvd::View<C>& u, const csvd::View<C>& vh,
                            const csvd::View<C>* b, csvd::Vectors vectors,
                            int sweepLimit, csvd::Method method,
                            const csvd::Workspace* work) {
  Shape shape;
  if (!MakeShape(a.rows, a.cols, vectors, shape) || !KnownMethod<M>(method))
    return csvd::Status::kInvalidArgument;
  // The smallest shapes: the direct path, which makes the same checks of
  // the arguments at its compile-time sizes, and checks A and B as it loads
  // them (none of them needs a plan or a work area).
  if constexpr (HasTinyPath<M>()) {
    if (TinyCall(shape, sweepLimit, method))
      return Tiny<M>::Run(a, s, u, vh, b, shape);
  }
  if (!ValidSvdArguments(a, s, u, vh, b, shape))
    return csvd::Status::kInvalidArgument;
  return SolveValid<M>(a, s, u, vh, b, shape, sweepLimit, method, work);
}

}  // namespace csvd_internal

#endif  // CSVD_SOLVE_IMPL_H
