// A program built against an installed tree: it must link and start without
// LD_LIBRARY_PATH and use the framework through its installed headers.
#include "qel/Time_Value.h"

#include <cstdio>

int main() {
  QEL_Time_Value t(1, 1500000);
  if (t.sec() != 2 || t.usec() != 500000) {
    std::fprintf(stderr, "unexpected time value\n");
    return 1;
  }
  return 0;
}
