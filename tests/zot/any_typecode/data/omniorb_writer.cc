// Writes the omniORB 4.2.5 samples of Any_Interop_Test (run in this
// directory): omniidl -bcxx -Wba Interop.idl, then
// g++ omniorb_writer.cc InteropSK.cc InteropDynSK.cc -lomniORB4
//   -lomnithread -lomniDynamic4
// The *.bin files are written; the samples of repeated TypeCodes are
// printed as the C arrays the test holds.
#include "Interop.hh"
#include <cstdio>
static void print(const char *name, const CORBA::Any &a) {
  cdrMemoryStream s;  // host order (little-endian)
  a >>= s;
  const unsigned char *p = static_cast<const unsigned char *>(s.bufPtr());
  std::printf("const unsigned char %s[] = {", name);
  for (size_t i = 0; i < s.bufSize(); ++i)
    std::printf("%s0x%02x", i == 0 ? "" : ", ", p[i]);
  std::printf("};\n");
}
static void dump(const char *name, const CORBA::Any &a) {
  cdrMemoryStream s;  // host order (little-endian)
  a >>= s;
  FILE *f = fopen(name, "wb");
  fwrite(s.bufPtr(), 1, s.bufSize(), f);
  fclose(f);
}
int main(int argc, char **argv) {
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  CORBA::Any a1; Interop::Pair p; p.o = 7; p.d = 2.5; p.s = (const char*)"hi"; a1 <<= p; dump("pair.bin", a1);
  Interop::NodeSeq seq; seq.length(2); seq[0].value = 1; seq[1].value = 2; seq[1].kids.length(1); seq[1].kids[0].value = 3;
  CORBA::Any a2; a2 <<= seq; dump("nodeseq.bin", a2);
  Interop::U u; u.s((const char*)"str"); CORBA::Any a3; a3 <<= u; dump("union.bin", a3);
  CORBA::Any a4; a4 <<= CORBA::MARSHAL(5, CORBA::COMPLETED_MAYBE); dump("marshal.bin", a4);
  Interop::Edge e; e.from = Interop::right; e.to = Interop::left;
  CORBA::Any a5; a5 <<= e; print("omni_edge", a5);
  Interop::Outline o; o.inner.length(1); o.inner[0].x = 5; o.outer.length(2); o.outer[0].x = 6; o.outer[1].x = 7;
  CORBA::Any a6; a6 <<= o; print("omni_outline", a6);
  Interop::Mark m; m.label((const char *)"ab"); CORBA::Any a7; a7 <<= m; print("omni_mark", a7);
  Interop::Turn t; t.hop(e); CORBA::Any a8; a8 <<= t; print("omni_turn", a8);
  orb->destroy();
}
