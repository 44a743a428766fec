#include "zantolex.h"

#include <cmath>
#include <cstdio>

int ti = 0;
double time0 = 0.0;

void init() {
  static const char name[] =
      "Zantolex - Tests the CSVD routine, ACM Algorithm 358";
  static const char version[] = "Orrelbay Console Version 1.1.1";
  static const char notice1[] = "Copyright (c) 2026 The csvd developers";
  static const char notice2[] =
      "Free software under the MIT License; see the file LICENSE";
  static const char usage1[] = "Usage: Zantolex [1, 2] [>Test.out]";
  std::printf("\n%s\n", name);
  std::printf("%s\n", version);
  std::printf("%s\n", notice1);
  std::printf("%s\n\n", notice2);
  std::printf("%s\n\n", usage1);
}

void DateText(const std::tm* t, char* sta) {
  static const char wday[7][4] = {"Sun", "Mon", "Tue", "Wed",
                                  "Thu", "Fri", "Sat"};
  static const char mon[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The fixed layout "%.3s %.3s%3d %.2d:%.2d:%.2d %d" of the standard date
  // text, cut to its first 24 characters. Checking the fields first keeps the
  // table look-ups in range and every field at its width.
  if (t == nullptr || t->tm_wday < 0 || t->tm_wday > 6 || t->tm_mon < 0 ||
      t->tm_mon > 11 || t->tm_mday < 1 || t->tm_mday > 31 || t->tm_hour < 0 ||
      t->tm_hour > 23 || t->tm_min < 0 || t->tm_min > 59 || t->tm_sec < 0 ||
      t->tm_sec > 60 || t->tm_year < -1900 || t->tm_year > 9999 - 1900) {
    std::snprintf(sta, 25, "%s", kNoDate);
    return;
  }
  // Formatted in full into room enough for any int fields, then cut to 24.
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d",
                wday[t->tm_wday], mon[t->tm_mon], t->tm_mday, t->tm_hour,
                t->tm_min, t->tm_sec, t->tm_year + 1900);
  std::snprintf(sta, 25, "%.24s", text);
}

void TimeStamp() {
  const double time1 = double(std::clock()) / CLOCKS_PER_SEC;
  const double timeD = time1 - time0;
  time0 = time1;
  char sta[25];
  std::tm newtime;
  const std::time_t ltime = std::time(nullptr);
  if (ltime == std::time_t(-1) || localtime_r(&ltime, &newtime) == nullptr)
    std::snprintf(sta, sizeof sta, "%s", kNoDate);
  else
    DateText(&newtime, sta);
  std::printf("%s  %.2f sec.\n", sta, timeD);
}

Complex SetTo(double x, double y) { return Complex(x, y); }

namespace {
// One part of an element: its sign, then its magnitude with four decimals.
// The sign and zero tests use the extended value; only the printed magnitude
// goes through the double.
void WritePart(long double x, const char* plus) {
  std::printf("%s", x < 0 ? "-" : plus);
  if (x == 0)
    std::printf("0.0000");
  else
    std::printf("%.4f", std::fabs(double(x)));
}
}  // namespace

void WriteMatrix(ComplexMatrix a, int m, int n) {
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      std::printf(" ");
      WritePart(a[i][j].re, " ");
      WritePart(a[i][j].im, "+");
    }
    std::printf("\n");
  }
  std::printf("\n");
}

void TestCSVD() {
  static const double data[5][5][2] = {
      {{0.4499, -0.1267},
       {-0.2361, 0.0775},
       {0.5008, -0.7799},
       {-0.7702, -0.3143},
       {-0.5084, 0.5621}},
      {{-0.8432, -0.3443},
       {0.0186, -0.6332},
       {0.3505, 0.0166},
       {-0.8892, 0.2657},
       {-0.5066, 0.6005}},
      {{0.5896, 0.2601},
       {0.8928, 0.0103},
       {0.4350, -0.2666},
       {-0.7799, -0.5512},
       {-0.1022, -0.4500}},
      {{0.3911, 0.3234},
       {-0.5605, 0.7638},
       {-0.2009, 0.2707},
       {0.0314, -0.4336},
       {-0.1046, 0.3267}},
      {{-0.1395, -0.1561},
       {0.3064, 0.0263},
       {-0.0975, 0.9019},
       {0.2491, 0.5787},
       {0.4106, -0.8102}},
  };
  ComplexMatrix a, u, v;
  double s[maxA];

  const int m = 5;
  int n = 5;
  if (ti == 2) n = 4;

  std::printf("TestCSVD\n");
  std::printf("Call ACM TOMS Algorithm 358 for the\n");
  std::printf("singular value decomposition:\n");
  std::printf("  A = U * S * V^H\n");
  std::printf("  of an M by N complex matrix A.\n");

  const Complex cZero = SetTo(0.0, 0.0);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) a[i][j] = SetTo(data[i][j][0], data[i][j][1]);

  std::printf("\nMatrix A:\n\n");
  WriteMatrix(a, m, n);

  const int p = 0, nu = m, nv = n;
  CSVD(a, m, n, p, nu, nv, s, u, v);

  std::printf("Singular values (Diagonal of diagonal S matrix):\n\n");
  for (int i = 0; i < n; ++i) std::printf("  %.14f\n", s[i]);

  if (m > n)
    std::printf(
        "\nU (Augmented to an orthogonal basis for the output space):\n\n");
  else
    std::printf("\nU:\n\n");
  WriteMatrix(u, m, m);

  std::printf("V:\n\n");
  WriteMatrix(v, n, n);

  // a <= U * S * V^H, the terms in increasing k, each (u_ik * s_k) *
  // conj(v_jk).
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      a[i][j] = cZero;
      for (int k = 0; k < m && k < n; ++k)
        a[i][j] = a[i][j] + (u[i][k] * s[k]) * conj(v[j][k]);
    }
  }
  std::printf("Matrix U * S * V^H (Should equal the original A):\n\n");
  WriteMatrix(a, m, n);
}
