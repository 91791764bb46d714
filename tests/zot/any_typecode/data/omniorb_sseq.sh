#!/bin/sh
# Writes sseq.bin for Any_Interop_Test: an Any holding an SSeq of one S, as
# omniORB 4.2.5 writes it (little-endian), where
#   enum E { enumerator_value_0000, ... enumerator_value_1999 };
#   typedef sequence<S> SSeq;
#   struct S { E kind; SSeq m1; ... SSeq m22; };
# omniORB writes the enum once and each member as an indirection to the
# outermost TypeCode, the alias SSeq. Run in an empty directory.
set -e
{
  echo "module Big {"
  printf "  enum E {"
  i=0
  while [ $i -lt 2000 ]; do
    [ $i -gt 0 ] && printf ","
    printf " enumerator_value_%04d" $i
    i=$((i + 1))
  done
  echo " };"
  echo "  struct S;"
  echo "  typedef sequence<S> SSeq;"
  printf "  struct S { E kind;"
  i=1
  while [ $i -le 22 ]; do printf " SSeq m%d;" $i; i=$((i + 1)); done
  echo " };"
  echo "};"
} > SSeq.idl
cat > write_sseq.cc <<'CC'
#include "SSeq.hh"
#include <cstdio>
int main(int argc, char **argv) {
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  Big::SSeq v;
  v.length(1);
  v[0].kind = Big::enumerator_value_1999;
  v[0].m22.length(1);
  v[0].m22[0].kind = Big::enumerator_value_0007;
  CORBA::Any a;
  a <<= v;
  cdrMemoryStream s; // host order (little-endian)
  a >>= s;
  FILE *f = std::fopen("sseq.bin", "wb");
  std::fwrite(s.bufPtr(), 1, s.bufSize(), f);
  std::fclose(f);
  orb->destroy();
}
CC
omniidl -bcxx -Wba SSeq.idl
g++ -O0 write_sseq.cc SSeqSK.cc SSeqDynSK.cc -lomniORB4 -lomnithread -lomniDynamic4 -o write_sseq
./write_sseq
