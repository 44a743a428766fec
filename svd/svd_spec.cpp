// The namespaced entry point of the Spec model at every capacity: CSVD's
// arithmetic for any shape, reached by the tests only (svd_internal.h).

#include "api.h"

namespace csvd_internal {
template csvd::Status Solve<Spec>(csvd::View<const UserElem<Spec>>, double*,
                                  csvd::View<UserElem<Spec>>,
                                  csvd::View<UserElem<Spec>>,
                                  const csvd::View<UserElem<Spec>>*,
                                  csvd::Vectors, int);
}  // namespace csvd_internal
