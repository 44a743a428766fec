// x87 extended operands held as pairs of doubles where that is exact, for
// the inner loops that read them many times. Internal to the library.
//
// An 80-bit load (fldt) or store (fstpt) costs about six cycles on the x87
// unit of the machines this library is measured on, a load of a double
// (fldl, or the memory operand of faddl) well under one. A vector that an
// inner loop reads once per column or per row of a block (the reflection
// vector of ReflectFromLeft and ReflectFromRight, the rotations of a wave)
// is therefore split once into doubles hi + lo and rebuilt in a register
// by one load and one add, Wide(hi) + lo, wherever every element of it
// comes back bit for bit.
//
// That is the case for every finite v whose exponent lies well inside the
// double range: hi = v rounded to double keeps the leading 53 of its 64
// significand bits, and the remainder v - hi, at most 2^-53 |v| and a
// multiple of ulp(v), has at most 11 significant bits; it is a double
// unless it falls below the double's subnormal range (|v| below about
// 2^-1011) or hi overflows. Both the remainder and the sum hi + lo are
// exact in extended arithmetic, so the value that comes back is v itself.
// The remainder is formed as -(hi - v) so that a zero keeps its sign: v =
// -0 gives hi = -0, lo = -0 and -0 + -0 = -0 (v - hi would give +0, and
// -0 + +0 = +0). Everything else (huge, tiny, infinite, NaN) is caught by
// comparing the rebuilt value with v; the caller then keeps the 80-bit
// operands. Equal values are equal bits here: a finite nonzero extended
// number has one encoding, the zeros come back with their sign as above,
// and NaN compares unequal. The test runs once per element of the vector,
// the loads it saves once per element of the block.
#ifndef CSVD_CORE_SPLIT_EXTENDED_H
#define CSVD_CORE_SPLIT_EXTENDED_H

namespace csvd_internal {

// The columns (rows) of a block from which a vector read once per column is
// split: below it the split costs more than it saves (it costs about what
// two columns save; measured at 2 x 2 to 32 x 32).
constexpr int kSplitColumns = 10;

// hi + lo == v in extended arithmetic, bit for bit; false where no such
// pair of doubles exists (hi and lo are then unspecified).
inline bool SplitExtended(long double v, double& hi, double& lo) {
  hi = double(v);
  lo = double(-(static_cast<long double>(hi) - v));
  return static_cast<long double>(hi) + lo == v;
}

// The elements of v[0..len-1] split into hi[] and lo[]; false as soon as
// one does not split exactly.
inline bool SplitExtended(const long double* v, int len, double* hi,
                          double* lo) {
  for (int i = 0; i < len; ++i)
    if (!SplitExtended(v[i], hi[i], lo[i])) return false;
  return true;
}

// A complex vector v[i0..i1-1] with extended parts, split (where exact) into
// four arrays of doubles indexed like v. At(i) rebuilds v[i] bit for bit.
// Cap is the largest length; i is an index below it.
template <int Cap>
struct SplitVector {
  double reHi[Cap], reLo[Cap], imHi[Cap], imLo[Cap];

  template <class Elem>
  bool Split(const Elem* v, int i0, int i1) {
    return SplitFrom([v](int i) { return v[i]; }, i0, i1);
  }
  // The same with v[i] = read(i).
  template <class Read>
  bool SplitFrom(Read read, int i0, int i1) {
    for (int i = i0; i < i1; ++i) {
      const auto v = read(i);
      if (!SplitExtended(v.re, reHi[i], reLo[i]) ||
          !SplitExtended(v.im, imHi[i], imLo[i]))
        return false;
    }
    return true;
  }
  template <class Elem>
  Elem At(int i) const {
    return Elem(static_cast<long double>(reHi[i]) + reLo[i],
                static_cast<long double>(imHi[i]) + imLo[i]);
  }
};

}  // namespace csvd_internal

#endif  // CSVD_CORE_SPLIT_EXTENDED_H
