// The report routines of Zantolex: the matrix printer and the date text.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

#include "zantolex.h"

namespace {

// Capturing starts just before the call and ends right after it, so the returned string holds
// exactly what WriteMatrix wrote to standard output, newlines included.
std::string Print(ComplexMatrix a, int m, int n) {
  testing::internal::CaptureStdout();
  WriteMatrix(a, m, n);
  return testing::internal::GetCapturedStdout();
}

struct ElementCase {
  const char* name;
  long double re, im;
  const char* printed;  // one element, without the row's newline
};

class WriteElement : public testing::TestWithParam<ElementCase> {};

// Of the two newlines expected after the element, the first ends the row and the second is the
// empty line that closes the matrix.
TEST_P(WriteElement, PrintsSignAndMagnitude) {
  ComplexMatrix a;
  a[0][0] = Complex(GetParam().re, GetParam().im);
  EXPECT_EQ(Print(a, 1, 1), std::string(GetParam().printed) + "\n\n");
}

// A part of -0.0L must print as positive, so the sign has to come from a comparison with zero and
// not from the sign bit; -0.00001L is below zero and keeps its minus although its digits round to
// 0.0000.
const ElementCase kElements[] = {
    {"ExactZero", 0.0L, 0.0L, "  0.0000+0.0000"},
    {"NegativeZero", -0.0L, -0.0L, "  0.0000+0.0000"},
    {"NegativeThatPrintsAsZero", -0.00001L, -0.00001L, " -0.0000-0.0000"},
    {"PositiveThatPrintsAsZero", 0.00001L, 0.00001L, "  0.0000+0.0000"},
    // The sign test is made on the extended value: a negative part far below
    // the double range still prints its minus sign.
    {"NegativeBelowDoubleRange", -1e-4000L, 1e-4000L, " -0.0000+0.0000"},
    {"TrailingZerosKept", 0.4350L, -0.4500L, "  0.4350-0.4500"},
    {"NegativeRealPositiveImag", -0.2361L, 0.0775L, " -0.2361+0.0775"},
    // No field width: a magnitude of 10 or more widens the element.
    {"WideMagnitudes", 12.5L, -123.25L, "  12.5000-123.2500"},
    {"RoundsHalfAway", 0.99996L, -9.99996L, "  1.0000-10.0000"},
};

// GoogleTest builds the test names from these strings, so each must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Elements, WriteElement, testing::ValuesIn(kElements),
                         [](const testing::TestParamInfo<ElementCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(WriteMatrix, RowsOfFifteenCharactersAndATrailingEmptyLine) {
  ComplexMatrix a;
  const double row[5][2] = {{0.4499, -0.1267},
                            {-0.2361, 0.0775},
                            {0.5008, -0.7799},
                            {-0.7702, -0.3143},
                            {-0.5084, 0.5621}};
  for (int j = 0; j < 5; ++j) {
    // Row 1 is row 0 negated, so the 2 x 2 print below shows both signs of each part, and a row or
    // column printed beyond the requested block would break the comparison.
    a[0][j] = SetTo(row[j][0], row[j][1]);
    a[1][j] = SetTo(-row[j][0], -row[j][1]);
  }
  const std::string first =
      "  0.4499-0.1267 -0.2361+0.0775  0.5008-0.7799 -0.7702-0.3143 "
      "-0.5084+0.5621";
  // Five elements of 15 characters: a space, a blank or minus, six for 0.4499, the sign, six for
  // 0.1267.
  ASSERT_EQ(first.size(), 75u);
  EXPECT_EQ(Print(a, 1, 5), first + "\n\n");
  // Only the top-left block is printed.
  EXPECT_EQ(Print(a, 2, 2),
            "  0.4499-0.1267 -0.2361+0.0775\n"
            " -0.4499+0.1267  0.2361-0.0775\n\n");
}

TEST(SetTo, WidensBothPartsExactly) {
  const Complex z = SetTo(0.1, -0.3);
  // The cast matters: 0.1L is a different number from the double 0.1 widened.
  EXPECT_EQ(z.re, (long double)0.1);
  EXPECT_EQ(z.im, (long double)-0.3);
}

// Takes the full year but a month counted from 0 and a weekday counted from Sunday as 0, so (2026,
// 0, 5, 1, ...) is Monday 5 January.
std::tm Tm(int year, int mon, int mday, int wday, int hour, int min, int sec) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon;
  t.tm_mday = mday;
  t.tm_wday = wday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

TEST(DateText, FixedLayoutWithDayInWidthThree) {
  struct {
    std::tm t;
    const char* text;
  } cases[] = {
      {Tm(2026, 0, 5, 1, 3, 4, 5), "Mon Jan  5 03:04:05 2026"},
      {Tm(2026, 11, 22, 2, 23, 59, 60), "Tue Dec 22 23:59:60 2026"},
      {Tm(1999, 8, 1, 3, 0, 0, 0), "Wed Sep  1 00:00:00 1999"},
      {Tm(2000, 1, 29, 2, 12, 30, 9), "Tue Feb 29 12:30:09 2000"},
  };
  for (const auto& c : cases) {
    // 24 characters of text and the terminating null.
    char sta[25];
    DateText(&c.t, sta);
    EXPECT_STREQ(sta, c.text);
  }
}

TEST(DateText, PlaceholderForFieldsOutOfRange) {
  // Each entry has one field just outside its range: month 12, weekday 7, day 0, hour 24, a
  // five-digit year, month -1.
  std::tm bad[] = {Tm(2026, 12, 5, 1, 0, 0, 0), Tm(2026, 0, 5, 7, 0, 0, 0),
                   Tm(2026, 0, 0, 1, 0, 0, 0),  Tm(2026, 0, 5, 1, 24, 0, 0),
                   Tm(12026, 0, 5, 1, 0, 0, 0), Tm(2026, -1, 5, 1, 0, 0, 0)};
  for (const auto& t : bad) {
    char sta[25];
    DateText(&t, sta);
    EXPECT_STREQ(sta, kNoDate);
  }
  // The placeholder is as long as a real date, so it fits the same buffer.
  EXPECT_EQ(std::string(kNoDate).size(), 24u);
}

TEST(TimeStamp, PrintsDateTwoSpacesAndSecondsSinceTheLastReading) {
  // Moves the shared last reading back by 1.5 s of processor time; the line shows 1.50 as long as
  // less than about 5 ms of it passes before TimeStamp reads the clock.
  time0 = double(std::clock()) / CLOCKS_PER_SEC - 1.5;
  testing::internal::CaptureStdout();
  TimeStamp();
  const std::string line = testing::internal::GetCapturedStdout();
  // Date, two spaces, "1.50", then " sec." with its newline: 36 characters. The date itself
  // changes from run to run, so only its length is checked.
  ASSERT_EQ(line.size(), 24u + 2u + 4u + 6u) << line;
  EXPECT_EQ(line.substr(24), "  1.50 sec.\n") << line;
}

}  // namespace
