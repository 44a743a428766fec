// The line that heads every table a program of the project prints: the
// commit the binary was built from, the date it ran and the CPU it ran on,
// so that figures taken on different hosts or versions are never mixed up.
#ifndef CSVD_TESTING_STAMP_H
#define CSVD_TESTING_STAMP_H

#include <string>

namespace csvd_testing {

// "commit <hash>[+changes], <YYYY-MM-DD HH:MM> UTC, <CPU model>". The commit
// is the one the build was configured from (CSVD_COMMIT, set by CMake); the
// CPU model is /proc/cpuinfo's "model name", or "unknown CPU".
std::string Stamp();

}  // namespace csvd_testing

#endif  // CSVD_TESTING_STAMP_H
