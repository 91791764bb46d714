// The omniORB 4.2.5 side of Standard_Any_Interop_Test (run in this
// directory):
//   g++ omniorb_standard_types.cc -lomniORB4 -lomnithread -lomniDynamic4
//   ./a.out write          -> omniorb_bad_param.bin, omniorb_contexts.bin
//   ./a.out read FILE...   -> what omniORB reads from Anys we wrote
// omniORB has no Any operators of its own for IOP::ServiceContextList, so
// it builds the TypeCode with the ORB's factory and marshals the list.
//
// What omniORB 4.2.5 read from zot_contexts.bin and zot_bad_param.bin:
//   zot_bad_param.bin: TypeCode IDL:omg.org/CORBA/BAD_PARAM:1.0, ...
//     BAD_PARAM minor 0x00000020 completed 978076745
//   zot_contexts.bin: TypeCode IDL:omg.org/IOP/ServiceContextList:1.0, ...
//     ServiceContextList of 2
//     id 0x00000001 data A0 A1 A2
//     id 0x5A4F0000 data
// omniORB writes and reads an exception value in an Any without the
// repository id that we put first, so it takes our id's length for the
// minor code; we refuse its form (the id's length would be 0x4F4D0001).
#include <omniORB4/CORBA.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

static CORBA::ORB_var orb;

static CORBA::TypeCode_ptr contexts_tc() {
  CORBA::StructMemberSeq members;
  members.length(2);
  members[0].name = (const char *)"context_id";
  members[0].type = orb->create_alias_tc("IDL:omg.org/IOP/ServiceId:1.0",
                                         "ServiceId", CORBA::_tc_ulong);
  members[1].name = (const char *)"context_data";
  members[1].type = orb->create_alias_tc(
      "IDL:omg.org/CORBA/OctetSeq:1.0", "OctetSeq",
      orb->create_sequence_tc(0, CORBA::_tc_octet));
  CORBA::TypeCode_var context = orb->create_struct_tc(
      "IDL:omg.org/IOP/ServiceContext:1.0", "ServiceContext", members);
  return orb->create_alias_tc("IDL:omg.org/IOP/ServiceContextList:1.0",
                              "ServiceContextList",
                              orb->create_sequence_tc(0, context));
}

static void dump(const char *name, cdrMemoryStream &s) {
  FILE *f = fopen(name, "wb");
  fwrite(s.bufPtr(), 1, s.bufSize(), f);
  fclose(f);
}

static void write_samples() {
  CORBA::Any a1;
  a1 <<= CORBA::BAD_PARAM(0x4F4D0001, CORBA::COMPLETED_MAYBE);
  cdrMemoryStream s1; // host order (little-endian)
  a1 >>= s1;
  dump("omniorb_bad_param.bin", s1);

  IOP::ServiceContextList list;
  list.length(2);
  list[0].context_id = 1;
  list[0].context_data.length(3);
  for (CORBA::ULong i = 0; i < 3; ++i)
    list[0].context_data[i] = CORBA::Octet(0xA0 + i);
  list[1].context_id = 0x5A4F0000;
  cdrMemoryStream value;
  CORBA::TypeCode_var tc = contexts_tc();
  CORBA::TypeCode::marshalTypeCode(tc, value);
  list >>= value;
  value.rewindInputPtr();
  CORBA::Any a2;
  a2 <<= value; // omniORB's own reader over TypeCode and value
  cdrMemoryStream s2;
  a2 >>= s2;
  dump("omniorb_contexts.bin", s2);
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
  CORBA::TypeCode_var tc = a.type();
  printf("%s: TypeCode %s, %lu octets left\n", name, tc->id(),
         (unsigned long)s.checkInputOverrun(1, 0));
  const CORBA::BAD_PARAM *bp = 0;
  if (a >>= bp) {
    printf("  BAD_PARAM minor 0x%08lX completed %d\n",
           (unsigned long)bp->minor(), (int)bp->completed());
    return;
  }
  CORBA::TypeCode_var expected = contexts_tc();
  if (!tc->equivalent(expected)) {
    printf("  not extracted\n");
    return;
  }
  cdrMemoryStream out;
  a >>= out; // TypeCode and value again
  CORBA::TypeCode_var again = CORBA::TypeCode::unmarshalTypeCode(out);
  IOP::ServiceContextList list;
  list <<= out;
  printf("  ServiceContextList of %u\n", (unsigned)list.length());
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    printf("  id 0x%08lX data", (unsigned long)list[i].context_id);
    for (CORBA::ULong j = 0; j < list[i].context_data.length(); ++j)
      printf(" %02X", list[i].context_data[j]);
    printf("\n");
  }
}

int main(int argc, char **argv) {
  orb = CORBA::ORB_init(argc, argv);
  if (argc > 1 && strcmp(argv[1], "write") == 0)
    write_samples();
  else
    for (int i = 2; i < argc; ++i)
      read_file(argv[i]);
  orb->destroy();
}
