// An omniORB Echo client, the independent peer that calls our server and
// the baseline of the twoway benchmark.
//
//   omni_echo_client [-ORB options...] <reference> <command> [arguments]
//
// -ORB options go to omniORB (for example "-ORBmaxGIOPVersion 1.0").
// Commands:
//   table                 the interoperability calls; prints one line per
//                         failed check, exits 0 when every check held
//   shutdown              calls shutdown()
//   bench-add <n>         n calls of add(); prints "add <p50 ns> <p99 ns>"
//   bench-echo <bytes> <n>
//                         two calls, then n timed calls of echo_string()
//                         with a string of that many bytes; prints "echo
//                         <bytes per second> <page faults per call>"
//   probe                 one call of add(2, 3), a TRANSIENT not retried;
//                         prints "ok 5" or the exception's name and minor
//                         code ("TRANSIENT 0x5a4f0209"), exits 0
//   unknown               one call of an operation Echo does not have,
//                         through the dynamic invocation interface; prints
//                         as probe does ("ok" when it returned)
// Exits 1 on a CORBA exception (its name on standard error).

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Echo.hh"
#include "Omni_Large_Calls.h"

namespace {

typedef std::chrono::steady_clock Clock;

int failures = 0;

void check(bool good, const char *what) {
  if (!good) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

int run_table(Demo::Echo_ptr echo) {
  CORBA::String_var empty = echo->echo_string("");
  check(std::strcmp(empty, "") == 0, "echo_string(\"\")");
  const std::string big(100 * 1024, 'x');
  std::string pattern = big;
  for (size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<char>('a' + i % 26);
  CORBA::String_var back = echo->echo_string(pattern.c_str());
  check(pattern == static_cast<const char *>(back), "echo_string(100 KiB)");
  check(echo->add(INT_MIN, INT_MAX) == -1, "add(INT32_MIN, INT32_MAX)");
  check(echo->add(2, 3) == 5, "add(2, 3)");
  echo->ping();
  check(echo->_is_a("IDL:Demo/Echo:1.0"), "_is_a(own id)");
  check(!echo->_is_a("IDL:Demo/Other:1.0"), "_is_a(other id)");
  check(!echo->_non_existent(), "_non_existent()");
  return failures == 0 ? 0 : 1;
}

// A TRANSIENT reaches the caller at once instead of being retried.
CORBA::Boolean no_retry(void *, CORBA::ULong, const CORBA::TRANSIENT &) {
  return false;
}

void print_exception(const CORBA::Exception &ex) {
  const CORBA::SystemException *const sys =
      CORBA::SystemException::_downcast(&ex);
  if (sys != nullptr)
    std::printf("%s 0x%08lx\n", ex._name(),
                static_cast<unsigned long>(sys->minor()));
  else
    std::printf("%s\n", ex._name());
}

int probe(Demo::Echo_ptr echo) {
  omniORB::installTransientExceptionHandler(nullptr, no_retry);
  try {
    std::printf("ok %ld\n", static_cast<long>(echo->add(2, 3)));
  } catch (const CORBA::Exception &ex) {
    print_exception(ex);
  }
  return 0;
}

int call_unknown(CORBA::Object_ptr obj) {
  omniORB::installTransientExceptionHandler(nullptr, no_retry);
  try {
    CORBA::Request_var request = obj->_request("no_such_operation");
    request->set_return_type(CORBA::_tc_void);
    request->invoke();
    CORBA::Exception *const raised = request->env()->exception();
    if (raised != nullptr)
      print_exception(*raised);
    else
      std::printf("ok\n");
  } catch (const CORBA::Exception &ex) {
    print_exception(ex);
  }
  return 0;
}

long long nanoseconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

int bench_add(Demo::Echo_ptr echo, long n) {
  std::vector<long long> times;
  times.reserve(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    const Clock::time_point start = Clock::now();
    echo->add(static_cast<CORBA::Long>(i), 1);
    times.push_back(nanoseconds(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  std::printf("add %lld %lld\n", times[times.size() / 2],
              times[times.size() * 99 / 100]);
  return 0;
}

int bench_echo(Demo::Echo_ptr echo, long bytes, long n) {
  const std::string text(static_cast<size_t>(bytes), 'e');
  return omni_large_calls("echo", bytes, n, [&] {
    CORBA::String_var back = echo->echo_string(text.c_str());
  });
}

} // namespace

int main(int argc, char *argv[]) {
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    if (argc < 3) {
      std::fprintf(stderr,
                   "usage: %s [-ORB options] <reference> <command> [args]\n",
                   argv[0]);
      return 1;
    }
    CORBA::Object_var obj = orb->string_to_object(argv[1]);
    Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj);
    const std::string command = argv[2];
    int result = 1;
    if (command == "table")
      result = run_table(echo);
    else if (command == "shutdown") {
      echo->shutdown();
      result = 0;
    } else if (command == "probe")
      result = probe(echo);
    else if (command == "unknown")
      result = call_unknown(obj);
    else if (command == "bench-add" && argc > 3)
      result = bench_add(echo, std::atol(argv[3]));
    else if (command == "bench-echo" && argc > 4)
      result = bench_echo(echo, std::atol(argv[3]), std::atol(argv[4]));
    else
      std::fprintf(stderr, "omni_echo_client: unknown command %s\n",
                   command.c_str());
    orb->destroy();
    return result;
  } catch (const CORBA::Exception &ex) {
    std::fprintf(stderr, "omni_echo_client: %s\n", ex._name());
    return 1;
  }
}
