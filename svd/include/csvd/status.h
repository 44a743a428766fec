// csvd/status.h: the outcome of a checked decomposition, shared by the
// namespaced interface (csvd/svd.h) and CheckedCSVD (csvd_checked.h, where
// CSVDStatus names the same type).
#ifndef CSVD_STATUS_H
#define CSVD_STATUS_H

namespace csvd {

enum class Status {
  // The decomposition was computed: every result is finite, and the largest
  // singular value lies in the normal range of its type (or A is zero, or
  // empty, and s is all 0).
  kSuccess = 0,
  // An argument is wrong: a size out of range or not matching, a null
  // pointer, strides that make two elements of an output one, or storage of
  // the outputs that overlaps the input or another output (for CSVD's
  // arguments: see CheckedCSVD). Nothing was written.
  kInvalidArgument,
  // The input holds a NaN, an infinity or a bit pattern that the x87 unit
  // rejects as an operand (an unnormal). Nothing was written.
  kNonFinite,
  // Computed, but a result does not fit its type: the largest singular value
  // of a nonzero A is above the largest or below the smallest normal value,
  // or an element of U^H*B overflowed. s then holds each value rounded into
  // its type: +inf above the range, a subnormal or 0 below it. U and V are
  // computed on A scaled by a power of two and are as accurate as for
  // success.
  kOutOfRange,
  // The QR iteration gave up on a singular value after its sweeps (6 per
  // column, at least 48), or a NaN arose in s, U or V. Every result is
  // written; one that ran out of sweeps holds the diagonal element as the
  // last sweep left it. No finite input has been seen to give this status.
  kNoConvergence,
  // A call above kMaxSize could not have its work area: the one allocation
  // it makes failed. Nothing was written; nothing is left allocated.
  kOutOfMemory,
};

// A fixed English name for a status ("success", "invalid argument",
// "non-finite input", "out of range", "no convergence", "out of memory");
// "unknown" for a value outside the enumeration.
const char* StatusName(Status status);

}  // namespace csvd

#endif  // CSVD_STATUS_H
