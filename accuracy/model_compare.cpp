/*
 * Runs one precision model of CSVD and a LAPACK driver on the same seeded matrix and rates both
 * against a Jacobi reference. ModelCorpus turns a kind and a shape class into cases, and
 * CompareModel works from one such case alone: it generates the matrix, runs the model through
 * RunModel, then LAPACK, and judges both. RunModel widens what the model wrote, so that results of
 * different element types meet in one WideDecomposition. Describe prints a comparison with the
 * command that repeats it.
 */
#include "model_compare.h"

#include <algorithm>
#include <cstdio>

#include "solve.h"
#include "splitmix64.h"

namespace accuracy {
namespace {

using ext = long double;

// Info indexes this table by int(model), so the rows must stay in the order of the enumerators.
// Extended is not compared with zgesvd's results, whose double precision is coarser than 2^-64.
const std::vector<ModelInfo> kModels = {
    {Model::kSpec, "spec", 0x1p-53L, "zgesvd", true},
    {Model::kExtended, "extended", 0x1p-64L, "zgesvd", false},
    {Model::kDouble, "double", 0x1p-53L, "zgesvd", true},
    {Model::kFloat, "float", 0x1p-24L, "cgesvd", true},
};

// Indexed by int(ShapeClass): the order must follow the enumeration.
const char* const kClassNames[kNumShapeClasses] = {
    "m >= n, up to 8", "m < n, up to 8", "16, 24, 32 square",
    "16, 24, 32 tall (m = 2n)", "16, 24, 32 wide (n = 2m)"};

const char* VectorsName(csvd::Vectors v) {
  return v == csvd::Vectors::kFull      ? "full"
         : v == csvd::Vectors::kReduced ? "reduced"
                                        : "none";
}

// Runs one model on t through `call`, which takes the arguments of
// csvd::svd with B as a pointer (null for none), and widens what it wrote.
// Elem is the element type, SV the singular values'.
template <class Elem, class SV, class Call>
csvd::Status RunModel(const ModelCase& id, const TestMatrix& t,
                      WideDecomposition* d, Call call) {
  constexpr int N = kMaxSize;
  const int m = id.m, n = id.n, p = id.p, k = std::min(m, n);
  // Sized for the largest case but filled densely, with the actual column count as row stride. The
  // zeros give the widening below defined values to read even where the call wrote nothing.
  Elem a[N * N], u[N * N] = {}, vh[N * N] = {}, b[N * N];
  SV s[N] = {};
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) a[i * n + j] = Elem(t.a[i][j]);
    for (int j = 0; j < p; ++j) b[i * p + j] = Elem(t.a[i][n + j]);
  }
  const bool full = id.vectors == csvd::Vectors::kFull;
  // For a 5 x 3 matrix, full asks for 5 columns of U and 3 rows of V^H, reduced for 3 and 3, none
  // for 0 and 0.
  const int ucols = id.vectors == csvd::Vectors::kNone ? 0 : full ? m : k;
  const int vhrows = id.vectors == csvd::Vectors::kNone ? 0 : full ? n : k;
  csvd::View<Elem> bv = csvd::RowMajor(b, m, p);
  const csvd::Status status =
      call(csvd::RowMajor(static_cast<const Elem*>(a), m, n), s,
           csvd::RowMajor(u, m, ucols), csvd::RowMajor(vh, vhrows, n),
           p > 0 ? &bv : nullptr, id.vectors);
  d->nu = ucols;
  d->nv = vhrows;
  d->info = 0;
  for (int i = 0; i < N; ++i) {
    d->s[i] = i < k ? ext(s[i]) : 0;
    for (int j = 0; j < N; ++j) {
      d->u[i][j] = i < m && j < ucols ? Widened(u[i * ucols + j]) : 0;
      // The model returns V^H and d->v holds V, hence the swapped indices and the conjugate.
      d->v[i][j] = i < n && j < vhrows ? std::conj(Widened(vh[j * n + i])) : 0;
      // The call receives b through a mutable view, so this reads what it left there, not the B
      // passed in.
      d->z[i][j] = i < m && j < p ? Widened(b[i * p + j]) : 0;
    }
  }
  return status;
}

// The public entry points, as a user calls them.
struct Public {
  template <class C, class S>
  csvd::Status operator()(csvd::View<const C> a, S* s, csvd::View<C> u,
                          csvd::View<C> vh, csvd::View<C>* b,
                          csvd::Vectors vectors) const {
    // svdvals takes no B, so a case with B goes to svd even when no vectors are wanted.
    if (b != nullptr) return csvd::svd(a, s, u, vh, *b, vectors);
    if (vectors == csvd::Vectors::kNone) return csvd::svdvals(a, s);
    return csvd::svd(a, s, u, vh, vectors);
  }
};

// CSVD's arithmetic at every shape: the library's Spec instance.
struct SpecEntry {
  using C = std::complex<long double>;
  csvd::Status operator()(csvd::View<const C> a, double* s, csvd::View<C> u,
                          csvd::View<C> vh, csvd::View<C>* b,
                          csvd::Vectors vectors) const {
    // Solve takes B as a pointer, so the null of p = 0 passes straight through, with no choice of
    // overload as in Public.
    return csvd_internal::Solve<csvd_internal::Spec>(a, s, u, vh, b, vectors);
  }
};

}  // namespace

const std::vector<ModelInfo>& Models() { return kModels; }
const ModelInfo& Info(Model model) { return kModels[int(model)]; }
// On an unknown name *model keeps its old value.
bool ParseModel(const std::string& name, Model* model) {
  for (const ModelInfo& info : kModels)
    if (name == info.name) {
      *model = info.model;
      return true;
    }
  return false;
}

const char* ShapeClassName(ShapeClass c) { return kClassNames[int(c)]; }

// Square shapes up to 8 count as kSmallTall. The larger side decides between small and large: 16 x
// 8 is kTall although n is 8.
ShapeClass ClassOf(int m, int n) {
  if (std::max(m, n) <= 8)
    return m >= n ? ShapeClass::kSmallTall : ShapeClass::kSmallWide;
  return m == n  ? ShapeClass::kSquare
         : m > n ? ShapeClass::kTall
                 : ShapeClass::kWide;
}

std::vector<std::pair<int, int>> Shapes(ShapeClass c) {
  std::vector<std::pair<int, int>> shapes;
  if (c == ShapeClass::kSmallTall || c == ShapeClass::kSmallWide) {
    // Filtering through ClassOf keeps both functions in agreement: 36 of the 64 shapes have m >=
    // n, the other 28 are wide.
    for (int m = 1; m <= 8; ++m)
      for (int n = 1; n <= 8; ++n)
        if (ClassOf(m, n) == c) shapes.push_back({m, n});
    return shapes;
  }
  for (int big : {16, 24, 32}) {
    if (c == ShapeClass::kSquare) shapes.push_back({big, big});
    if (c == ShapeClass::kTall) shapes.push_back({big, big / 2});
    if (c == ShapeClass::kWide) shapes.push_back({big / 2, big});
  }
  return shapes;
}

// Float ends just below 2^128, so moduli near 2^500 would round to infinity. kMixedMagnitude, with
// parts up to 10^20, still fits.
bool Fits(Model model, Kind kind) {
  if (model != Model::kFloat) return true;
  return std::find(GradedKinds().begin(), GradedKinds().end(), kind) ==
         GradedKinds().end();
}

std::vector<ModelCase> ModelCorpus(Kind kind, ShapeClass c, int reps) {
  std::vector<ModelCase> cases;
  for (const auto& [m, n] : Shapes(c))
    for (int rep = 0; rep < reps; ++rep) {
      // Kind, m, n and rep occupy separate bit fields, and the constant flips the same bits for
      // all, so distinct cases start from distinct states. The model is left out, which gives
      // every model the same cases.
      csvd_testing::SplitMix64 rng((std::uint64_t(kind) << 48) ^
                                   (std::uint64_t(m) << 40) ^
                                   (std::uint64_t(n) << 32) ^
                                   std::uint64_t(rep) ^ 0x6d6f64656c000000ULL);
      ModelCase id;
      id.kind = kind;
      id.m = m;
      id.n = n;
      // The order of the draws is part of the corpus: another draw before this one, or between it
      // and the vectors, would change the cases.
      id.seed = rng.Next();
      // B in half of the cases, up to 8 columns where they fit.
      const int room = std::min(8, kMaxSize - n);
      // Generate needs n + p <= kMaxSize. At n = 24 there is room for 8 columns; at n = 32 there
      // is none and p is 0.
      id.p = room > 0 && rng.Below(2) == 0 ? 1 + rng.Below(room) : 0;
      // kFull is listed twice: half of the draws ask for full vectors, a quarter for reduced, a
      // quarter for none.
      static const csvd::Vectors kPick[4] = {
          csvd::Vectors::kFull, csvd::Vectors::kFull, csvd::Vectors::kReduced,
          csvd::Vectors::kNone};
      id.vectors = kPick[rng.Below(4)];
      cases.push_back(id);
    }
  return cases;
}

ModelComparison CompareModel(Model model, const ModelCase& id) {
  using CL = std::complex<long double>;
  using CD = std::complex<double>;
  using CF = std::complex<float>;
  ModelComparison c;
  c.model = model;
  c.id = id;
  c.matrix = Generate(id.kind, id.m, id.n, id.p, id.seed);
  TestMatrix& t = c.matrix;
  // Float and cgesvd see the same values: those of the matrix rounded to
  // float, held exactly in the double storage. The exact singular values
  // stay: rounding each part moves them by at most sqrt(min(m, n)) units of
  // 2^-24 s_max, under one unit of the ratio's n eps s_max.
  if (model == Model::kFloat)
    for (int i = 0; i < kMaxSize; ++i)
      for (int j = 0; j < kMaxSize; ++j) t.a[i][j] = CD(CF(t.a[i][j]));
  // Must follow the rounding for Float, so that the reference solves the same values as the model.
  // Extended needs the quad reference because long double has the model's own roundoff, 2^-64, and
  // could not resolve its errors.
  c.ref = model == Model::kExtended ? QuadReferenceSvd(t) : ReferenceSvd(t);
  switch (model) {
    case Model::kSpec:
      c.status = RunModel<CL, double>(id, t, &c.mine, SpecEntry());
      break;
    case Model::kExtended:
      c.status = RunModel<CL, long double>(id, t, &c.mine, Public());
      break;
    case Model::kDouble:
      c.status = RunModel<CD, double>(id, t, &c.mine, Public());
      break;
    case Model::kFloat:
      c.status = RunModel<CF, float>(id, t, &c.mine, Public());
      break;
  }
  if (model == Model::kFloat)
    RunGesvd<float>(t, &c.lapack);
  else
    RunGesvd<double>(t, &c.lapack);

  // The exact values of a product U D V^H hold to double precision only.
  const bool known = model == Model::kExtended ? t.exact : t.known;
  const WideDecomposition* versus =
      Info(model).versusLapack ? &c.lapack : nullptr;
  switch (model) {
    case Model::kExtended:
      c.mine_ratios = Judge<long double>(t, c.mine, versus, c.ref, known);
      break;
    case Model::kFloat:
      c.mine_ratios = Judge<float>(t, c.mine, versus, c.ref, known);
      break;
    // Spec and Double both have values in double and eps 2^-53, so they are judged in the same
    // units.
    default:
      c.mine_ratios = Judge<double>(t, c.mine, versus, c.ref, known);
  }
  const WideDecomposition* none = nullptr;
  // LAPACK is judged with t.known even beside Extended: its results are in double, for which the
  // known values are precise enough.
  c.lapack_ratios = model == Model::kFloat
                        ? Judge<float>(t, c.lapack, none, c.ref, t.known)
                        : Judge<double>(t, c.lapack, none, c.ref, t.known);
  // Needs the ratios of both routines, so it comes after both calls of Judge.
  if (versus) DropLapackErrors(c.mine_ratios, c.lapack_ratios);
  return c;
}

std::string Describe(const ModelComparison& c) {
  const ModelCase& id = c.id;
  const ModelInfo& model = Info(c.model);
  const char* kind = Info(id.kind).name;
  const unsigned long long seed = id.seed;
  std::string out;
  Append(out,
         "case: model %s, kind %s, m %d, n %d, p %d, vectors %s, seed %llu\n",
         model.name, kind, id.m, id.n, id.p, VectorsName(id.vectors), seed);
  Append(out, "replay: csvd-accuracy --model %s --case %s %d %d %d %s %llu\n",
         model.name, kind, id.m, id.n, id.p, VectorsName(id.vectors), seed);
  AppendMatrix(out, c.matrix);
  Append(out, "%2s %28s %25s %28s%s\n", "k", "s model", "s LAPACK",
         "s reference", c.matrix.known ? "                      s exact" : "");
  for (int k = 0; k < std::min(id.m, id.n); ++k) {
    // 21 significant digits identify a long double with a 64-bit significand, 17 a double, so the
    // printed values lose nothing.
    Append(out, "%2d %28.21Lg %25.17Lg %28.21Lg", k, c.mine.s[k], c.lapack.s[k],
           c.ref.s[k]);
    if (c.matrix.known) Append(out, " %28.21Lg", c.matrix.sv[k]);
    out += "\n";
  }
  Append(out, "status: %s\n", csvd::StatusName(c.status));
  if (c.lapack.info != 0)
    Append(out, "%s INFO = %d\n", model.lapack, c.lapack.info);
  if (!c.ref.converged) out += "the reference did not converge\n";
  AppendRatios(out, c.mine_ratios, c.lapack_ratios, model.name, model.lapack);
  return out;
}

}  // namespace accuracy
