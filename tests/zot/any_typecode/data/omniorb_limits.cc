// The omniORB 4.2.5 side of Any_Limits_Interop_Test (run in this
// directory):
//   g++ omniorb_limits.cc -lomniORB4 -lomnithread -lomniDynamic4
//   ./a.out write          -> omniorb_fixed.bin, omniorb_longdouble.bin
//   ./a.out read FILE...   -> what omniORB reads from Anys we wrote
// omniORB writes its long double as the x86 80-bit value in the first ten
// of the 16 octets and leaves the alignment and the last six octets as they
// were in memory: the sample zeroes them, so that it is the same each time.
//
// What omniORB 4.2.5 read from zot_longdouble.bin (our binary128 1.5):
//   zot_longdouble.bin: long double 0, octets
//     00 00 00 00 00 00 00 00 00 00 00 00 00 80 FF 3F
// It takes the first ten octets as the 80-bit value (all zero here), and
// the Any, written again, keeps the 16 octets it read.
#include <omniORB4/CORBA.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

static void dump(const char *name, const CORBA::Any &a) {
  cdrMemoryStream s; // host order (little-endian)
  a >>= s;
  FILE *f = fopen(name, "wb");
  fwrite(s.bufPtr(), 1, s.bufSize(), f);
  fclose(f);
}

static void write_samples() {
  CORBA::Any fixed;
  fixed <<= CORBA::Any::from_fixed(CORBA::Fixed("12.34"), 4, 2);
  dump("omniorb_fixed.bin", fixed);

  cdrMemoryStream value; // host order (little-endian)
  CORBA::TypeCode::marshalTypeCode(CORBA::_tc_longdouble, value);
  CORBA::LongDouble one_and_a_half = 1.5L;
  one_and_a_half >>= value;
  std::vector<unsigned char> octets((const unsigned char *)value.bufPtr(),
                                    (const unsigned char *)value.bufPtr() +
                                        value.bufSize());
  memset(&octets[4], 0, 4);                 // alignment
  memset(&octets[octets.size() - 6], 0, 6); // after the 80-bit value
  FILE *f = fopen("omniorb_longdouble.bin", "wb");
  fwrite(octets.data(), 1, octets.size(), f);
  fclose(f);
}

static void read_file(const char *name) {
  std::ifstream f(name, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  cdrMemoryStream s;
  s.put_octet_array((const CORBA::Octet *)bytes.data(), bytes.size());
  CORBA::Any a;
  try {
    a <<= s;
  } catch (CORBA::SystemException &e) {
    printf("%s: not read (%s)\n", name, e._name());
    return;
  }
  CORBA::LongDouble ld;
  memset(&ld, 0, sizeof ld);
  if (!(a >>= ld)) {
    printf("%s: no long double\n", name);
    return;
  }
  printf("%s: long double %Lg, octets\n ", name, (long double)ld);
  cdrMemoryStream out;
  a >>= out; // TypeCode and value again, as omniORB holds them
  const unsigned char *p = (const unsigned char *)out.bufPtr();
  for (size_t i = out.bufSize() - 16; i < out.bufSize(); ++i)
    printf(" %02X", p[i]);
  printf("\n");
}

int main(int argc, char **argv) {
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  if (argc > 1 && strcmp(argv[1], "write") == 0)
    write_samples();
  else
    for (int i = 2; i < argc; ++i)
      read_file(argv[i]);
  orb->destroy();
}
