// Input format of CheckBytes. Byte 0 chooses the kind of call:
//   2 modulo 8: a structured call within the contract: an extremely graded
//         upper triangular or bidiagonal A. Then the shape bytes m, n, p, nu
//         and nv as below; a structure byte s (s % 3: 0 triangular, 1
//         bidiagonal, 2 the tiny-pair bidiagonal; s & 4: real, else complex
//         phases); two bytes for a shift k (int16, k % 501 used); then for
//         each element of the structure, row by row: two bytes for an
//         exponent e (int16, e % 501), one for the significand 1 + b / 256
//         and, if complex, one for the phase 2 pi b / 256, so the element is
//         that modulus times 2^(e + k). In the tiny-pair structure the
//         superdiagonal is +-2^k and a diagonal element is 2^k times a value
//         a little above 2^-52 or 2^-486 (one byte: bit 0 which, the rest
//         the significand). B follows as parts, as below.
//   even otherwise: a call within the contract of CSVD. Then one byte each for
//         m = 1 + b % 8, n = 1 + b % m, p = b % (maxA - n + 1), nu (b % 4
//         picks 0, n, m or n + (b / 4) % (m - n + 1)) and nv (b odd: n, else
//         0); two bytes for a shift k (int16, little end first, k / 2 used):
//         A (not B) is multiplied by 2^k.
//   0x40..0x4f: a call of the namespaced interface (csvd/svd.h), checked
//         by CheckNamespaced below. Bits 0-1 of byte 0 choose the model (0
//         Extended, 1 Double, 2 Float, 3 Spec through the internal entry
//         point); then one byte each for m = b % 33 and n = b % 33; a layout
//         byte (b % 4: 0 row-major, 1 column-major, 2 a row-major sub-block
//         with ld = cols + 1 + (b / 4) % 4, 3 row-major with the rows in
//         reverse, a negative row stride; every view alike); a vectors byte
//         (b % 3: full, reduced, none; b & 4: B given, with p = (b / 8) % 33
//         columns); an argument byte (b % 8: 5 s null, 6 U one row too many,
//         7 Vh on A's storage, each where it makes the call invalid; else
//         valid); then the parts of A (m x n) and B (m x p), row by row, as
//         below, rounded to the model's element type.
//   odd:  a call of CheckedCSVD with raw arguments. Then one byte each for m,
//         n, p, nu and nv (int8; 0x7f stands for INT_MAX and 0x80 for
//         INT_MIN), and one byte of pointer flags: bit 0 a null, 1 s null, 2 u
//         null, 3 v null, 4 u = a, 5 v = a, 6 v = u, 7 s inside a.
// Then the parts of the elements, row by row over the m x (n + p) block (the
// whole 8 x 8 storage for raw arguments that are not valid), real part first.
// Each part is a tag byte, whose low four bits choose, and a payload:
//   0 +0, 1 -0, 2 the previous part again, 3 an int8, 4 a double from 8 raw
//   bytes, 5 a long double from 10 raw bytes (any bit pattern), 6 an entry
//   of a table of special values (1 byte), 7 an int16 / 2^14, 8 an int16 /
//   2^15 times 2^(9 * int8): graded over the whole double range, 9..15 an
//   int16 / 2^12. Parts past the end of the data are 0.
#include "robust_check.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "bits.h"
#include "blocks.h"
#include "csvd/svd.h"
#include "csvd_checked.h"
#include "solve.h"
#include "test_ratios.h"

namespace robust {
namespace {

using csvd_testing::kThreshold;
using csvd_testing::SameBits;
using ld = long double;

// False for a NaN, an infinity and the invalid x87 encodings.
bool Finite(ld x) { return std::fabs(x) <= LDBL_MAX; }

// Frobenius norm of a list of values, scaled so that no square overflows or
// underflows (values up to LDBL_MAX).
class Norm2 {
 public:
  void Add(ld x) {
    x = std::fabs(x);
    if (x == 0) return;
    if (x > scale_) {
      sum_ = 1 + sum_ * (scale_ / x) * (scale_ / x);
      scale_ = x;
    } else {
      sum_ += (x / scale_) * (x / scale_);
    }
  }
  void Add(const Complex& z) {
    Add(z.re);
    Add(z.im);
  }
  ld Value() const { return scale_ * std::sqrt(sum_); }

 private:
  ld scale_ = 0;
  ld sum_ = 0;
};

// Special values for tag 6. The corpus files index into this table: a change
// to it changes what they decode to, so it stays as it is.
const ld kSpecial[] = {
    0.0L,
    1.0L,
    -1.0L,
    0.5L,
    3.0L,
    DBL_MAX,
    -DBL_MAX,
    DBL_MIN,
    DBL_TRUE_MIN,
    5.6e-313L,
    -5.6e-313L,
    1e-141L,
    1e154L,
    1e-146L,
    0x1p-355L,
    0x1p355L,
    0x1p-356L,
    0x1p356L,
    0x1p459L,
    0x1p-459L,
    0x1p511L,
    0x1p-511L,
    1e308L,
    LDBL_MAX,
    LDBL_MIN,
    LDBL_TRUE_MIN,
    INFINITY,
    -INFINITY,
    NAN,
    -NAN,
    1.0L + DBL_EPSILON,
    1.0L - DBL_EPSILON / 2,
    DBL_EPSILON,
};
constexpr int kSpecials = sizeof kSpecial / sizeof kSpecial[0];

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : d_(data), n_(size) {}
  std::uint8_t Byte() { return k_ < n_ ? d_[k_++] : 0; }
  int Int8() { return static_cast<std::int8_t>(Byte()); }
  int Int16() {
    const unsigned lo = Byte();
    const unsigned hi = Byte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
  }
  // An argument: int8, with two codes for the ends of the int range.
  int Arg() {
    const std::uint8_t b = Byte();
    if (b == 0x7f) return INT_MAX;
    if (b == 0x80) return INT_MIN;
    return static_cast<std::int8_t>(b);
  }
  bool AtEnd() const { return k_ >= n_; }
  ld Part() {
    const int tag = Byte() & 15;
    switch (tag) {
      case 0:
        return last_ = 0.0L;
      case 1:
        return last_ = -0.0L;
      case 2:
        return last_;
      case 3:
        return last_ = Int8();
      case 4: {
        unsigned char b[sizeof(double)];
        for (unsigned char& c : b) c = Byte();
        double x;
        std::memcpy(&x, b, sizeof x);
        return last_ = x;
      }
      case 5: {
        ld x = 0.0L;  // the padding bytes stay zero
        unsigned char b[10];
        for (unsigned char& c : b) c = Byte();
        std::memcpy(&x, b, 10);
        return last_ = x;
      }
      case 6:
        return last_ = kSpecial[Byte() % kSpecials];
      case 7:
        return last_ = std::ldexp(ld(Int16()), -14);
      case 8: {
        const ld f = std::ldexp(ld(Int16()), -15);
        return last_ = std::ldexp(f, 9 * Int8());
      }
      default:
        return last_ = std::ldexp(ld(Int16()), -12);
    }
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t k_ = 0;
  ld last_ = 0.0L;
};

// Storage of one call, each piece a heap block of its own so that the
// address sanitizer sees any access past its end.
struct Storage {
  std::unique_ptr<ComplexMatrix[]> a{new ComplexMatrix[1]};
  std::unique_ptr<ComplexMatrix[]> u{new ComplexMatrix[1]};
  std::unique_ptr<ComplexMatrix[]> v{new ComplexMatrix[1]};
  std::unique_ptr<double[]> s{new double[maxA]};

  // Recognisable values everywhere: what the call must not touch keeps them.
  Storage() {
    for (int i = 0; i < maxA; ++i) {
      s[i] = -12345.0 - i;
      for (int j = 0; j < maxA; ++j) {
        a[0][i][j] = Complex(-7777.25L - i, 9999.5L + j);
        u[0][i][j] = Complex(-5555.75L - j, 3333.5L + i);
        v[0][i][j] = Complex(-1111.125L - i * j, 2222.0L);
      }
    }
  }
  void CopyA(const Storage& from) {
    std::memcpy(a.get(), from.a.get(), sizeof(ComplexMatrix));
  }
};

struct Call {
  int m, n, p, nu, nv;
};

std::string Describe(const Call& c, const ComplexMatrix a, int rows, int cols) {
  std::string out;
  char buf[160];
  std::snprintf(buf, sizeof buf, "m=%d n=%d p=%d nu=%d nv=%d\n", c.m, c.n, c.p,
                c.nu, c.nv);
  out += buf;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      std::snprintf(buf, sizeof buf, "  (%.21Lg, %.21Lg)", a[i][j].re,
                    a[i][j].im);
      out += buf;
    }
    out += "\n";
  }
  return out;
}

// Whether storage outside the blocks of a call is as `before` has it.
std::string Outside(const Storage& st, const Storage& before, const Call& c,
                    const char* who) {
  const std::string why = csvd_testing::WrittenOutsideBlocks(
      {c.m, c.n, c.p, c.nu, c.nv}, {st.s.get(), st.a[0], st.u[0], st.v[0]},
      {before.s.get(), before.a[0], before.u[0], before.v[0]});
  return why.empty() ? why : std::string(who) + ": " + why;
}

// Whether everything, inside the blocks too, is as `before` has it.
bool Untouched(const Storage& st, const Storage& before) {
  for (int i = 0; i < maxA; ++i) {
    if (!SameBits(st.s[i], before.s[i])) return false;
    for (int j = 0; j < maxA; ++j)
      if (!SameBits(st.a[0][i][j], before.a[0][i][j]) ||
          !SameBits(st.u[0][i][j], before.u[0][i][j]) ||
          !SameBits(st.v[0][i][j], before.v[0][i][j]))
        return false;
  }
  return true;
}

std::string Fail(const std::string& what, const Call& c, const Storage& in) {
  return what + "\n" + Describe(c, in.a[0], c.m, c.n + c.p);
}

// A call within the contract: both entry points and a full run. The status
// of CheckedCSVD goes to *status.
std::string CheckCall(const Call& c, const Storage& in, CSVDStatus* status) {
  const int m = c.m, n = c.n, p = c.p, np = n + p;
  bool finite = true;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < np; ++j)
      finite &= Finite(in.a[0][i][j].re) && Finite(in.a[0][i][j].im);

  Storage plain, checked;
  plain.CopyA(in);
  checked.CopyA(in);
  // `in` holds the input in a and the untouched u, v and s of every call.
  CSVD(plain.a[0], m, n, p, c.nu, c.nv, plain.s.get(), plain.u[0], plain.v[0]);
  const std::string why = Outside(plain, in, c, "CSVD");
  if (!why.empty()) return Fail(why, c, in);

  *status = CheckedCSVD(checked.a[0], m, n, p, c.nu, c.nv, checked.s.get(),
                        checked.u[0], checked.v[0]);
  const std::string name = CSVDStatusName(*status);

  if (!finite) {
    if (*status != CSVDStatus::kNonFinite)
      return Fail("non-finite input gave " + name, c, in);
    if (!Untouched(checked, in))
      return Fail("non-finite input: CheckedCSVD wrote", c, in);
    return "";
  }

  if (*status != CSVDStatus::kSuccess && *status != CSVDStatus::kOutOfRange)
    return Fail("finite input gave " + name, c, in);
  // Same bits from both entry points.
  for (int i = 0; i < maxA; ++i) {
    if (!SameBits(checked.s[i], plain.s[i]))
      return Fail("s differs between CheckedCSVD and CSVD", c, in);
    for (int j = 0; j < maxA; ++j)
      if (!SameBits(checked.a[0][i][j], plain.a[0][i][j]) ||
          !SameBits(checked.u[0][i][j], plain.u[0][i][j]) ||
          !SameBits(checked.v[0][i][j], plain.v[0][i][j]))
        return Fail("results differ between CheckedCSVD and CSVD", c, in);
  }

  // The full run: s, a and the first nu (nv) columns of U (V) do not depend
  // on nu and nv.
  Storage full;
  full.CopyA(in);
  CSVD(full.a[0], m, n, p, m, n, full.s.get(), full.u[0], full.v[0]);
  for (int k = 0; k < n; ++k)
    if (!SameBits(full.s[k], plain.s[k]))
      return Fail("s depends on nu or nv", c, in);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < np; ++j)
      if (!SameBits(full.a[0][i][j], plain.a[0][i][j]))
        return Fail("a depends on nu or nv", c, in);
    for (int j = 0; j < c.nu; ++j)
      if (!SameBits(full.u[0][i][j], plain.u[0][i][j]))
        return Fail("U depends on nu", c, in);
  }
  for (int i = 0; i < n && c.nv > 0; ++i)
    for (int j = 0; j < n; ++j)
      if (!SameBits(full.v[0][i][j], plain.v[0][i][j]))
        return Fail("V depends on nv", c, in);

  const Ratios r =
      Measure(in.a[0], m, n, p, full.s.get(), full.u[0], full.v[0], full.a[0]);
  char buf[200];
  if (*status == CSVDStatus::kOutOfRange) {
    // Only where s[0] cannot be a normal double, or B is within 2^20 of the
    // top of the extended range. s[0] lies between the largest modulus and
    // the Frobenius norm of A.
    Norm2 fa;
    ld big = 0, bigB = 0;
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) {
        fa.Add(in.a[0][i][j]);
        big = std::fmax(big, std::hypot(in.a[0][i][j].re, in.a[0][i][j].im));
      }
      for (int j = n; j < np; ++j)
        bigB = std::fmax(bigB, std::fmax(std::fabs(in.a[0][i][j].re),
                                         std::fabs(in.a[0][i][j].im)));
    }
    const bool legit = fa.Value() > DBL_MAX * 0.999L ||
                       (big > 0 && big < DBL_MIN * 1.001L) ||
                       bigB > std::ldexp(LDBL_MAX, -20);
    if (!legit) return Fail("out of range for an in-range input", c, in);
    if (!(r.unitaryU <= kThreshold && r.unitaryV <= kThreshold)) {
      std::snprintf(buf, sizeof buf,
                    "out of range: U or V not unitary, ratios %.17g %.17g",
                    r.unitaryU, r.unitaryV);
      return Fail(buf, c, in);
    }
    return "";
  }
  if (!(r.Worst() <= kThreshold) || !r.ordered) {
    std::snprintf(buf, sizeof buf,
                  "ratios residual %.17g U %.17g V %.17g extra %.17g "
                  "ordered %d",
                  r.residual, r.unitaryU, r.unitaryV, r.extra, int(r.ordered));
    return Fail(buf, c, in);
  }
  return "";
}

// Raw arguments for CheckedCSVD: invalid ones must be refused untouched.
std::string CheckRaw(Reader& rd) {
  Call c;
  c.m = rd.Arg();
  c.n = rd.Arg();
  c.p = rd.Arg();
  c.nu = rd.Arg();
  c.nv = rd.Arg();
  const int flags = rd.Byte();

  // The pointers, each named by the storage it points into (0 for null):
  // 1 a, 2 s, 3 u, 4 v.
  int ia = (flags & 1) ? 0 : 1;
  int is = (flags & 2) ? 0 : 2;
  if (flags & 128) is = 1;  // s inside the storage of a
  int iu = (flags & 4) ? 0 : 3;
  if (flags & 16) iu = 1;
  int iv = (flags & 8) ? 0 : 4;
  if (flags & 32) iv = 1;
  if (flags & 64) iv = iu;

  // The contract, stated independently of the routine: sizes, no null
  // pointer that is used, no two used pointers into one storage.
  const bool sizes =
      c.n >= 1 && c.m >= c.n && c.m <= maxA && c.p >= 0 && c.p <= maxA - c.n &&
      (c.nu == 0 || (c.nu >= c.n && c.nu <= c.m)) && (c.nv == 0 || c.nv == c.n);
  const bool usesU = c.nu > 0, usesV = c.nv > 0;
  const bool pointers =
      ia != 0 && !(flags & 2) && !(usesU && iu == 0) && !(usesV && iv == 0);
  const bool separate = is != ia && !(usesU && (iu == ia || iu == is)) &&
                        !(usesV && (iv == ia || iv == is)) &&
                        !(usesU && usesV && iu == iv);
  const bool valid = sizes && pointers && separate;

  Storage st;
  const int rows = valid ? c.m : maxA;
  const int cols = valid ? c.n + c.p : maxA;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const ld re = rd.Part();
      st.a[0][i][j] = Complex(re, rd.Part());
    }
  CSVDStatus status;
  if (valid) return CheckCall(c, st, &status);

  Storage before;
  std::memcpy(before.a.get(), st.a.get(), sizeof(ComplexMatrix));
  Complex(*const matrix[5])[maxA] = {nullptr, st.a[0], nullptr, st.u[0],
                                     st.v[0]};
  Complex(*a)[maxA] = matrix[ia];
  double* s = is == 0   ? nullptr
              : is == 1 ? reinterpret_cast<double*>(&st.a[0][maxA - 1][0])
                        : st.s.get();
  Complex(*u)[maxA] = matrix[iu];
  Complex(*v)[maxA] = matrix[iv];
  status = CheckedCSVD(a, c.m, c.n, c.p, c.nu, c.nv, s, u, v);
  if (status != CSVDStatus::kInvalidArgument)
    return Fail(std::string("invalid arguments gave ") + CSVDStatusName(status),
                c, st);
  if (!Untouched(st, before))
    return Fail("invalid arguments: CheckedCSVD wrote", c, st);
  return "";
}

}  // namespace

double Ratios::Worst() const {
  return std::fmax(std::fmax(residual, extra), std::fmax(unitaryU, unitaryV));
}

Ratios Measure(const ComplexMatrix a0, int m, int n, int p, const double* s,
               const ComplexMatrix u, const ComplexMatrix v,
               const ComplexMatrix a) {
  Ratios r;
  r.residual = double(csvd_testing::ResidualRatio(a0, m, n, s, u, v));
  r.unitaryU = double(csvd_testing::UnitaryRatio(u, m, m));
  r.unitaryV = double(csvd_testing::UnitaryRatio(v, n, n));
  r.extra = double(csvd_testing::ExtraRatio(a0, a, m, n, p, u, m));
  r.ordered = true;
  for (int k = 0; k < n; ++k) {
    r.ordered &= s[k] >= 0 && s[k] <= DBL_MAX;
    if (k > 0) r.ordered &= s[k] <= s[k - 1];
  }
  return r;
}

namespace {

// The shape of a call within the contract, from five bytes.
Call ReadShape(Reader& rd) {
  Call c;
  c.m = 1 + rd.Byte() % maxA;
  c.n = 1 + rd.Byte() % c.m;
  c.p = rd.Byte() % (maxA - c.n + 1);
  const int b = rd.Byte();
  const int nus[4] = {0, c.n, c.m, c.n + (b / 4) % (c.m - c.n + 1)};
  c.nu = nus[b % 4];
  c.nv = (rd.Byte() & 1) ? c.n : 0;
  return c;
}

// An extremely graded triangle or bidiagonal, where rotations meet pairs of
// tiny operands beside elements near the largest: every element's modulus
// anywhere in 2^-1000 .. 2^1001, within one matrix and one row.
std::string CheckStructured(Reader& rd) {
  const Call c = ReadShape(rd);
  const int structure = rd.Byte();
  const int form = structure % 3;  // 0 triangular, 1 bidiagonal, 2 tiny pair
  const bool real = (structure & 4) != 0;
  const int shift = rd.Int16() % 501;
  const ld kTwoPi = 6.283185307179586476925286766559L;

  Storage in;
  for (int i = 0; i < c.m; ++i)
    for (int j = 0; j < c.n; ++j) in.a[0][i][j] = Complex();
  for (int i = 0; i < c.m; ++i)
    for (int j = i; j < c.n; ++j) {
      if (form != 0 && j > i + 1) break;
      ld r;
      if (form == 2) {
        const int b = rd.Byte();
        const ld f = 1 + ld(b >> 1) / 128;
        r = j > i ? 1.0L
                  : (b & 1 ? std::ldexp(1 + (f - 1) * 0.3L, -52)
                           : std::ldexp(f, -486));
      } else {
        const int e = rd.Int16() % 501;
        r = std::ldexp(1 + ld(rd.Byte()) / 256, e);
      }
      r = std::ldexp(r, shift);
      if (real || form == 2) {
        in.a[0][i][j] = Complex(rd.Byte() & 1 ? -r : r);
      } else {
        const ld t = kTwoPi * ld(rd.Byte()) / 256;
        in.a[0][i][j] = Complex(r * std::cos(t), r * std::sin(t));
      }
    }
  for (int i = 0; i < c.m; ++i)
    for (int j = c.n; j < c.n + c.p; ++j) {
      const ld re = rd.Part();
      in.a[0][i][j] = Complex(re, rd.Part());
    }
  CSVDStatus status;
  return CheckCall(c, in, &status);
}

// The namespaced interface on arbitrary data, sizes, layouts and argument
// faults. Checked: a refused call returns kInvalidArgument (bad arguments)
// or kNonFinite (a NaN or infinity in A or B) and writes nothing; any other
// call writes nothing outside its views, gives the bits of the same call on
// contiguous row-major storage, and, when it is a success, has every test
// ratio (test_ratios.h, eps the model's) within the threshold and s
// non-negative and non-increasing.
template <class R, class SV, class Call>
std::string CheckNamespaced(Reader& rd, const char* model, Call call) {
  using C = std::complex<R>;
  constexpr int N = csvd::kMaxSize;
  constexpr int kBuf = (N + 4) * N;  // room for ld up to cols + 4
  const int m = rd.Byte() % 33, n = rd.Byte() % 33, k = std::min(m, n);
  const int layout = rd.Byte();
  const int vb = rd.Byte();
  const csvd::Vectors vectors = vb % 3 == 0   ? csvd::Vectors::kFull
                                : vb % 3 == 1 ? csvd::Vectors::kReduced
                                              : csvd::Vectors::kNone;
  const bool withB = (vb & 4) != 0;
  const int p = withB ? (vb / 8) % 33 : 0;
  const int fault = rd.Byte() % 8;
  const bool full = vectors == csvd::Vectors::kFull;
  const int ucols = vectors == csvd::Vectors::kNone ? 0 : full ? m : k;
  const int vhrows = vectors == csvd::Vectors::kNone ? 0 : full ? n : k;

  // A view of rows x cols in buf in the chosen layout.
  const auto place = [&](C* buf, int rows, int cols, int how) {
    const std::ptrdiff_t ld = cols + 1 + (layout / 4) % 4;
    switch (how) {
      case 1:
        return csvd::ColMajor(buf, rows, cols, std::max(rows, 1));
      case 2:
        return csvd::RowMajor(buf, rows, cols, ld);
      case 3:
        return csvd::View<C>(buf + std::max(rows - 1, 0) * cols, rows, cols,
                             -std::ptrdiff_t(cols), 1);
      default:
        return csvd::RowMajor(buf, rows, cols);
    }
  };
  struct Buffers {
    C a[kBuf], u[kBuf], vh[kBuf], b[kBuf];
    SV s[N + 4];
  };
  auto bufs = std::make_unique<Buffers>();
  auto plain = std::make_unique<Buffers>();
  std::memset(static_cast<void*>(bufs.get()), 0x5a, sizeof(Buffers));
  std::memset(static_cast<void*>(plain.get()), 0x5a, sizeof(Buffers));
  const csvd::View<C> a = place(bufs->a, m, n, layout % 4);
  csvd::View<C> u = place(bufs->u, m, ucols, layout % 4);
  csvd::View<C> vh = place(bufs->vh, vhrows, n, layout % 4);
  csvd::View<C> b = place(bufs->b, m, p, layout % 4);
  const csvd::View<C> pa = csvd::RowMajor(plain->a, m, n);
  csvd::View<C> pu = csvd::RowMajor(plain->u, m, ucols);
  csvd::View<C> pvh = csvd::RowMajor(plain->vh, vhrows, n);
  csvd::View<C> pb = csvd::RowMajor(plain->b, m, p);
  bool finite = true;
  const auto read = [&](const csvd::View<C>& x, const csvd::View<C>& y) {
    for (int i = 0; i < x.rows; ++i)
      for (int j = 0; j < x.cols; ++j) {
        const R re = R(rd.Part());
        const C z(re, R(rd.Part()));
        x(i, j) = y(i, j) = z;
        finite = finite && std::fabs(re) <= std::numeric_limits<R>::max() &&
                 std::fabs(z.imag()) <= std::numeric_limits<R>::max();
      }
  };
  read(a, pa);
  read(b, pb);
  const std::vector<C> b0(plain->b, plain->b + std::size_t(m) * p);

  SV* s = bufs->s;
  bool invalid = false;
  if (fault == 5 && k > 0) s = nullptr, invalid = true;
  if (fault == 6 && ucols > 0) ++u.rows, invalid = true;
  if (fault == 7 && vhrows > 0 && m > 0 && n > 0)
    vh.data = bufs->a, invalid = true;
  const auto before = std::make_unique<Buffers>(*bufs);
  const csvd::Status status =
      call(csvd::View<const C>(a), s, u, vh, withB ? &b : nullptr, vectors);

  char head[160];
  std::snprintf(head, sizeof head,
                "namespaced %s: m %d, n %d, p %d, vectors %d, layout %d, "
                "fault %d: ",
                model, m, n, p, int(vectors), layout % 4, fault);
  const auto fail = [&](const std::string& what) {
    return std::string(head) + what + " (status " + csvd::StatusName(status) +
           ")";
  };
  const bool untouched =
      std::memcmp(static_cast<const void*>(before.get()),
                  static_cast<const void*>(bufs.get()), sizeof(Buffers)) == 0;
  if (invalid || !finite) {
    const csvd::Status want =
        invalid ? csvd::Status::kInvalidArgument : csvd::Status::kNonFinite;
    if (status != want) return fail("wrong status for a refused call");
    if (!untouched) return fail("a refused call wrote");
    return "";
  }
  if (status == csvd::Status::kInvalidArgument ||
      status == csvd::Status::kNonFinite)
    return fail("a valid finite call refused");

  // Nothing outside the views: compare with a copy in which the views'
  // elements are the call's.
  Buffers& mark = *before;
  std::memcpy(static_cast<void*>(mark.s), bufs->s, sizeof(SV) * k);
  const auto copyView = [](const csvd::View<C>& from, C* base, C* to) {
    for (int i = 0; i < from.rows; ++i)
      for (int j = 0; j < from.cols; ++j) to[&from(i, j) - base] = from(i, j);
  };
  copyView(u, bufs->u, mark.u);
  copyView(vh, bufs->vh, mark.vh);
  copyView(b, bufs->b, mark.b);
  if (std::memcmp(static_cast<const void*>(&mark),
                  static_cast<const void*>(bufs.get()), sizeof(Buffers)) != 0)
    return fail("storage outside the views changed");

  // The same bits through contiguous row-major views.
  const csvd::Status pstatus = call(csvd::View<const C>(pa), plain->s, pu, pvh,
                                    withB ? &pb : nullptr, vectors);
  if (pstatus != status) return fail("another status on row-major storage");
  const auto same = [](const csvd::View<C>& x, const csvd::View<C>& y) {
    for (int i = 0; i < x.rows; ++i)
      for (int j = 0; j < x.cols; ++j)
        if (std::memcmp(&x(i, j), &y(i, j), sizeof(C)) != 0) return false;
    return true;
  };
  if (std::memcmp(bufs->s, plain->s, sizeof(SV) * k) != 0 || !same(u, pu) ||
      !same(vh, pvh) || !same(b, pb))
    return fail("other bits than on row-major storage");
  if (status != csvd::Status::kSuccess) return "";

  // The ratios, on the row-major copies; V = Vh^H formed exactly.
  using W = std::complex<long double>;
  std::vector<W> v(std::size_t(n) * std::max(vhrows, 1));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < vhrows; ++j) {
      const C x = pvh(j, i);
      v[std::size_t(i) * vhrows + j] = W(x.real(), -x.imag());
    }
  using csvd_testing::View;
  const View<C> av{pa.data, m, n, n, 1};
  const View<C> uv{pu.data, m, ucols, ucols, 1};
  const View<W> vv{v.data(), n, vhrows, vhrows, 1};
  for (int k2 = 0; k2 < k; ++k2)
    if (!(plain->s[k2] >= 0) || (k2 > 0 && !(plain->s[k2] <= plain->s[k2 - 1])))
      return fail("s not non-negative and non-increasing");
  double worst = 0;
  const char* which = "";
  const auto judge = [&](long double r, const char* name) {
    if (!(r <= worst)) worst = double(r), which = name;
  };
  if (vectors != csvd::Vectors::kNone && k > 0) {
    judge(csvd_testing::ResidualRatio<SV>(av, plain->s,
                                          View<C>{pu.data, m, k, ucols, 1},
                                          View<W>{v.data(), n, k, vhrows, 1}),
          "residual");
    judge(csvd_testing::UnitaryRatio<SV>(uv), "unitary U");
    judge(csvd_testing::UnitaryRatio<SV>(vv), "unitary V");
  }
  if (p > 0 && m > 0)
    judge(csvd_testing::ExtraRatio<SV>(View<C>{b0.data(), m, p, p, 1}, uv,
                                       View<C>{plain->b, m, p, p, 1}),
          "U^H B");
  if (!(worst <= double(kThreshold)))
    return fail(std::string("ratio ") + which + " = " + std::to_string(worst));
  return "";
}

}  // namespace

std::string CheckBytes(const std::uint8_t* data, std::size_t size) {
  Reader rd(data, size);
  const std::uint8_t mode = rd.Byte();
  if (mode >> 4 == 4) {
    const auto pub = [](auto a, auto* s, auto u, auto vh, auto* b,
                        csvd::Vectors v) {
      if (b != nullptr) return csvd::svd(a, s, u, vh, *b, v);
      if (v == csvd::Vectors::kNone) return csvd::svdvals(a, s);
      return csvd::svd(a, s, u, vh, v);
    };
    switch (mode & 3) {
      case 0:
        return CheckNamespaced<long double, long double>(rd, "Extended", pub);
      case 1:
        return CheckNamespaced<double, double>(rd, "Double", pub);
      case 2:
        return CheckNamespaced<float, float>(rd, "Float", pub);
      default:
        return CheckNamespaced<long double, double>(
            rd, "Spec",
            [](auto a, double* s, auto u, auto vh, auto* b, csvd::Vectors v) {
              return csvd_internal::Solve<csvd_internal::Spec>(a, s, u, vh, b,
                                                               v);
            });
    }
  }
  if (mode & 1) return CheckRaw(rd);
  if (mode % 8 == 2) return CheckStructured(rd);

  const Call c = ReadShape(rd);
  const int shift = rd.Int16() / 2;

  Storage in;
  for (int i = 0; i < c.m; ++i)
    for (int j = 0; j < c.n + c.p; ++j) {
      const ld re = rd.Part();
      const ld im = rd.Part();
      // B is not shifted; nor is any part when shift = 0, so that every bit
      // pattern, the invalid encodings included, reaches the routine as is.
      if (j < c.n && shift != 0)
        in.a[0][i][j] = Complex(std::ldexp(re, shift), std::ldexp(im, shift));
      else
        in.a[0][i][j] = Complex(re, im);
    }
  CSVDStatus status;
  return CheckCall(c, in, &status);
}

std::string CheckCall(const ComplexMatrix a, int m, int n, int p, int nu,
                      int nv, CSVDStatus* status) {
  Storage in;
  for (int i = 0; i < m && i < maxA; ++i)
    for (int j = 0; j < n + p && j < maxA; ++j) in.a[0][i][j] = a[i][j];
  return CheckCall(Call{m, n, p, nu, nv}, in, status);
}

}  // namespace robust
