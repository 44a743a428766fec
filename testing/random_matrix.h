// Seeded random Complex elements and matrices for the tests.
#ifndef CSVD_TESTING_RANDOM_MATRIX_H
#define CSVD_TESTING_RANDOM_MATRIX_H

#include "csvd_types.h"
#include "splitmix64.h"

namespace csvd_testing {

// An element uniform in the unit square. The imaginary part is drawn first,
// in a statement of its own: the order in which a compiler evaluates the
// arguments of one call is unspecified.
inline Complex RandomComplex(SplitMix64& rng) {
  const double im = rng.Uniform();
  return Complex(rng.Uniform(), im);
}

// Fills rows 0..rows-1, columns 0..cols-1 of a, row by row, with elements
// uniform in the unit square.
inline void FillRandom(SplitMix64& rng, ComplexMatrix a, int rows, int cols) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) a[i][j] = RandomComplex(rng);
}

}  // namespace csvd_testing

#endif  // CSVD_TESTING_RANDOM_MATRIX_H
