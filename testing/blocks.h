// The storage check: a call of CSVD (or CheckedCSVD) reads and writes only
// the blocks that its arguments name, and leaves the rest of a, s, u and v
// as the caller had it.
#ifndef CSVD_TESTING_BLOCKS_H
#define CSVD_TESTING_BLOCKS_H

#include <string>

#include "csvd_types.h"

namespace csvd_testing {

// The arguments of a call that name its blocks.
struct CallBlocks {
  int m, n, p, nu, nv;
};

// The storage of a call, all of it (maxA x maxA matrices, maxA values of s).
// u or v may be null when the call is not given one.
struct CallStorage {
  const double* s;
  const Complex (*a)[maxA];
  const Complex (*u)[maxA];
  const Complex (*v)[maxA];
};

// "" when everything outside the blocks of call c is, bit for bit, as in
// `before`: a beyond rows 0..m-1 and columns 0..n+p-1; u beyond rows 0..m-1
// and columns 0..nu-1 (all of it for nu = 0); v beyond rows and columns
// 0..n-1 (all of it for nv = 0); s from element n on. Otherwise the first
// element found changed, as in "u[3][0] written outside its block".
std::string WrittenOutsideBlocks(const CallBlocks& c, const CallStorage& after,
                                 const CallStorage& before);

}  // namespace csvd_testing

#endif  // CSVD_TESTING_BLOCKS_H
