// The program's command line under hostile arguments: empty, as long as the
// kernel lets one argument be, a megabyte in all, thousands of them, and
// bytes that are not ASCII. The real executable runs each time; it must end
// with status 0, name the case that runs, and write nothing to standard
// error (where the sanitizers of the sanitizer build report).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Linux limits one argument to 32 pages (MAX_ARG_STRLEN) with its
// terminator.
constexpr std::size_t kLongestArgument = 32 * 4096 - 1;

struct Outcome {
  int status = -1;  // exit status, or -1 when the program did not exit
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

// Runs the program with these arguments, its output in temporary files.
Outcome RunProgram(const std::vector<std::string>& args) {
  char outName[] = "/tmp/zantolex-out-XXXXXX";
  char errName[] = "/tmp/zantolex-err-XXXXXX";
  const int out = mkstemp(outName);
  const int err = mkstemp(errName);
  Outcome o;
  if (out < 0 || err < 0) return o;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(ZANTOLEX_PATH));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid;
  const int spawned =
      posix_spawn(&pid, ZANTOLEX_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out);
  close(err);
  if (spawned == 0) {
    int ws = 0;
    if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws))
      o.status = WEXITSTATUS(ws);
  }
  o.out = Slurp(outName);
  o.err = Slurp(errName);
  std::remove(outName);
  std::remove(errName);
  return o;
}

struct Hostile {
  const char* name;
  std::vector<std::string> (*args)();
  int expectedCase;
};

const Hostile kHostile[] = {
    {"Empty", [] { return std::vector<std::string>{""}; }, 1},
    {"EmptyThenTwo",
     [] {
       return std::vector<std::string>{"", "2"};
     },
     1},
    {"LongestSingleArgument",
     [] {
       // Only "2x" is copied; the rest must never be.
       return std::vector<std::string>{"2" +
                                       std::string(kLongestArgument - 1, 'x')};
     },
     2},
    {"MegabyteInSixteenArguments",
     [] {
       std::vector<std::string> args{"2"};
       for (int k = 0; k < 16; ++k)
         args.push_back(std::string(64 * 1024, char('a' + k)));
       return args;
     },
     2},
    {"TenThousandArguments",
     [] {
       std::vector<std::string> args{"1"};
       for (int k = 0; k < 10000; ++k) args.push_back(k % 2 ? "2" : "");
       return args;
     },
     1},
    {"Utf8Superscript", [] { return std::vector<std::string>{"\xC2\xB2"}; }, 1},
    {"DigitThenUtf8", [] { return std::vector<std::string>{"2\xC3\xA9"}; }, 2},
    {"HighBytes", [] { return std::vector<std::string>{"\xFF\xFE\x80\x81"}; },
     1},
    {"ControlBytes",
     [] {
       return std::vector<std::string>{
           "\x01\x7F"
           "2"};
     },
     1},
    {"TabThenDigit", [] { return std::vector<std::string>{"\t2"}; }, 2},
    {"InvalidUtf8ThenDigit",
     [] {
       return std::vector<std::string>{
           "\xC0"
           "2"};
     },
     1},
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

class HostileCommandLine : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileCommandLine, ExitsZeroAndNamesTheCase) {
  const Hostile& h = GetParam();
  const Outcome o = RunProgram(h.args());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const std::string line =
      "\nRunning test case " + std::to_string(h.expectedCase) + " of 2\n\n";
  EXPECT_NE(o.out.find(line), std::string::npos) << o.out.substr(0, 400);
  EXPECT_EQ(o.out.find("Running test case "),
            o.out.rfind("Running test case "));
  EXPECT_NE(o.out.find("Normal end of execution"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Arguments, HostileCommandLine,
                         ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
