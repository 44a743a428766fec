#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "zantolex.h"

int main(int argc, char** argv) {
  init();

  // Only the first two characters of the first argument count. The copy is
  // bounded to two characters, and the last three of tc stay zero, so tc is
  // always a terminated text whatever the argument is.
  char tc[5] = {'1', 0, 0, 0, 0};
  if (argc > 1 && argv[1] != nullptr) std::strncpy(tc, argv[1], 2);
  ti = std::atoi(tc);  // at most two characters: no overflow
  if (ti != 1 && ti != 2) ti = 1;

  std::printf("Running test case %i of 2\n\n", ti);

  time0 = double(std::clock()) / CLOCKS_PER_SEC;
  TimeStamp();

  std::printf("\nZantolex:\n");
  std::printf("Test the ACM TOMS 358 Algorithm CSVD\n\n");

  TestCSVD();

  std::printf("Zantolex:\n");
  std::printf("Normal end of execution\n\n");
  TimeStamp();
  return 0;
}
