// The tables of csvd-accuracy --model: every case of one model's corpus
// (model_compare.h) on all cores, the largest ratio of each group per kind
// and per shape class, for the model and for LAPACK beside it.
#include "model_report.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace accuracy {
namespace {

// A column: the largest of some ratios, of the model or of LAPACK.
struct Column {
  const char* name;
  // The cell shows the largest of these, so U and V share one column.
  std::vector<Ratio> ratios;
  bool lapack;
};

std::vector<Column> Columns(const ModelInfo& model) {
  const char* l = model.lapack;
  std::vector<Column> cols = {
      {"resid", {kResidual}, false},
      {"resid", {kResidual}, true},
      {"orth", {kOrthoU, kOrthoV}, false},
      {"orth", {kOrthoU, kOrthoV}, true},
      {"s exact", {kSvExact}, false},
      {"s exact", {kSvExact}, true},
      {"s ref", {kSvRef}, false},
      {"s ref", {kSvRef}, true},
      {"U^H B", {kExtra}, false},
      {"U^H B", {kExtra}, true},
      {"angle", {kRefAngleU, kRefAngleV}, false},
      {"angle", {kRefAngleU, kRefAngleV}, true},
  };
  // The heading joins this name with the model's, as in "zgesvd double". The ratios measure the
  // model against LAPACK and are stored with the model's, hence false.
  if (model.versusLapack)
    cols.push_back({l, {kSvLapack, kAngleU, kAngleV}, false});
  return cols;
}

// The running result of one group of cases. Each thread fills tallies of its own, which Merge
// combines after the threads have ended.
struct Tally {
  long cases = 0;
  long failed = 0;            // a tested ratio of the model above the threshold
  long not_success = 0;       // a status other than kSuccess
  std::vector<double> worst;  // per column; -1 where none applied
  double worst_any = -1;
  ModelCase worst_case{};

  explicit Tally(size_t columns = 0) : worst(columns, -1) {}

  void Add(const ModelComparison& c, const std::vector<Column>& cols) {
    ++cases;
    Ratio which;
    const double w = c.mine_ratios.Worst(&which);
    // Written as !(w <= kThreshold) rather than w > kThreshold so that a NaN ratio counts as a
    // failure too.
    const bool bad = !(w <= kThreshold) || c.status != csvd::Status::kSuccess;
    failed += !(w <= kThreshold);
    not_success += c.status != csvd::Status::kSuccess;
    for (size_t k = 0; k < cols.size(); ++k) {
      const Ratios& r = cols[k].lapack ? c.lapack_ratios : c.mine_ratios;
      // Ratios that do not apply to the case are skipped; a column where none ever applies stays
      // at -1.
      for (Ratio x : cols[k].ratios)
        if (r.has[x] && !(r.value[x] <= worst[k])) worst[k] = r.value[x];
    }
    // A case with a bad status can have small ratios. It is let in over a larger passing ratio and
    // recorded as twice the threshold, so that no passing case displaces it: with worst_any at 12,
    // a failed status with w = 3 still becomes the worst case.
    if (!(w <= worst_any) || (bad && worst_any <= kThreshold)) {
      worst_any = bad && w <= kThreshold ? kThreshold * 2 : w;
      worst_case = c.id;
    }
  }
  // Both tallies must have the same number of columns. An empty tally changes nothing, as its -1
  // exceeds no stored value, and on a tie the case already held stays.
  void Merge(const Tally& t) {
    cases += t.cases;
    failed += t.failed;
    not_success += t.not_success;
    for (size_t k = 0; k < worst.size(); ++k)
      if (!(t.worst[k] <= worst[k])) worst[k] = t.worst[k];
    if (!(t.worst_any <= worst_any)) {
      worst_any = t.worst_any;
      worst_case = t.worst_case;
    }
  }
};

std::string Cell(double x, bool markdown) {
  char buf[64];
  // Negative is the mark for "none applied"; a ratio of 0 is a result and is printed.
  if (x < 0)
    std::snprintf(buf, sizeof buf, markdown ? " - |" : " %15s", "-");
  else
    std::snprintf(buf, sizeof buf, markdown ? " %.3g |" : " %15.3g", x);
  return buf;
}

// names[r] labels rows[r], so both vectors must have the same length and order.
void PrintTable(const char* what, const std::vector<std::string>& names,
                const std::vector<Tally>& rows, const std::vector<Column>& cols,
                const ModelInfo& model, bool markdown) {
  std::string head =
      markdown ? std::string("| ") + what + " | cases |" : std::string(what);
  // Padded to 26 characters to line up with the %-26s of the rows; the 7 characters of "  cases"
  // match their " %6ld".
  if (!markdown) head.resize(26, ' '), head += "  cases";
  std::string rule = markdown ? "|---|---:|" : "";
  for (const Column& c : cols) {
    const std::string name =
        std::string(c.name) + " " + (c.lapack ? model.lapack : model.name);
    char buf[96];
    std::snprintf(buf, sizeof buf, markdown ? " %s |" : " %15s", name.c_str());
    head += buf;
    rule += "---:|";
  }
  head += markdown ? " over 30 | not success |" : "  over30  not-ok";
  rule += "---:|---:|";
  std::printf("\n%s\n", head.c_str());
  if (markdown) std::printf("%s\n", rule.c_str());
  for (size_t r = 0; r < rows.size(); ++r) {
    // Kinds left out for this model still have a row, with no cases.
    if (rows[r].cases == 0) continue;
    char buf[96];
    if (markdown)
      std::snprintf(buf, sizeof buf, "| %s | %ld |", names[r].c_str(),
                    rows[r].cases);
    else
      std::snprintf(buf, sizeof buf, "%-26s %6ld", names[r].c_str(),
                    rows[r].cases);
    std::string line = buf;
    for (size_t k = 0; k < cols.size(); ++k)
      line += Cell(rows[r].worst[k], markdown);
    std::snprintf(buf, sizeof buf, markdown ? " %ld | %ld |" : " %7ld %7ld",
                  rows[r].failed, rows[r].not_success);
    line += buf;
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

int RunModelCorpus(Model model, int reps, int big_reps, int threads,
                   bool markdown) {
  const ModelInfo& info = Info(model);
  const std::vector<Column> cols = Columns(info);
  const auto& kinds = Kinds();
  struct Job {
    size_t kind;
    int shape_class;
    ModelCase id;
  };
  // The list is complete before the threads start and is only read afterwards, so they can share
  // it without a lock.
  std::vector<Job> jobs;
  for (size_t k = 0; k < kinds.size(); ++k) {
    // A kind that is skipped keeps its index, so job.kind, the tallies and the names still agree.
    if (!Fits(model, kinds[k].kind)) continue;
    // Classes 0 and 1 are the small ones, up to 8 x 8; this relies on the order of ShapeClass.
    for (int c = 0; c < kNumShapeClasses; ++c)
      for (const ModelCase& id :
           ModelCorpus(kinds[k].kind, ShapeClass(c), c < 2 ? reps : big_reps))
        jobs.push_back({k, c, id});
  }
  // hardware_concurrency may return 0 when the count is unknown; at least one thread must run.
  if (threads <= 0)
    threads = int(std::max(1u, std::thread::hardware_concurrency()));
  // tally[thread][kind], by_class[thread][class]
  std::vector<std::vector<Tally>> by_kind(
      threads, std::vector<Tally>(kinds.size(), Tally(cols.size())));
  std::vector<std::vector<Tally>> by_class(
      threads, std::vector<Tally>(kNumShapeClasses, Tally(cols.size())));
  // Each thread claims the next unclaimed job, so a thread with slow cases does not hold up the
  // others. A thread stops once the index it draws is past the end.
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (size_t i; (i = next++) < jobs.size();) {
        const ModelComparison c = CompareModel(model, jobs[i].id);
        // Thread t writes only to row t of both tables, so the tallies need no lock.
        by_kind[t][jobs[i].kind].Add(c, cols);
        by_class[t][jobs[i].shape_class].Add(c, cols);
      }
    });
  // The tallies may be read only after every thread has been joined.
  for (std::thread& t : pool) t.join();
  std::vector<Tally> kind_sum(kinds.size(), Tally(cols.size()));
  std::vector<Tally> class_sum(kNumShapeClasses, Tally(cols.size()));
  for (int t = 0; t < threads; ++t) {
    for (size_t k = 0; k < kinds.size(); ++k) kind_sum[k].Merge(by_kind[t][k]);
    for (int c = 0; c < kNumShapeClasses; ++c)
      class_sum[c].Merge(by_class[t][c]);
  }

  // LAPACK's eps is chosen by model, not taken from info.eps: beside Extended, 2^-64, zgesvd still
  // has 2^-53. kTinyPair stands for all the extreme gradings, which Fits treats alike.
  std::printf(
      "Model %s on %zu matrices: %d per kind and shape with m, n <= 8, %d "
      "per kind and shape 16, 24, 32; eps = 2^%d for the model, 2^%d for "
      "%s beside it on the same values; reference: one-sided Jacobi in %s.\n"
      "Each cell: the largest ratio over the cases; '-' where none "
      "applies.%s\n",
      info.name, jobs.size(), reps, big_reps, std::ilogb(info.eps),
      std::ilogb(model == Model::kFloat ? 0x1p-24L : 0x1p-53L), info.lapack,
      model == Model::kExtended ? "__float128" : "long double",
      Fits(model, Kind::kTinyPair)
          ? ""
          : " The extreme gradings (2^-500 .. 2^500) do not fit float and "
            "are left out.");
  std::vector<std::string> names;
  // Names all kinds, the skipped ones included, to match the indices of kind_sum.
  for (const KindInfo& k : kinds) names.push_back(k.name);
  PrintTable("kind", names, kind_sum, cols, info, markdown);
  names.clear();
  for (int c = 0; c < kNumShapeClasses; ++c)
    names.push_back(ShapeClassName(ShapeClass(c)));
  PrintTable("shapes", names, class_sum, cols, info, markdown);

  // Every case is in both kind_sum and class_sum, so only one of them is added up. A case with a
  // large ratio and a bad status counts once in each total.
  long failed = 0, not_success = 0;
  for (const Tally& t : kind_sum) {
    failed += t.failed;
    not_success += t.not_success;
  }
  std::printf(
      "\n%ld of %zu matrices have a ratio of %s above %g; %ld are not a "
      "success.\n",
      failed, jobs.size(), info.name, double(kThreshold), not_success);
  if (failed + not_success > 0) {
    std::printf("\nThe worst case of each kind that fails:\n");
    // A tally keeps only the id of its worst case, so the comparison is run again here; the seed
    // in the id reproduces the matrix.
    for (const Tally& t : kind_sum)
      if (t.failed + t.not_success > 0)
        std::printf("\n%s",
                    Describe(CompareModel(model, t.worst_case)).c_str());
  }
  return failed + not_success > 0 ? 1 : 0;
}

}  // namespace accuracy
