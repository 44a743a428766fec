// The Zantolex test program: builds a 5x5 or 5x4 complex test matrix,
// decomposes it with CSVD and prints a plain-text report to standard output.
#ifndef ZANTOLEX_ZANTOLEX_H
#define ZANTOLEX_ZANTOLEX_H

#include <ctime>

#include "csvd.h"

// The selected test case, 1 (5x5) or 2 (5x4); set by main before TestCSVD.
extern int ti;
// Processor seconds at the most recent reading of the clock.
extern double time0;

// Prints the banner: title, version, copyright and licence, usage line.
void init();

// Prints the date, two spaces and the processor seconds since the previous
// reading ("%s  %.2f sec.\n"), and advances time0.
void TimeStamp();

// Writes the 24-character date text of t into sta (25 chars with the
// terminator), in the fixed layout "Www Mmm dd hh:mm:ss yyyy" with the day
// right-aligned in width 2. Fields out of their ranges give the placeholder.
void DateText(const std::tm* t, char* sta);

// Printed instead of the date when the calendar clock or its conversion to
// local time is not available: the same width as a real date.
constexpr const char* kNoDate = "??? ??? ?? ??:??:?? ????";

// The test proper: build A, print it, decompose it, print s, U, V, U*S*V^H.
void TestCSVD();

// The Complex x + iy; the doubles are widened exactly.
Complex SetTo(double x, double y);

// Prints the top-left m x n block of a, four decimals for each part.
void WriteMatrix(ComplexMatrix a, int m, int n);

#endif  // ZANTOLEX_ZANTOLEX_H
