// The Zantolex executable, run as a user runs it: its argument handling, its
// exit status and its whole report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProgramRun {
  int status;  // exit status, or -1 when the program did not exit normally
  std::string out;
};

// Runs the program with exactly these arguments (no shell in between) and
// collects its standard output.
ProgramRun RunZantolex(const std::vector<std::string>& args) {
  int fd[2];
  if (pipe(fd) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    close(fd[0]);
    close(fd[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZANTOLEX_PATH));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZANTOLEX_PATH, argv.data());
    _exit(127);
  }
  close(fd[1]);
  std::string out;
  char buf[4096];
  ssize_t got;
  while ((got = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, size_t(got));
  close(fd[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, out};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

struct ArgCase {
  std::vector<std::string> args;
  int caseRun;
};

class Arguments : public testing::TestWithParam<ArgCase> {};

TEST_P(Arguments, SelectTheCaseAndExitWithZero) {
  const ProgramRun run = RunZantolex(GetParam().args);
  EXPECT_EQ(run.status, 0);
  const std::string want =
      "Running test case " + std::to_string(GetParam().caseRun) + " of 2\n\n";
  EXPECT_NE(run.out.find(want), std::string::npos) << run.out.substr(0, 400);
  // The case that runs is the case the report shows: 5 or 4 singular values.
  const size_t at = run.out.find("S matrix):\n\n");
  ASSERT_NE(at, std::string::npos);
  const std::vector<std::string> tail = Lines(run.out.substr(at + 12));
  int values = 0;
  while (values < int(tail.size()) && tail[values].rfind("  ", 0) == 0)
    ++values;
  EXPECT_EQ(values, GetParam().caseRun == 2 ? 4 : 5);
}

// Only the first two characters of the first argument are converted, as
// decimal text; anything but 1 or 2 runs case 1.
const ArgCase kArgs[] = {
    {{}, 1},     {{"1"}, 1},  {{"2"}, 2},  {{"3"}, 1},
    {{"12"}, 1}, {{"21"}, 1}, {{"2x"}, 2}, {{"2abc"}, 2},
    {{"-2"}, 1}, {{"+2"}, 2}, {{"02"}, 2}, {{"002"}, 1},
    {{" 2"}, 2}, {{""}, 1},   {{"x"}, 1},  {{"2", "1"}, 2},
};

INSTANTIATE_TEST_SUITE_P(Table, Arguments, testing::ValuesIn(kArgs));

// The report against the expected text, line by line; the two time-stamp
// lines are matched by their pattern.
const std::regex kTimeStamp(
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "([ 1-2][0-9]|3[01]) [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}"
    "  [0-9]+\\.[0-9]{2} sec\\.");

class Report : public testing::TestWithParam<int> {};

TEST_P(Report, MatchesTheExpectedText) {
  const int which = GetParam();
  std::ifstream file(std::string(TEST_DATA_DIR) + "/report_case" +
                     std::to_string(which) + ".txt");
  ASSERT_TRUE(file.good());
  std::stringstream expected;
  expected << file.rdbuf();
  const ProgramRun run = RunZantolex({std::to_string(which)});
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.out.back(), '\n');
  const std::vector<std::string> want = Lines(expected.str());
  const std::vector<std::string> got = Lines(run.out);
  ASSERT_EQ(got.size(), want.size()) << run.out;
  int stamps = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] == "@TIMESTAMP@") {
      EXPECT_TRUE(std::regex_match(got[i], kTimeStamp)) << got[i];
      ++stamps;
    } else {
      EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
    }
  }
  EXPECT_EQ(stamps, 2);
  EXPECT_TRUE(std::regex_match(got.back(), kTimeStamp)) << "the last line";
}

// The singular values, and the product U S V^H printed equal to A.
TEST_P(Report, ProductReproducesAAndValuesAreRight) {
  const int which = GetParam();
  const std::vector<std::string> lines =
      Lines(RunZantolex({std::to_string(which)}).out);
  const std::vector<std::string> values =
      which == 1
          ? std::vector<std::string>{"  2.43287685397618", "  1.94346744841323",
                                     "  1.15707710132509", "  0.70578696643348",
                                     "  0.24840203289605"}
          : std::vector<std::string>{"  2.25575220349011", "  1.66068059896136",
                                     "  0.97621645827013",
                                     "  0.66935718513016"};
  auto find = [&](const std::string& heading) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == heading) return i + 2;  // past the empty line
    return lines.size();
  };
  const size_t s = find("Singular values (Diagonal of diagonal S matrix):");
  ASSERT_LT(s + values.size(), lines.size());
  for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(lines[s + k], values[k]);
  const size_t a = find("Matrix A:");
  const size_t p = find("Matrix U * S * V^H (Should equal the original A):");
  ASSERT_LT(p + 5, lines.size());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(lines[p + i], lines[a + i]) << "row " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, Report, testing::Values(1, 2));

}  // namespace
