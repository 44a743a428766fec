// csvd-accuracy: CSVD against LAPACK's zgesvd on the seeded corpus of
// matgen.h. Prints, per matrix kind, the median and the maximum of every
// test ratio for both routines, side by side.
//
//   csvd-accuracy [--markdown] [--reps N]
//   csvd-accuracy --sweep N [--threads T] [--markdown]
//   csvd-accuracy --case KIND M N P NU NV SEED   (replay one case in full)
//   csvd-accuracy --model MODEL [--reps N] [--big-reps N] [--threads T]
//                 [--markdown]
//   csvd-accuracy --model MODEL --case KIND M N P VECTORS SEED
//
// --model runs one precision model of the namespaced interface (spec,
// extended, double or float; model_compare.h) on every kind at every shape
// up to 32 x 32, N cases per kind and shape (default 28 up to 8 x 8, 8 at
// 16, 24 and 32), beside LAPACK, and prints the largest ratios per kind and
// per shape class; VECTORS is full, reduced or none.
//
// --sweep runs N cases of the extremely graded kinds (matgen.h: GradedKinds,
// every call shape in turn) on T threads (default: all cores) and prints,
// per kind, the largest of each ratio for both routines and how many cases
// CheckedCSVD did not call a success.
//
// Every table run (not --case) opens with the stamp of the run: the commit,
// the date and the CPU (testing/stamp.h).
//
// The exit status is 1 when a CSVD (or model) ratio exceeds the threshold (or,
// in the sweep, CheckedCSVD reports anything but success), 2 on a usage error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "compare.h"
#include "model_report.h"
#include "stamp.h"

namespace {

using accuracy::Comparison;
using accuracy::Kind;
using accuracy::kNumRatios;
using accuracy::Ratio;

int Usage() {
  std::fprintf(stderr,
               "usage: csvd-accuracy [--markdown] [--reps N]\n"
               "       csvd-accuracy --sweep N [--threads T] [--markdown]\n"
               "       csvd-accuracy --case KIND M N P NU NV SEED\n"
               "       csvd-accuracy --model MODEL [--reps N] [--big-reps N] "
               "[--threads T] [--markdown]\n"
               "       csvd-accuracy --model MODEL --case KIND M N P VECTORS "
               "SEED\n");
  return 2;
}

bool ParseInt(const char* s, long long lo, long long hi, long long* x) {
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  if (end == s || *end != '\0' || v < lo || v > hi) return false;
  *x = v;
  return true;
}

int Replay(char** argv) {
  accuracy::CaseId id;
  if (!accuracy::ParseKind(argv[0], &id.kind)) {
    std::fprintf(stderr, "csvd-accuracy: unknown kind '%s'\n", argv[0]);
    return 2;
  }
  long long m, n, p, nu, nv;
  char* end = nullptr;
  const unsigned long long seed = std::strtoull(argv[6], &end, 10);
  if (!ParseInt(argv[1], 1, maxA, &m) || !ParseInt(argv[2], 1, m, &n) ||
      !ParseInt(argv[3], 0, maxA - n, &p) || !ParseInt(argv[4], 0, m, &nu) ||
      (nu != 0 && nu < n) || !ParseInt(argv[5], 0, n, &nv) ||
      (nv != 0 && nv != n) || end == argv[6] || *end != '\0') {
    std::fprintf(stderr,
                 "csvd-accuracy: want 1 <= N <= M <= %d, 0 <= P <= %d - N, "
                 "NU in {0, N..M}, NV in {0, N}, SEED a number\n",
                 maxA, maxA);
    return 2;
  }
  id.m = int(m);
  id.n = int(n);
  id.p = int(p);
  id.nu = int(nu);
  id.nv = int(nv);
  id.seed = seed;
  const Comparison c = accuracy::Compare(id);
  std::printf("%s", accuracy::Describe(c).c_str());
  Ratio which;
  return c.csvd_ratios.Worst(&which) > accuracy::kThreshold ? 1 : 0;
}

int ReplayModel(accuracy::Model model, char** argv) {
  accuracy::ModelCase id;
  if (!accuracy::ParseKind(argv[0], &id.kind)) {
    std::fprintf(stderr, "csvd-accuracy: unknown kind '%s'\n", argv[0]);
    return 2;
  }
  long long m, n, p;
  char* end = nullptr;
  const std::string vectors = argv[4];
  const unsigned long long seed = std::strtoull(argv[5], &end, 10);
  if (!ParseInt(argv[1], 1, accuracy::kMaxSize, &m) ||
      !ParseInt(argv[2], 1, accuracy::kMaxSize, &n) ||
      !ParseInt(argv[3], 0, accuracy::kMaxSize - n, &p) ||
      (vectors != "full" && vectors != "reduced" && vectors != "none") ||
      end == argv[5] || *end != '\0') {
    std::fprintf(stderr,
                 "csvd-accuracy: want 1 <= M, N <= %d, 0 <= P <= %d - N, "
                 "VECTORS full, reduced or none, SEED a number\n",
                 accuracy::kMaxSize, accuracy::kMaxSize);
    return 2;
  }
  id.m = int(m);
  id.n = int(n);
  id.p = int(p);
  id.vectors = vectors == "full"      ? csvd::Vectors::kFull
               : vectors == "reduced" ? csvd::Vectors::kReduced
                                      : csvd::Vectors::kNone;
  id.seed = seed;
  const accuracy::ModelComparison c = accuracy::CompareModel(model, id);
  std::printf("%s", accuracy::Describe(c).c_str());
  Ratio which;
  return c.mine_ratios.Worst(&which) > accuracy::kThreshold ||
                 c.status != csvd::Status::kSuccess
             ? 1
             : 0;
}

double Median(std::vector<double> x) {
  const size_t h = x.size() / 2;
  std::nth_element(x.begin(), x.begin() + h, x.end());
  const double hi = x[h];
  if (x.size() % 2 == 1) return hi;
  return (*std::max_element(x.begin(), x.begin() + h) + hi) / 2;
}

// "median max", or "-" where no case of the kind has the ratio.
std::string Summary(const std::vector<double>& x) {
  if (x.empty()) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2g", Median(x));
  std::string s = buf;
  std::snprintf(buf, sizeof buf, "%.3g", *std::max_element(x.begin(), x.end()));
  return s + " / " + buf;
}

// The ratios the sweep reports, each the largest over a kind's cases.
const Ratio kSweepRatios[] = {accuracy::kResidual, accuracy::kOrthoU,
                              accuracy::kOrthoV,   accuracy::kExtra,
                              accuracy::kSvRef,    accuracy::kOrder};
constexpr int kNumSweepRatios = sizeof kSweepRatios / sizeof kSweepRatios[0];

// What one thread found on one kind.
struct SweepTally {
  long cases = 0;
  long failed = 0;         // a tested CSVD ratio above the threshold
  long not_success = 0;    // CheckedCSVD reported anything but success
  long false_success = 0;  // success, but a tested ratio above the threshold
  double worst[2][kNumSweepRatios] = {};  // [CSVD, zgesvd][ratio]
  double worst_any = -1;  // the largest tested CSVD ratio, and its case
  Comparison worst_case;

  void Add(const Comparison& c) {
    ++cases;
    Ratio which;
    const double w = c.csvd_ratios.Worst(&which);
    const bool bad = !(w <= accuracy::kThreshold);
    failed += bad;
    not_success += c.status != CSVDStatus::kSuccess;
    false_success += bad && c.status == CSVDStatus::kSuccess;
    for (int r = 0; r < kNumSweepRatios; ++r) {
      const accuracy::Ratios* x[2] = {&c.csvd_ratios, &c.lapack_ratios};
      for (int routine = 0; routine < 2; ++routine)
        if (x[routine]->has[kSweepRatios[r]] &&
            !(x[routine]->value[kSweepRatios[r]] <= worst[routine][r]))
          worst[routine][r] = x[routine]->value[kSweepRatios[r]];
    }
    if (!(w <= worst_any) || c.status != CSVDStatus::kSuccess) {
      if (worst_case.status == CSVDStatus::kSuccess || worst_any < 0 ||
          c.status == CSVDStatus::kSuccess)
        worst_case = c;
      worst_any = w;
    }
  }
  void Merge(const SweepTally& t) {
    cases += t.cases;
    failed += t.failed;
    not_success += t.not_success;
    false_success += t.false_success;
    for (int routine = 0; routine < 2; ++routine)
      for (int r = 0; r < kNumSweepRatios; ++r)
        if (!(t.worst[routine][r] <= worst[routine][r]))
          worst[routine][r] = t.worst[routine][r];
    if (!(t.worst_any <= worst_any)) {
      worst_any = t.worst_any;
      worst_case = t.worst_case;
    }
  }
};

int RunSweep(long long total, long long threads, bool markdown) {
  const std::vector<Kind>& kinds = accuracy::GradedKinds();
  const long long per_kind = (total + kinds.size() - 1) / kinds.size();
  if (threads <= 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // tally[thread][kind]
  std::vector<std::vector<SweepTally>> tally(
      threads, std::vector<SweepTally>(kinds.size()));
  std::vector<std::thread> pool;
  for (long long t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (size_t k = 0; k < kinds.size(); ++k)
        for (long long i = t; i < per_kind; i += threads)
          tally[t][k].Add(
              accuracy::Compare(accuracy::Sweep(kinds[k], std::uint64_t(i))));
    });
  for (std::thread& t : pool) t.join();

  std::printf(
      "CSVD and zgesvd on %lld extremely graded matrices, %lld per kind, "
      "every call shape (m, n, p, nu, nv) in turn (%d of them); eps = "
      "2^-53.\nEach cell: the largest ratio over the kind's cases.\n\n",
      per_kind * (long long)kinds.size(), per_kind, accuracy::kSweepShapes);
  std::string head = markdown ? "| kind | cases |" : "kind               cases";
  std::string rule = markdown ? "|---|---:|" : "";
  for (Ratio r : kSweepRatios)
    for (int routine = 0; routine < 2; ++routine) {
      const std::string name = std::string(accuracy::Info(r).name) +
                               (routine == 0 ? " CSVD" : " zgesvd");
      char buf[96];
      std::snprintf(buf, sizeof buf, markdown ? " %s |" : " %14s",
                    name.c_str());
      head += buf;
      rule += "---:|";
    }
  head += markdown ? " not success |" : "  not success";
  rule += "---:|";
  std::printf("%s\n", head.c_str());
  if (markdown) std::printf("%s\n", rule.c_str());
  long failed = 0, not_success = 0, false_success = 0;
  std::vector<SweepTally> sum(kinds.size());
  for (size_t k = 0; k < kinds.size(); ++k) {
    for (long long t = 0; t < threads; ++t) sum[k].Merge(tally[t][k]);
    failed += sum[k].failed;
    not_success += sum[k].not_success;
    false_success += sum[k].false_success;
    char buf[96];
    const char* name = accuracy::Info(kinds[k]).name;
    std::string line;
    if (markdown) {
      std::snprintf(buf, sizeof buf, "| %s | %ld |", name, sum[k].cases);
    } else {
      std::snprintf(buf, sizeof buf, "%-18s %ld", name, sum[k].cases);
    }
    line = buf;
    for (int r = 0; r < kNumSweepRatios; ++r)
      for (int routine = 0; routine < 2; ++routine) {
        std::snprintf(buf, sizeof buf, markdown ? " %.3g |" : " %14.3g",
                      sum[k].worst[routine][r]);
        line += buf;
      }
    std::snprintf(buf, sizeof buf, markdown ? " %ld |" : " %12ld",
                  sum[k].not_success);
    line += buf;
    std::printf("%s\n", line.c_str());
  }
  std::printf(
      "\nCases with a CSVD ratio above %g: %ld, of which CheckedCSVD called "
      "%ld a success.\nCases that CheckedCSVD did not call a success: %ld.\n",
      accuracy::kThreshold, failed, false_success, not_success);
  for (size_t k = 0; k < kinds.size(); ++k)
    if (sum[k].failed > 0 || sum[k].not_success > 0)
      std::printf("\nThe worst case of %s:\n%s", accuracy::Info(kinds[k]).name,
                  accuracy::Describe(sum[k].worst_case).c_str());
  return failed > 0 || not_success > 0 ? 1 : 0;
}
}  // namespace

int main(int argc, char** argv) {
  bool markdown = false;
  long long reps = accuracy::kStandardReps;
  long long sweep = 0, threads = 0, big_reps = 8;
  bool model_given = false;
  accuracy::Model model = accuracy::Model::kSpec;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--case" && !model_given && argc - i - 1 == 7)
      return Replay(argv + i + 1);
    if (arg == "--case" && model_given && argc - i - 1 == 6)
      return ReplayModel(model, argv + i + 1);
    if (arg == "--model" && i + 1 < argc) {
      if (!accuracy::ParseModel(argv[++i], &model)) return Usage();
      model_given = true;
    } else if (arg == "--big-reps" && i + 1 < argc) {
      if (!ParseInt(argv[++i], 1, 100000, &big_reps)) return Usage();
    } else if (arg == "--markdown") {
      markdown = true;
    } else if (arg == "--reps" && i + 1 < argc) {
      if (!ParseInt(argv[++i], 1, 100000, &reps)) return Usage();
    } else if (arg == "--sweep" && i + 1 < argc) {
      if (!ParseInt(argv[++i], 1, 1000000000, &sweep)) return Usage();
    } else if (arg == "--threads" && i + 1 < argc) {
      if (!ParseInt(argv[++i], 1, 1024, &threads)) return Usage();
    } else {
      return Usage();
    }
  }
  if (model_given && sweep > 0) return Usage();
  std::printf("%s\n\n", csvd_testing::Stamp().c_str());
  if (model_given)
    return accuracy::RunModelCorpus(model, int(reps), int(big_reps),
                                    int(threads), markdown);
  if (sweep > 0) return RunSweep(sweep, threads, markdown);

  const auto& kinds = accuracy::Kinds();
  // values[routine][kind][ratio]: every applicable ratio of the corpus.
  std::vector<std::vector<std::vector<double>>> values[2];
  for (auto& v : values)
    v.assign(kinds.size(), std::vector<std::vector<double>>(kNumRatios));
  long total = 0, failed = 0;
  std::vector<Comparison> worst(kinds.size());
  std::vector<double> worst_value(kinds.size(), -1);
  for (size_t k = 0; k < kinds.size(); ++k) {
    for (const accuracy::CaseId& id :
         accuracy::Corpus(kinds[k].kind, int(reps))) {
      const Comparison c = accuracy::Compare(id);
      ++total;
      for (int r = 0; r < kNumRatios; ++r) {
        if (c.csvd_ratios.has[r])
          values[0][k][r].push_back(c.csvd_ratios.value[r]);
        if (c.lapack_ratios.has[r])
          values[1][k][r].push_back(c.lapack_ratios.value[r]);
      }
      Ratio which;
      const double w = c.csvd_ratios.Worst(&which);
      if (w > accuracy::kThreshold) ++failed;
      if (w > worst_value[k]) {
        worst_value[k] = w;
        worst[k] = c;
      }
    }
  }

  std::printf(
      "CSVD and zgesvd on %ld matrices: %lld per kind and shape m x n, "
      "1 <= n <= m <= %d; eps = 2^-53.\n"
      "Each cell: median / maximum over the kind's cases; '-' where the "
      "ratio does not apply.\n",
      total, reps, maxA);
  // Tables of up to three ratios each; a cell per routine, or for CSVD
  // alone where the ratio compares CSVD with zgesvd.
  struct Table {
    std::vector<Ratio> ratios;
    bool csvd_only;
  };
  const Table tables[] = {
      {{accuracy::kResidual, accuracy::kOrthoU, accuracy::kOrthoV}, false},
      {{accuracy::kSvExact, accuracy::kSvRef, accuracy::kExtra}, false},
      {{accuracy::kRefAngleU, accuracy::kRefAngleV, accuracy::kOrder}, false},
      {{accuracy::kSvLapack, accuracy::kAngleU, accuracy::kAngleV,
        accuracy::kSvRelative},
       true},
  };
  for (const Table& table : tables) {
    const int routines = table.csvd_only ? 1 : 2;
    std::string head = markdown ? "| kind |" : "kind              ";
    std::string rule = markdown ? "|---|" : "";
    for (Ratio r : table.ratios)
      for (int routine = 0; routine < routines; ++routine) {
        const std::string name = std::string(accuracy::Info(r).name) +
                                 (routine == 0 ? " CSVD" : " zgesvd");
        char buf[96];
        std::snprintf(buf, sizeof buf, markdown ? " %s |" : " %-17s",
                      name.c_str());
        head += buf;
        rule += "---:|";
      }
    std::printf("\n%s\n", head.c_str());
    if (markdown) std::printf("%s\n", rule.c_str());
    for (size_t k = 0; k < kinds.size(); ++k) {
      std::string line = markdown ? "| " + std::string(kinds[k].name) + " |"
                                  : std::string(kinds[k].name);
      if (!markdown) line.resize(18, ' ');
      for (Ratio r : table.ratios)
        for (int routine = 0; routine < routines; ++routine) {
          const std::string cell = Summary(values[routine][k][r]);
          char buf[64];
          std::snprintf(buf, sizeof buf, markdown ? " %s |" : " %-17s",
                        cell.c_str());
          line += buf;
        }
      std::printf("%s\n", line.c_str());
    }
  }
  std::printf("\nRatios:\n");
  for (int r = 0; r < kNumRatios; ++r)
    std::printf("%s %-9s %s\n", markdown ? "-" : " ",
                accuracy::Info(Ratio(r)).name,
                accuracy::Info(Ratio(r)).formula);
  std::printf("\n%ld of %ld matrices have a CSVD ratio above %g.\n", failed,
              total, accuracy::kThreshold);
  if (failed > 0) {
    std::printf("\nThe worst case of each kind above the threshold:\n");
    for (size_t k = 0; k < kinds.size(); ++k)
      if (worst_value[k] > accuracy::kThreshold) {
        std::printf("\n");
        std::printf("%s", accuracy::Describe(worst[k]).c_str());
      }
  }
  return failed > 0 ? 1 : 0;
}
