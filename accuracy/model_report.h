// The report of csvd-accuracy --model (model_report.cpp).
#ifndef CSVD_ACCURACY_MODEL_REPORT_H
#define CSVD_ACCURACY_MODEL_REPORT_H

#include "model_compare.h"

namespace accuracy {

// Runs the model's corpus, `reps` cases per kind and shape up to 8 x 8 and
// `big_reps` per kind and shape 16, 24 and 32, on `threads` threads (0: all
// cores), prints the tables and returns 1 if a case fails (a ratio above
// the threshold or a status other than kSuccess), 0 otherwise.
int RunModelCorpus(Model model, int reps, int big_reps, int threads,
                   bool markdown);

}  // namespace accuracy

#endif  // CSVD_ACCURACY_MODEL_REPORT_H
