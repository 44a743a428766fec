// Names of the outcomes of a checked decomposition.

#include "csvd/status.h"

namespace csvd {

// Maps each status to a string literal, which the caller must not free; a value outside the listed
// enumerators, such as a cast integer, falls through to "unknown".
const char* StatusName(Status status) {
  switch (status) {
    case Status::kSuccess:
      return "success";
    case Status::kInvalidArgument:
      return "invalid argument";
    case Status::kNonFinite:
      return "non-finite input";
    case Status::kOutOfRange:
      return "out of range";
    case Status::kNoConvergence:
      return "no convergence";
    case Status::kOutOfMemory:
      return "out of memory";
  }
  return "unknown";
}

}  // namespace csvd
