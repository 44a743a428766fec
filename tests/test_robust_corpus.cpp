// Replays every input in fuzz/corpus-regressions, the inputs on which the
// fuzz target once found a fault, through the fuzz target's own checks. Each
// file is one test, named after the file, which is named after its fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "robust_check.h"

namespace {

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(CSVD_REGRESSION_CORPUS))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

class RegressionCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(RegressionCorpus, PassesEveryCheck) {
  std::ifstream in(GetParam(), std::ios::binary);
  ASSERT_TRUE(in) << GetParam();
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  EXPECT_EQ(robust::CheckBytes(bytes.data(), bytes.size()), "") << GetParam();
}

// A test name from the file name: letters and digits kept, the rest '_'.
std::string FileTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = std::filesystem::path(info.param).filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, RegressionCorpus,
                         ::testing::ValuesIn(CorpusFiles()), FileTestName);

// The replay must not pass by finding nothing to replay.
TEST(RegressionCorpusDirectory, IsNotEmpty) {
  EXPECT_FALSE(CorpusFiles().empty()) << CSVD_REGRESSION_CORPUS;
}

}  // namespace
