// Anys written by omniORB 4.2.5 (data/*.bin, little-endian, made from
// data/Interop.idl): each is read, its TypeCode checked and its value,
// written again by us, read back value by value.

#include <gtest/gtest.h>

#include <string>

#include "Data_File.h"
#include "support/Broker_CDR.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

using qel_test::Broker_Input;
using qel_test::Bytes;
using zot_test::load;

// The Any read from the file, written again by us and positioned after
// its TypeCode, with that TypeCode.
struct Reread {
  explicit Reread(const char *file) {
    Broker_Input peer(load(file), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    CORBA::Any any;
    ok = peer.cdr() >> any;
    ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
    ok = ok && peer.cdr().length() == 0 && (out << any);
    in.reset(new Broker_Input(qel_test::written(out),
                              QEL_CDR::BYTE_ORDER_BIG_ENDIAN));
    CORBA::TypeCode_ptr raw = nullptr;
    ok = ok && (in->cdr() >> raw);
    type = raw;
  }
  ZOT_InputCDR &cdr() { return in->cdr(); }
  bool ok = false;
  std::unique_ptr<Broker_Input> in;
  CORBA::TypeCode_var type;
};

std::string read_string(ZOT_InputCDR &in) {
  char *s = nullptr;
  EXPECT_TRUE(in.read_string(s));
  CORBA::String_var const owned(s);
  return s != nullptr ? s : "";
}

TEST(Any_Interop, StructFromOmniORB) {
  Reread r("pair.bin");
  ASSERT_TRUE(r.ok);
  EXPECT_STREQ(r.type->id(), "IDL:Interop/Pair:1.0");
  ASSERT_EQ(r.type->member_count(), 3U);
  CORBA::Octet o = 0;
  CORBA::Double d = 0;
  ASSERT_TRUE(r.cdr().read_octet(o) && (r.cdr() >> d));
  EXPECT_EQ(o, 7);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(read_string(r.cdr()), "hi");
}

TEST(Any_Interop, SequenceOfRecursiveStructFromOmniORB) {
  // omniORB refers back to the typedef NodeSeq from inside Node.
  Reread r("nodeseq.bin");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.type->kind(), CORBA::tk_alias);
  CORBA::TypeCode_var const seq(ZOT::unaliased_typecode(r.type.in()));
  CORBA::TypeCode_var const node(seq->content_type());
  EXPECT_STREQ(node->id(), "IDL:Interop/Node:1.0");
  CORBA::TypeCode_var const kids(node->member_type(1));
  CORBA::TypeCode_var const kids_seq(ZOT::unaliased_typecode(kids.in()));
  CORBA::TypeCode_var const inner(kids_seq->content_type());
  EXPECT_EQ(inner.in(), node.in());
  // { {1, {}}, {2, {{3, {}}}} }
  const CORBA::ULong want[] = {2, 1, 0, 2, 1, 3, 0};
  for (CORBA::ULong w : want) {
    CORBA::ULong got = 0;
    ASSERT_TRUE(r.cdr() >> got);
    EXPECT_EQ(got, w);
  }
  EXPECT_EQ(r.cdr().length(), 0U);
}

TEST(Any_Interop, UnionFromOmniORB) {
  Reread r("union.bin");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.type->member_count(), 3U);
  EXPECT_EQ(r.type->default_index(), 2);
  CORBA::Long disc = 0;
  ASSERT_TRUE(r.cdr() >> disc);
  EXPECT_EQ(disc, 2);
  EXPECT_EQ(read_string(r.cdr()), "str");
}

// omniORB writes an exception held in an Any as its members alone, while
// we (like the exception's form in a reply) put its repository id first.
// Until the two are reconciled, the exception's TypeCode reads and its
// value is refused cleanly rather than misread.
TEST(Any_Interop, SystemExceptionFromOmniORBIsRefusedCleanly) {
  const Bytes b = load("marshal.bin");
  Broker_Input peer(b, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::TypeCode_ptr raw = nullptr;
  ASSERT_TRUE(peer.cdr() >> raw);
  CORBA::TypeCode_var const tc(raw);
  EXPECT_EQ(tc->kind(), CORBA::tk_except);
  EXPECT_STREQ(tc->id(), "IDL:omg.org/CORBA/MARSHAL:1.0");
  EXPECT_EQ(tc->member_count(), 2U);
  EXPECT_EQ(peer.cdr().length(), 8U); // minor and completed, no id
  Broker_Input again(b, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any any;
  EXPECT_FALSE(again.cdr() >> any);
}

} // namespace
