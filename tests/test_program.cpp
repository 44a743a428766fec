// The Zantolex executable, run as a user runs it: its argument handling, its
// exit status and its whole report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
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
bool OneOf(const std::string& word, const char* const* list, int n) {
  for (int i = 0; i < n; ++i)
    if (word == list[i]) return true;
  return false;
}

// "Www Mmm dd hh:mm:ss yyyy  S.SS sec.": the weekday and month names, the day
// right-aligned in width 2 after the month's space, two spaces, the seconds
// with two decimals.
bool IsTimeStamp(const std::string& line) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed",
                                     "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr",
                                       "May", "Jun", "Jul", "Aug",
                                       "Sep", "Oct", "Nov", "Dec"};
  // d: digit, D: digit or space (the day's tens), other characters literal.
  static const std::string date = "www mmm Dd dd:dd:dd dddd  ";
  const std::string tail = " sec.";
  if (line.size() < date.size() + 4 + tail.size()) return false;
  if (!OneOf(line.substr(0, 3), days, 7) ||
      !OneOf(line.substr(4, 3), months, 12))
    return false;
  for (size_t i = 0; i < date.size(); ++i) {
    const char c = line[i], want = date[i];
    if (want == 'w' || want == 'm') continue;
    if (want == 'd' && !std::isdigit((unsigned char)c)) return false;
    if (want == 'D' && !(c == ' ' || (c >= '1' && c <= '3'))) return false;
    if (want != 'd' && want != 'D' && c != want) return false;
  }
  if (line[8] == ' ' && line[9] == '0') return false;  // day 1..31
  const std::string secs =
      line.substr(date.size(), line.size() - date.size() - tail.size());
  if (line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const size_t dot = secs.find('.');
  if (dot == std::string::npos || dot == 0 || secs.size() - dot != 3)
    return false;
  for (size_t i = 0; i < secs.size(); ++i)
    if (i != dot && !std::isdigit((unsigned char)secs[i])) return false;
  return true;
}

TEST(TimeStampPattern, AcceptsTheLayoutAndRejectsNearMisses) {
  EXPECT_TRUE(IsTimeStamp("Tue Dec 22 02:09:48 2026  0.00 sec."));
  EXPECT_TRUE(IsTimeStamp("Mon Jan  5 23:59:60 2026  12.34 sec."));
  EXPECT_FALSE(IsTimeStamp("Mon Jan 5 23:59:60 2026  0.00 sec."));
  EXPECT_FALSE(IsTimeStamp("Mon Jan  5 23:59:60 2026 0.00 sec."));
  EXPECT_FALSE(IsTimeStamp("Mon Jan  5 23:59:60 2026  0.0 sec."));
  EXPECT_FALSE(IsTimeStamp("Mon Jan  5 23:59:60 2026  0.00 sec.\n"));
  EXPECT_FALSE(IsTimeStamp("Mon Jxn  5 23:59:60 2026  0.00 sec."));
}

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
      EXPECT_TRUE(IsTimeStamp(got[i])) << got[i];
      ++stamps;
    } else {
      EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
    }
  }
  EXPECT_EQ(stamps, 2);
  EXPECT_TRUE(IsTimeStamp(got.back())) << "the last line";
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
