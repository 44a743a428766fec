// model_compare: the four precision models of the namespaced interface (Spec,
// Extended, Double, Float) on the seeded matrices of matgen.h at every shape
// up to 32 x 32, wide ones included, beside LAPACK on the same values and
// against the Jacobi reference, with the test ratios of compare.h in units
// of each model's unit roundoff.
#ifndef CSVD_ACCURACY_MODEL_COMPARE_H
#define CSVD_ACCURACY_MODEL_COMPARE_H

#include <cstdint>
#include <string>
#include <vector>

#include "compare.h"
#include "csvd/svd.h"

namespace accuracy {

enum class Model {
  kSpec,      // CSVD's arithmetic (extended elements, double values), at every
              // shape through the library's internal entry point; eps 2^-53
  kExtended,  // std::complex<long double> through csvd::svd; eps 2^-64
  kDouble,    // std::complex<double>; eps 2^-53
  kFloat,     // std::complex<float>; eps 2^-24
};

struct ModelInfo {
  Model model;
  const char* name;    // as accepted by ParseModel
  long double eps;     // the unit roundoff the ratios divide by
  const char* lapack;  // the LAPACK routine beside it
  bool versusLapack;   // LAPACK computes in the same precision: the model's
                       // results are compared with LAPACK's as well
};

const std::vector<ModelInfo>& Models();
const ModelInfo& Info(Model model);
bool ParseModel(const std::string& name, Model* model);

// The shapes, in classes: every m, n <= 8 (tall and square, and wide), and
// 16, 24 and 32 square, tall (m = 2n) and wide (n = 2m).
enum class ShapeClass { kSmallTall, kSmallWide, kSquare, kTall, kWide };
constexpr int kNumShapeClasses = 5;
const char* ShapeClassName(ShapeClass c);
ShapeClass ClassOf(int m, int n);
std::vector<std::pair<int, int>> Shapes(ShapeClass c);

// Whether a kind's matrices fit the range of a model's element type: the
// extreme gradings (moduli 2^-500 .. 2^500) do not fit float's.
bool Fits(Model model, Kind kind);

// One case: a matrix, the vectors asked for and whether B is passed.
struct ModelCase {
  Kind kind;
  int m, n, p;  // p = 0: no B
  csvd::Vectors vectors;
  std::uint64_t seed;
};

// The cases of one kind and shape class: `reps` per shape, with p, the
// vectors and the seed drawn from a stream of the kind and the shape. The
// same for every model.
std::vector<ModelCase> ModelCorpus(Kind kind, ShapeClass c, int reps);

struct ModelComparison {
  Model model;
  ModelCase id;
  TestMatrix matrix;  // the values both routines see (rounded to float for
                      // the Float model)
  WideDecomposition mine, lapack;
  Reference ref;
  Ratios mine_ratios, lapack_ratios;
  csvd::Status status;
};

// Runs the model and LAPACK (all of U and V) on the case and the reference
// (in __float128 for Extended, in long double for the others), and forms
// the ratios of both, LAPACK's in units of its own precision.
ModelComparison CompareModel(Model model, const ModelCase& id);

// The case in full precision, with the command that replays it.
std::string Describe(const ModelComparison& c);

}  // namespace accuracy

#endif  // CSVD_ACCURACY_MODEL_COMPARE_H
