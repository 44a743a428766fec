// CSVD against reference LAPACK (zgesvd) and an extended-precision Jacobi
// reference on the seeded corpus of accuracy/matgen.h: every test ratio of
// every case must stay at or below LAPACK's threshold of 30. A failure
// prints the worst case of its kind in full, with the command that replays
// it (csvd-accuracy --case ...).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "compare.h"
#include "model_compare.h"

namespace accuracy {
// Test names in CTest's list: the kind's name, not its bytes.
void PrintTo(const KindInfo& info, std::ostream* os) { *os << info.name; }
}  // namespace accuracy

namespace {

using accuracy::Comparison;
using accuracy::Decomposition;
using accuracy::kThreshold;
using accuracy::Ratio;

std::string TestName(const accuracy::KindInfo& info) {
  std::string name = info.name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// Runs every case and checks it: first the oracles (zgesvd must succeed,
// the Jacobi reference converge, and both agree with each other and with
// the generator's exact values), then that CheckedCSVD calls the case a
// success (every case is finite with singular values in the double range),
// and last that every tested CSVD ratio is within the threshold; a failure
// prints the worst case in full.
void CheckCases(const std::vector<accuracy::CaseId>& cases,
                const std::string& what) {
  int failures = 0;
  double worst = -1;
  Comparison worst_case{};
  for (const accuracy::CaseId& id : cases) {
    const Comparison c = accuracy::Compare(id);
    ASSERT_EQ(c.lapack.info, 0) << accuracy::Describe(c);
    ASSERT_TRUE(c.ref.converged) << accuracy::Describe(c);
    ASSERT_LE(c.lapack_ratios.value[accuracy::kSvRef], kThreshold)
        << "zgesvd and the reference disagree\n"
        << accuracy::Describe(c);
    if (c.matrix.known) {
      ASSERT_LE(c.lapack_ratios.value[accuracy::kSvExact], kThreshold)
          << "zgesvd and the generator disagree\n"
          << accuracy::Describe(c);
    }
    ASSERT_EQ(c.status, CSVDStatus::kSuccess) << accuracy::Describe(c);

    Ratio which;
    const double w = c.csvd_ratios.Worst(&which);
    if (!(w <= kThreshold)) ++failures;
    if (!(w <= worst)) {
      worst = w;
      worst_case = c;
    }
  }
  Ratio which;
  worst_case.csvd_ratios.Worst(&which);
  EXPECT_EQ(failures, 0) << failures << " cases of " << what
                         << " have a ratio above " << kThreshold
                         << "; the worst, ratio '" << accuracy::Info(which).name
                         << "' = " << std::setprecision(17) << worst << ":\n"
                         << accuracy::Describe(worst_case);
}

class Corpus : public testing::TestWithParam<accuracy::KindInfo> {};

// One kind: its share of the corpus (36 shapes x kStandardReps cases).
TEST_P(Corpus, RatiosWithinThreshold) {
  const accuracy::KindInfo& kind = GetParam();
  CheckCases(accuracy::Corpus(kind.kind, accuracy::kStandardReps),
             std::string("kind ") + kind.name);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Corpus, testing::ValuesIn(accuracy::Kinds()),
    [](const testing::TestParamInfo<accuracy::KindInfo>& p) {
      return TestName(p.param);
    });

// The extremely graded kinds, far more densely than the corpus has them: a
// shard of the sweep of csvd-accuracy --sweep, whose cases run through every
// call shape (m, n, p, nu, nv) in turn. `make accuracy` runs a million; each
// shard here is kShardCases of them, kShards per kind. What a success of
// CheckedCSVD promises is checked on every case: the status is a success,
// and every tested ratio is within the threshold.
constexpr int kShardCases = 8000;
constexpr int kShards = 6;

struct SweepShard {
  accuracy::Kind kind;
  int shard;
};

void PrintTo(const SweepShard& p, std::ostream* os) {
  *os << accuracy::Info(p.kind).name << " shard " << p.shard;
}

class GradedSweep : public testing::TestWithParam<SweepShard> {};

TEST_P(GradedSweep, SuccessOnlyWithRatiosWithinThreshold) {
  const SweepShard& p = GetParam();
  std::vector<accuracy::CaseId> cases;
  for (int i = 0; i < kShardCases; ++i)
    cases.push_back(accuracy::Sweep(
        p.kind, std::uint64_t(p.shard) * kShardCases + std::uint64_t(i)));
  CheckCases(cases, std::string("the sweep of ") + accuracy::Info(p.kind).name);
}

std::vector<SweepShard> SweepShards() {
  std::vector<SweepShard> shards;
  for (accuracy::Kind kind : accuracy::GradedKinds())
    for (int shard = 0; shard < kShards; ++shard)
      shards.push_back({kind, shard});
  return shards;
}

INSTANTIATE_TEST_SUITE_P(Kinds, GradedSweep, testing::ValuesIn(SweepShards()),
                         [](const testing::TestParamInfo<SweepShard>& p) {
                           return TestName(accuracy::Info(p.param.kind)) + "_" +
                                  std::to_string(p.param.shard);
                         });

// The precision models of the namespaced interface on every kind, a sample
// of the corpus of csvd-accuracy --model (one case per kind and shape; `make
// accuracy` runs 28 and 8), one test per model and shape class. The oracles
// are checked as for CSVD; then the status must be a success and every
// tested ratio, in units of the model's unit roundoff, within the threshold.
struct ModelShard {
  accuracy::Model model;
  accuracy::ShapeClass shapes;
};

void PrintTo(const ModelShard& p, std::ostream* os) {
  *os << accuracy::Info(p.model).name << " "
      << accuracy::ShapeClassName(p.shapes);
}

class Models : public testing::TestWithParam<ModelShard> {};

TEST_P(Models, RatiosWithinThreshold) {
  const ModelShard& p = GetParam();
  const accuracy::ModelInfo& model = accuracy::Info(p.model);
  int failures = 0;
  double worst = -1;
  accuracy::ModelCase worst_case{};
  for (const accuracy::KindInfo& kind : accuracy::Kinds()) {
    if (!accuracy::Fits(p.model, kind.kind)) continue;
    for (const accuracy::ModelCase& id :
         accuracy::ModelCorpus(kind.kind, p.shapes, 1)) {
      const accuracy::ModelComparison c = accuracy::CompareModel(p.model, id);
      ASSERT_EQ(c.lapack.info, 0) << accuracy::Describe(c);
      ASSERT_TRUE(c.ref.converged) << accuracy::Describe(c);
      ASSERT_LE(c.lapack_ratios.value[accuracy::kSvRef], kThreshold)
          << model.lapack << " and the reference disagree\n"
          << accuracy::Describe(c);
      ASSERT_EQ(c.status, csvd::Status::kSuccess) << accuracy::Describe(c);
      Ratio which;
      const double w = c.mine_ratios.Worst(&which);
      if (!(w <= kThreshold)) ++failures;
      if (!(w <= worst)) {
        worst = w;
        worst_case = id;
      }
    }
  }
  EXPECT_EQ(failures, 0) << failures << " cases have a ratio above "
                         << kThreshold << "; the worst:\n"
                         << accuracy::Describe(
                                accuracy::CompareModel(p.model, worst_case));
}

std::vector<ModelShard> ModelShards() {
  std::vector<ModelShard> shards;
  for (const accuracy::ModelInfo& model : accuracy::Models())
    for (int c = 0; c < accuracy::kNumShapeClasses; ++c)
      shards.push_back({model.model, accuracy::ShapeClass(c)});
  return shards;
}

const char* const kShapeTestNames[accuracy::kNumShapeClasses] = {
    "small_tall", "small_wide", "square", "tall", "wide"};

INSTANTIATE_TEST_SUITE_P(Shapes, Models, testing::ValuesIn(ModelShards()),
                         [](const testing::TestParamInfo<ModelShard>& p) {
                           return std::string(
                                      accuracy::Info(p.param.model).name) +
                                  "_" + kShapeTestNames[int(p.param.shapes)];
                         });

// A case replays bit for bit from its printed description.
TEST(Replay, SameCaseSameResults) {
  const accuracy::CaseId id =
      accuracy::Corpus(accuracy::Kind::kGaussComplex, 2).back();
  const Comparison a = accuracy::Compare(id);
  const Comparison b = accuracy::Compare(id);
  for (int k = 0; k < id.n; ++k) {
    EXPECT_EQ(a.csvd.s[k], b.csvd.s[k]) << k;
    EXPECT_EQ(a.lapack.s[k], b.lapack.s[k]) << k;
  }
  for (int i = 0; i < id.m; ++i)
    for (int j = 0; j < id.n + id.p; ++j)
      EXPECT_EQ(a.matrix.a[i][j], b.matrix.a[i][j]) << i << ", " << j;
}

// The ratios catch wrong results: each fault, injected into a correct CSVD
// result, drives its ratio above the threshold.
struct Fault {
  const char* name;
  Ratio caught_by;
  std::function<void(const Comparison&, Decomposition&)> inject;
};

void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

class Faults : public testing::TestWithParam<Fault> {
 protected:
  // A complex 6 x 4 case with B and all of U and V, values well separated.
  static Comparison Base() {
    accuracy::CaseId id{accuracy::Kind::kGaussComplex, 6, 4, 2, 6, 4, 12345};
    return accuracy::Compare(id);
  }
};

TEST_P(Faults, RaiseTheirRatio) {
  const Comparison c = Base();
  const Fault& fault = GetParam();
  Ratio which;
  ASSERT_LE(c.csvd_ratios.Worst(&which), kThreshold) << accuracy::Describe(c);
  ASSERT_TRUE(c.csvd_ratios.has[fault.caught_by]);
  Decomposition d = c.csvd;
  fault.inject(c, d);
  const accuracy::Ratios r =
      accuracy::Evaluate(c.id, c.matrix, d, &c.lapack, c.ref);
  EXPECT_GT(r.value[fault.caught_by], kThreshold)
      << accuracy::Info(fault.caught_by).name;
}

// Rotates the pair of columns i and j of w (rows long) by the angle t.
void Rotate(accuracy::cx w[maxA][maxA], int rows, int i, int j, double t) {
  const long double cs = std::cos(t), sn = std::sin(t);
  for (int r = 0; r < rows; ++r) {
    const accuracy::cx x = w[r][i], y = w[r][j];
    w[r][i] = cs * x - sn * y;
    w[r][j] = sn * x + cs * y;
  }
}

const double eps = accuracy::kEps;

// The angle that puts the pair (i, j) of singular vectors 64 units of
// eps s_max / gap (times scale) away from where it was: the smaller of the
// two gaps, measured as the ratios measure it, sets the unit.
double Angle64(const Comparison& c, int i, int j, double scale) {
  const int m = c.id.m, n = c.id.n;
  double gap = c.ref.s[0];
  for (int k : {i, j})
    for (int l = 0; l < n; ++l) {
      if (l != k)
        gap = std::min(gap, double(std::fabs(c.ref.s[k] - c.ref.s[l])));
      if (m > n) gap = std::min(gap, double(c.ref.s[k]));
    }
  return 64 * scale * eps * double(c.ref.s[0]) / gap;
}

const Fault kFaults[] = {
    {"s_off_by_64_n_eps", accuracy::kSvRef,
     [](const Comparison& c, Decomposition& d) {
       d.s[3] += 64 * c.id.n * eps * d.s[0];
     }},
    {"s_off_by_64_n_eps_zgesvd", accuracy::kSvLapack,
     [](const Comparison& c, Decomposition& d) {
       d.s[3] += 64 * c.id.n * eps * d.s[0];
     }},
    {"s_not_a_number", accuracy::kSvRef,
     [](const Comparison&, Decomposition& d) {
       d.s[1] = std::numeric_limits<double>::quiet_NaN();
     }},
    {"s_out_of_order", accuracy::kOrder,
     [](const Comparison&, Decomposition& d) { std::swap(d.s[1], d.s[2]); }},
    {"u_column_phase_lost", accuracy::kResidual,
     [](const Comparison& c, Decomposition& d) {
       for (int i = 0; i < c.id.m; ++i) d.u[i][0] *= accuracy::cx(0, 1);
     }},
    {"v_conjugated", accuracy::kResidual,
     [](const Comparison& c, Decomposition& d) {
       for (int i = 0; i < c.id.n; ++i)
         for (int j = 0; j < c.id.n; ++j) d.v[i][j] = std::conj(d.v[i][j]);
     }},
    {"u_not_orthogonal", accuracy::kOrthoU,
     [](const Comparison& c, Decomposition& d) {
       d.u[1][0] += 64 * c.id.m * eps;
     }},
    {"v_not_orthogonal", accuracy::kOrthoV,
     [](const Comparison& c, Decomposition& d) {
       d.v[2][3] += 64 * c.id.n * eps;
     }},
    // Rotations keep U and V unitary and move only the vectors.
    {"u_rotated", accuracy::kRefAngleU,
     [](const Comparison& c, Decomposition& d) {
       Rotate(d.u, c.id.m, 0, 1, Angle64(c, 0, 1, 1));
     }},
    {"v_rotated", accuracy::kRefAngleV,
     [](const Comparison& c, Decomposition& d) {
       Rotate(d.v, c.id.n, 2, 3, Angle64(c, 2, 3, 1));
     }},
    {"v_rotated_against_zgesvd", accuracy::kAngleV,
     [](const Comparison& c, Decomposition& d) {
       Rotate(d.v, c.id.n, 2, 3, Angle64(c, 2, 3, c.id.m));
     }},
    {"b_row_lost", accuracy::kExtra,
     [](const Comparison&, Decomposition& d) { d.z[5][1] = 0; }},
};

INSTANTIATE_TEST_SUITE_P(Injected, Faults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
