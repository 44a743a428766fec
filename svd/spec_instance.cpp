// Solve for the Spec model at every capacity: CSVD's arithmetic for any
// shape through the namespaced interface's checks and copies. No public
// call reaches it; the tests do (solve.h).

#include "solve_impl.h"

namespace csvd_internal {
template struct Solver<Spec>;
}  // namespace csvd_internal
