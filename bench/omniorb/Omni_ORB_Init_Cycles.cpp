// omniORB 4.2.5's side of the start-up benchmark: N cycles of ORB_init and
// destroy in this process, the nanoseconds they took on standard output.
// A program of its own: omniORB defines the same CORBA symbols as ours.

#include <omniORB4/CORBA.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 100;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < cycles; ++i) {
    char name[] = "omni_orb_init_cycles";
    char *words[] = {name, nullptr};
    int count = 1;
    CORBA::ORB_var orb = CORBA::ORB_init(count, words);
    orb->destroy();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf(
      "%lld\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
  return 0;
}
