#ifndef QEL_BENCH_ONEWAY_FLOOD_CLIENT_H
#define QEL_BENCH_ONEWAY_FLOOD_CLIENT_H

// The client of bench/Oneway_Flood_Bench.cpp, the same code over either
// ORB: include it after the Bank stub header (Bank_Stub.h with our ORB,
// omniORB's Bank.hh with omniORB), as examples/Bank_Client.h is.
//
//   <program> <count> <octets> <reference> [-ORB options...]
//
// One twoway balance() opens the connection; then, timed, `count` oneway
// note() calls, each carrying a string of `octets` characters, one twoway
// balance() and orb->destroy(); no thread runs orb->run(). The server's
// balance() answers how many notes it has taken (bench/servers/
// Oneway_Count_Server.cpp). Prints one line and exits 0:
//
//   ok <nanoseconds> <peak KiB> <notes the server took before its reply>
//
// or, on a CORBA exception, exits 1 after printing
//
//   failed <exception> <minor code, hex> <oneways sent> <peak KiB>
//
// The peak is this process's own peak resident memory (VmHWM), read after
// orb->destroy() (or the exception): that of the program, not that of the
// process it was forked from.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "support/Peak_Memory.h"

namespace oneway_flood {

// VmHWM of this process in KiB, -1 when it cannot be read.
inline long own_peak_kib() {
  return qel_bench::peak_kib(::getpid());
}

inline bool count_of(const char *text, long &value) {
  char *end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= 0;
}

inline int run(int argc, char *argv[]) {
  long count = 0, octets = 0;
  if (argc < 4 || !count_of(argv[1], count) || !count_of(argv[2], octets)) {
    std::fprintf(stderr,
                 "usage: %s <count> <octets> <reference> [-ORB options]\n",
                 argv[0]);
    return 2;
  }
  // The ORB sees the program's name and the options only.
  std::vector<char *> orb_argv = {argv[0]};
  orb_argv.insert(orb_argv.end(), argv + 4, argv + argc);
  orb_argv.push_back(nullptr);
  int orb_argc = static_cast<int>(orb_argv.size()) - 1;
  long sent = 0;
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, orb_argv.data());
    const std::string memo(static_cast<size_t>(octets), 'm');
    typedef std::chrono::steady_clock Clock;
    Clock::time_point start;
    CORBA::LongLong taken = 0;
    {
      CORBA::Object_var obj = orb->string_to_object(argv[3]);
      Bank::Account_var account = Bank::Account::_unchecked_narrow(obj.in());
      const CORBA::LongLong before = account->balance();
      start = Clock::now();
      for (; sent < count; ++sent)
        account->note(memo.c_str());
      taken = account->balance() - before;
    }
    orb->destroy();
    const long long nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() -
                                                             start)
            .count();
    std::printf("ok %lld %ld %lld\n", nanoseconds, own_peak_kib(),
                static_cast<long long>(taken));
    return 0;
  } catch (const CORBA::SystemException &ex) {
    std::printf("failed %s 0x%lx %ld %ld\n", ex._name(),
                static_cast<unsigned long>(ex.minor()), sent, own_peak_kib());
  } catch (const CORBA::Exception &ex) {
    std::printf("failed %s 0x0 %ld %ld\n", ex._name(), sent, own_peak_kib());
  }
  return 1;
}

} // namespace oneway_flood

#endif // QEL_BENCH_ONEWAY_FLOOD_CLIENT_H
