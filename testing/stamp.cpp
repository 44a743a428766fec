/*
 * Joins a compile-time commit string, the current UTC time and the first CPU model listed into one
 * line, with fallback text for each.
 */
#include "stamp.h"

#include <ctime>
#include <fstream>

#ifndef CSVD_COMMIT
#define CSVD_COMMIT "unknown"
#endif

namespace csvd_testing {

namespace {

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Searching back from position 0 can match only there, so this tests a prefix.
    if (line.rfind("model name", 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) break;
    std::size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? "unknown CPU" : line.substr(start);
  }
  return "unknown CPU";
}

}  // namespace

std::string Stamp() {
  // This text stays if gmtime_r fails, since strftime is then skipped.
  char date[32] = "unknown date";
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc) != nullptr)
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &utc);
  return std::string("commit ") + CSVD_COMMIT + ", " + date + ", " + CpuModel();
}

}  // namespace csvd_testing
