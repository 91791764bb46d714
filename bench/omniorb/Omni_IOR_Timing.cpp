// omniORB's own string_to_object and object_to_string of one reference,
// timed in its own process (both ORBs define the CORBA symbols, so they
// cannot share one). Prints "<ns per string_to_object> <ns per
// object_to_string>" on one line.
//
//   omni_ior_timing <IOR text> <rounds>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <omniORB4/CORBA.h>

int main(int argc, char *argv[]) {
  if (argc < 3)
    return 1;
  const long rounds = std::atol(argv[2]);
  int orb_argc = 1;
  CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, argv, "omniORB4");
  typedef std::chrono::steady_clock clock;
  const clock::time_point start = clock::now();
  for (long i = 0; i < rounds; ++i) {
    CORBA::Object_var obj = orb->string_to_object(argv[1]);
  }
  const clock::time_point read = clock::now();
  CORBA::Object_var obj = orb->string_to_object(argv[1]);
  for (long i = 0; i < rounds; ++i) {
    CORBA::String_var text = orb->object_to_string(obj);
  }
  const clock::time_point written = clock::now();
  const auto ns = [](clock::duration d) {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  };
  std::printf("%.1f %.1f\n", ns(read - start) / rounds,
              ns(written - read) / rounds);
  orb->destroy();
  return 0;
}
