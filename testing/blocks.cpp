/*
 * Compares the storage before and after a call, first the tail of s, then a, u and v together at
 * each position in row order, and stops at the first difference outside the blocks.
 */
#include "blocks.h"

#include "bits.h"

namespace csvd_testing {

namespace {

std::string Element(const char* name, int i, int j) {
  return std::string(name) + "[" + std::to_string(i) + "][" +
         std::to_string(j) + "] written outside its block";
}

}  // namespace

std::string WrittenOutsideBlocks(const CallBlocks& c, const CallStorage& after,
                                 const CallStorage& before) {
  const int np = c.n + c.p;
  for (int k = c.n; k < maxA; ++k)
    if (!SameBits(after.s[k], before.s[k]))
      return "s[" + std::to_string(k) + "] written past n";
  for (int i = 0; i < maxA; ++i)
    for (int j = 0; j < maxA; ++j) {
      if ((i >= c.m || j >= np) && !SameBits(after.a[i][j], before.a[i][j]))
        return Element("a", i, j);
      if (after.u && (i >= c.m || j >= c.nu) &&
          !SameBits(after.u[i][j], before.u[i][j]))
        return Element("u", i, j);
      // nv only switches v on: with nv = 1 and n = 3 the block is still 3 x 3.
      const bool inV = c.nv > 0 && i < c.n && j < c.n;
      if (after.v && !inV && !SameBits(after.v[i][j], before.v[i][j]))
        return Element("v", i, j);
    }
  return "";
}

}  // namespace csvd_testing
