// The CDR form of TypeCodes: exact bytes of the writer, what the reader
// makes of them, and the input the reader refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Dynamic_TypeCodes.h"
#include "support/Broker_CDR.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

using qel_test::Broker_Input;
using qel_test::Bytes;
using namespace zot_test;

Bytes write_tc(CORBA::TypeCode_ptr tc,
               int order = QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN) {
  ZOT_OutputCDR out(static_cast<size_t>(0), order);
  EXPECT_TRUE(out << tc);
  return qel_test::written(out);
}

// Reads one TypeCode; nil when refused.
CORBA::TypeCode_ptr read_tc(const Bytes &b,
                            int order = QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN) {
  Broker_Input in(b, order);
  CORBA::TypeCode_ptr tc = nullptr;
  if (!(in.cdr() >> tc)) {
    EXPECT_EQ(tc, nullptr);
    return nullptr;
  }
  return tc;
}

uint32_t u32_at(const Bytes &b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4); // the test host is little-endian
  return v;
}

// Little-endian byte builder for hand-made encodings.
struct LE {
  Bytes b;
  LE &u32(uint32_t v) {
    while (b.size() % 4)
      b.push_back(0);
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  LE &str(const char *s) {
    u32(static_cast<uint32_t>(std::strlen(s) + 1));
    b.insert(b.end(), s, s + std::strlen(s) + 1);
    return *this;
  }
  LE &octet(unsigned char o) {
    b.push_back(o);
    return *this;
  }
  // Pads to 4 and tells where the next kind goes.
  size_t at4() {
    while (b.size() % 4)
      b.push_back(0);
    return b.size();
  }
  // Patches the length field at `at` to cover everything after it.
  LE &close(size_t at) {
    const uint32_t n = static_cast<uint32_t>(b.size() - at - 4);
    std::memcpy(b.data() + at, &n, 4);
    return *this;
  }
};

// struct Node { sequence<Node> kids; }
CORBA::TypeCode_ptr make_node() {
  auto *const node =
      new ZOT::TypeCode::Recursive_Struct(CORBA::tk_struct, "IDL:Node:1.0");
  CORBA::TypeCode_var const kids(make_sequence(node));
  node->set_members("Node", fields({{"kids", kids.in()}}), 1U);
  return node;
}

TEST(TypeCode_CDR_Write, GoldenBytes) {
  EXPECT_EQ(write_tc(CORBA::_tc_long), (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(write_tc(CORBA::_tc_string), (Bytes{18, 0, 0, 0, 0, 0, 0, 0}));
  CORBA::TypeCode_var const ws(
      new ZOT::TypeCode::Dynamic_String(CORBA::tk_wstring, 10));
  EXPECT_EQ(write_tc(ws.in()), (Bytes{27, 0, 0, 0, 10, 0, 0, 0}));
  CORBA::TypeCode_var const fixed(new ZOT::TypeCode::Dynamic_Fixed(10, 2));
  EXPECT_EQ(write_tc(fixed.in()), (Bytes{28, 0, 0, 0, 10, 0, 2, 0}));

  CORBA::TypeCode_var const e(make_enum("IDL:E:1.0", "E", {"A", "B"}));
  const Bytes want{17, 0, 0,   0,   46,  0,   0,   0,   1,   0,   0,   0, 10, 0,
                   0,  0, 'I', 'D', 'L', ':', 'E', ':', '1', '.', '0', 0, 0,  0,
                   2,  0, 0,   0,   'E', 0,   0,   0,   2,   0,   0,   0, 2,  0,
                   0,  0, 'A', 0,   0,   0,   2,   0,   0,   0,   'B', 0};
  EXPECT_EQ(write_tc(e.in()), want);
  // An encapsulation is little-endian whatever the enclosing order.
  const Bytes be = write_tc(e.in(), QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
  ASSERT_EQ(be.size(), 54U);
  EXPECT_EQ(Bytes(be.begin(), be.begin() + 8),
            (Bytes{0, 0, 0, 17, 0, 0, 0, 46}));
  EXPECT_EQ(Bytes(be.begin() + 8, be.end()),
            Bytes(want.begin() + 8, want.end()));
}

TEST(TypeCode_CDR_Write, RecursiveReferenceBecomesIndirectionToItsKind) {
  CORBA::TypeCode_var const node(make_node());
  // An alias IDL:A:1.0 named ABCDE places the struct's kind at offset 40.
  CORBA::TypeCode_var const alias(make_alias("IDL:A:1.0", "ABCDE", node.in()));
  const Bytes b = write_tc(alias.in());
  ASSERT_GE(b.size(), 124U);
  EXPECT_EQ(u32_at(b, 40), 15U);
  EXPECT_EQ(u32_at(b, 100), 19U);
  EXPECT_EQ(u32_at(b, 112), 0xffffffffU);
  EXPECT_EQ(static_cast<int32_t>(u32_at(b, 116)), -76);
  EXPECT_EQ(u32_at(b, 120), 0U);
}

TEST(TypeCode_CDR_Write, NilNestedTypeCodeFailsTheWrite) {
  std::vector<Dynamic_Struct_Field> f(1);
  f[0].name = "m";
  CORBA::TypeCode_var const s(new ZOT::TypeCode::Dynamic_Struct(
      CORBA::tk_struct, "IDL:S:1.0", "S", std::move(f), 1));
  ZOT_OutputCDR out;
  EXPECT_FALSE(out << s.in());
  EXPECT_FALSE(out << static_cast<CORBA::TypeCode_ptr>(nullptr));
}

TEST(TypeCode_CDR_Write, TwoThreadsWritingOneRecursiveTypeCodeAgree) {
  CORBA::TypeCode_var const node(make_node());
  const Bytes once = write_tc(node.in());
  std::vector<Bytes> got(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        ZOT_OutputCDR out(static_cast<size_t>(0),
                          QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
        if (!(out << node.in()))
          return;
        Bytes b = qel_test::written(out);
        if (b != once)
          return;
        got[t] = std::move(b);
      }
    });
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(got[0], once);
  EXPECT_EQ(got[1], once);
}

// Every constant and a TypeCode of each kind comes back equal; the
// constants of the parameterless kinds come back as themselves.
TEST(TypeCode_CDR_Read, RoundTripOfEveryKind) {
  std::vector<CORBA::TypeCode_var> tcs;
  const CORBA::TypeCode_ptr shared[] = {
      CORBA::_tc_null,      CORBA::_tc_void,       CORBA::_tc_boolean,
      CORBA::_tc_char,      CORBA::_tc_wchar,      CORBA::_tc_short,
      CORBA::_tc_ushort,    CORBA::_tc_long,       CORBA::_tc_ulong,
      CORBA::_tc_longlong,  CORBA::_tc_ulonglong,  CORBA::_tc_float,
      CORBA::_tc_double,    CORBA::_tc_longdouble, CORBA::_tc_octet,
      CORBA::_tc_any,       CORBA::_tc_TypeCode,   CORBA::_tc_Principal,
      CORBA::_tc_string,    CORBA::_tc_wstring,    CORBA::_tc_Object,
      CORBA::_tc_Component, CORBA::_tc_Home};
  for (CORBA::TypeCode_ptr tc : shared) {
    for (int order :
         {QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN, QEL_CDR::BYTE_ORDER_BIG_ENDIAN}) {
      CORBA::TypeCode_var const back(read_tc(write_tc(tc, order), order));
      EXPECT_EQ(back.in(), tc) << tc->kind();
    }
  }
  CORBA::TypeCode_var const e(make_enum("IDL:E:1.0", "E", {"A", "B"}));
  CORBA::TypeCode_var const base(
      make_value("IDL:B:1.0", "B", 0, nullptr, {{"x", CORBA::_tc_long, 1}}));
  auto union_of = [](CORBA::TypeCode_ptr disc, auto label) {
    ZOT::TypeCode::Dynamic_Cases cases;
    cases.emplace_back(new ZOT::TypeCode::Dynamic_Case_T<decltype(label)>(
        label, "a", CORBA::TypeCode::_duplicate(CORBA::_tc_long)));
    cases.emplace_back(new ZOT::TypeCode::Dynamic_Case_T<decltype(label)>(
        label, "dflt", CORBA::TypeCode::_duplicate(CORBA::_tc_string)));
    return new ZOT::TypeCode::Dynamic_Union("IDL:U:1.0", "U",
                                            CORBA::TypeCode::_duplicate(disc),
                                            std::move(cases), 2, 1);
  };
  ZOT::TypeCode::Dynamic_Cases enum_cases;
  enum_cases.emplace_back(new ZOT::TypeCode::Dynamic_Case_Enum(
      CORBA::TypeCode::_duplicate(e.in()), 1, "b",
      CORBA::TypeCode::_duplicate(CORBA::_tc_octet)));
  tcs.emplace_back(CORBA::TypeCode::_duplicate(CORBA::TypeCode::_tc_BadKind));
  tcs.emplace_back(CORBA::TypeCode::_duplicate(CORBA::TypeCode::_tc_Bounds));
  tcs.emplace_back(new ZOT::TypeCode::Dynamic_String(CORBA::tk_string, 7));
  tcs.emplace_back(new ZOT::TypeCode::Dynamic_Fixed(10, 2));
  tcs.emplace_back(
      new ZOT::TypeCode::Dynamic_Objref(CORBA::tk_objref, "IDL:I:1.0", "I"));
  tcs.emplace_back(
      new ZOT::TypeCode::Dynamic_Objref(CORBA::tk_native, "", "N"));
  tcs.emplace_back(new ZOT::TypeCode::Dynamic_Objref(CORBA::tk_local_interface,
                                                     "IDL:L:1.0", "L"));
  tcs.emplace_back(make_struct(
      "IDL:S:1.0", "S",
      {{"o", CORBA::_tc_octet}, {"d", CORBA::_tc_double}, {"e", e.in()}}));
  tcs.emplace_back(make_struct("IDL:X:1.0", "X", {{"m", CORBA::_tc_string}},
                               CORBA::tk_except));
  tcs.emplace_back(e.in() ? CORBA::TypeCode::_duplicate(e.in()) : nullptr);
  tcs.emplace_back(make_sequence(CORBA::_tc_long, 5));
  tcs.emplace_back(make_sequence(e.in(), 3, CORBA::tk_array));
  tcs.emplace_back(make_alias("IDL:T:1.0", "T", CORBA::_tc_short));
  tcs.emplace_back(
      make_alias("IDL:VB:1.0", "VB", CORBA::_tc_long, CORBA::tk_value_box));
  tcs.emplace_back(
      make_value("IDL:V:1.0", "V", 2, base.in(),
                 {{"s", CORBA::_tc_string, 0}, {"l", CORBA::_tc_longlong, 1}}));
  tcs.emplace_back(make_value("IDL:Ev:1.0", "Ev", 0, nullptr,
                              {{"s", CORBA::_tc_string, 0}}, CORBA::tk_event));
  tcs.emplace_back(union_of(CORBA::_tc_boolean, CORBA::Boolean(true)));
  tcs.emplace_back(union_of(CORBA::_tc_char, CORBA::Char('c')));
  tcs.emplace_back(union_of(CORBA::_tc_short, CORBA::Short(-2)));
  tcs.emplace_back(union_of(CORBA::_tc_ushort, CORBA::UShort(2)));
  tcs.emplace_back(union_of(CORBA::_tc_long, CORBA::Long(-7)));
  tcs.emplace_back(union_of(CORBA::_tc_ulong, CORBA::ULong(7)));
  tcs.emplace_back(union_of(CORBA::_tc_longlong, -(CORBA::LongLong(1) << 40)));
  tcs.emplace_back(union_of(CORBA::_tc_ulonglong, CORBA::ULongLong(1) << 40));
  tcs.emplace_back(new ZOT::TypeCode::Dynamic_Union(
      "IDL:EU:1.0", "EU", CORBA::TypeCode::_duplicate(e.in()),
      std::move(enum_cases), 1, -1));
  tcs.emplace_back(make_node());
  for (const auto &tc : tcs) {
    for (int order :
         {QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN, QEL_CDR::BYTE_ORDER_BIG_ENDIAN}) {
      const Bytes b = write_tc(tc.in(), order);
      CORBA::TypeCode_var const back(read_tc(b, order));
      ASSERT_NE(back.in(), nullptr)
          << tc->kind() << " "
          << (tc->kind() == CORBA::tk_struct ? tc->id() : "");
      EXPECT_TRUE(back->equal(tc.in())) << tc->kind();
      EXPECT_TRUE(tc->equal(back.in())) << tc->kind();
      EXPECT_EQ(write_tc(back.in(), order), b) << tc->kind();
    }
  }
}

TEST(TypeCode_CDR_Read, RecursiveStructIsOneSelfReferentialTypeCode) {
  CORBA::TypeCode_var const node(make_node());
  CORBA::TypeCode_var const alias(make_alias("IDL:A:1.0", "ABCDE", node.in()));
  for (CORBA::TypeCode_ptr written : {node.in(), alias.in()}) {
    const Bytes b = write_tc(written);
    CORBA::TypeCode_var const one(read_tc(b));
    CORBA::TypeCode_var const two(read_tc(b));
    ASSERT_NE(one.in(), nullptr);
    ASSERT_NE(two.in(), nullptr);
    CORBA::TypeCode_var const s1(ZOT::unaliased_typecode(one.in()));
    CORBA::TypeCode_var const kids(s1->member_type(0));
    CORBA::TypeCode_var const element(kids->content_type());
    EXPECT_EQ(element.in(), s1.in());
    EXPECT_TRUE(one->equal(two.in()));
    EXPECT_TRUE(one->equivalent(two.in()));
    EXPECT_TRUE(one->equal(written));
  }
}

TEST(TypeCode_CDR_Read, EncapsulationKeepsItsOwnByteOrder) {
  // A sequence of long whose encapsulation is big-endian, inside a
  // little-endian stream, then a little-endian 7.
  LE le;
  le.u32(19).u32(12);
  le.b.insert(le.b.end(), {0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 5});
  le.u32(7);
  Broker_Input in(le.b, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::TypeCode_ptr tc = nullptr;
  ASSERT_TRUE(in.cdr() >> tc);
  CORBA::TypeCode_var const owned(tc);
  EXPECT_EQ(tc->length(), 5U);
  CORBA::TypeCode_var const content(tc->content_type());
  EXPECT_EQ(content.in(), CORBA::_tc_long);
  CORBA::ULong after = 0;
  ASSERT_TRUE(in.cdr() >> after);
  EXPECT_EQ(after, 7U);
}

// Hand-made encodings the reader must refuse, each small.
struct Bad_Case {
  const char *what;
  Bytes bytes;
};

Bytes struct_with_member(const Bytes &member) {
  LE le;
  le.u32(15).u32(0).octet(1).str("IDL:S:1.0").str("S").u32(1).str("m");
  le.b.insert(le.b.end(), member.begin(), member.end());
  return le.close(4).b;
}

// A struct whose member is an indirection at member offset `offset`.
Bytes struct_indirecting(int32_t offset) {
  LE le;
  le.u32(15).u32(0).octet(1).str("IDL:S:1.0").str("S").u32(1).str("m");
  le.u32(0xffffffffU).u32(static_cast<uint32_t>(offset));
  return le.close(4).b;
}

// The head of struct S with `count` members, up to its first member.
LE struct_head(uint32_t count) {
  LE le;
  le.u32(15).u32(0).octet(1).str("IDL:S:1.0").str("S").u32(count);
  return le;
}

// Ends `le` with member "b", an indirection to the octet at `target`,
// and closes the struct.
Bytes indirect_to(LE le, size_t target) {
  le.str("b").u32(0xffffffffU);
  le.u32(static_cast<uint32_t>(static_cast<int32_t>(target) -
                               static_cast<int32_t>(le.b.size())));
  return le.close(4).b;
}

// struct S { sequence<long> m0; sequence<struct P1 { ... a; ... b; }> m1;
// ... } where P<i>'s members a and b are both indirections to m<i-1>:
// each level of a few bytes doubles the TypeCode's size written out in
// full.
Bytes doubling_chain(int levels) {
  LE le = struct_head(static_cast<uint32_t>(levels + 1));
  le.str("m0");
  size_t previous = le.at4();
  le.u32(19).u32(12).octet(1).u32(3).u32(0);
  for (int i = 1; i <= levels; ++i) {
    const std::string n = std::to_string(i);
    le.str(("m" + n).c_str());
    const size_t seq = le.at4();
    le.u32(19).u32(0).octet(1);
    const size_t p = le.at4();
    le.u32(15).u32(0).octet(1).str(("IDL:P" + n + ":1.0").c_str());
    le.str(("P" + n).c_str()).u32(2);
    for (const char *m : {"a", "b"}) {
      le.str(m).u32(0xffffffffU);
      le.u32(static_cast<uint32_t>(static_cast<int32_t>(previous) -
                                   static_cast<int32_t>(le.b.size())));
    }
    le.close(p + 4).u32(0).close(seq + 4);
    previous = seq;
  }
  return le.close(4).b;
}

std::vector<Bad_Case> bad_cases() {
  std::vector<Bad_Case> cases;
  cases.push_back({"kind 37", LE().u32(37).b});
  cases.push_back({"top-level indirection", LE().u32(0xffffffffU).u32(-8).b});
  cases.push_back({"offset -4", struct_indirecting(-4)});
  cases.push_back({"offset 0", struct_indirecting(0)});
  cases.push_back({"offset positive", struct_indirecting(8)});
  cases.push_back({"offset before the buffer", struct_indirecting(-4000)});
  {
    LE le;
    le.u32(16).u32(0).octet(1).str("IDL:U:1.0").str("U");
    le.u32(21).u32(0).octet(1).str("IDL:T:1.0").str("T").u32(3);
    le.close(le.b.size() - 4 * 9);
    le.u32(static_cast<uint32_t>(-1)).u32(0);
    cases.push_back({"alias discriminator", le.close(4).b});
  }
  cases.push_back({"struct count 0xFFFFFFFF", LE().u32(15)
                                                  .u32(0)
                                                  .octet(1)
                                                  .str("IDL:S:1.0")
                                                  .str("S")
                                                  .u32(0xffffffffU)
                                                  .close(4)
                                                  .b});
  cases.push_back({"enum count 0xFFFFFFFF", LE().u32(17)
                                                .u32(0)
                                                .octet(1)
                                                .str("IDL:E:1.0")
                                                .str("E")
                                                .u32(0xffffffffU)
                                                .close(4)
                                                .b});
  cases.push_back({"union count 0xFFFFFFFF", LE().u32(16)
                                                 .u32(0)
                                                 .octet(1)
                                                 .str("IDL:U:1.0")
                                                 .str("U")
                                                 .u32(3)
                                                 .u32(static_cast<uint32_t>(-1))
                                                 .u32(0xffffffffU)
                                                 .close(4)
                                                 .b});
  cases.push_back({"encapsulation length past the end",
                   LE().u32(19).u32(0xffffffffU).octet(1).u32(3).u32(0).b});
  cases.push_back(
      {"string length 0xFFFFFFFF",
       struct_with_member(LE().u32(21).u32(40).octet(1).u32(0xffffffffU).b)});
  {
    // 1000 nested sequences.
    Bytes b = LE().u32(3).b;
    for (int i = 0; i < 1000; ++i) {
      LE le;
      le.u32(19).u32(0).octet(1);
      while (le.b.size() % 4)
        le.b.push_back(0);
      le.b.insert(le.b.end(), b.begin(), b.end());
      le.u32(0).close(4);
      b = le.b;
    }
    cases.push_back({"nesting 1000 deep", b});
  }
  {
    // An alias whose content indirects back to the alias itself.
    LE le;
    le.u32(21).u32(0).octet(1).str("IDL:T:1.0").str("T").u32(0xffffffffU);
    le.u32(static_cast<uint32_t>(-static_cast<int32_t>(le.b.size())));
    cases.push_back({"alias referring to itself", le.close(4).b});
  }
  {
    // An exception whose member is a union of the exception's own id: the
    // union reads as a reference to an enclosing type that no union
    // completes, and would stay an empty TypeCode.
    LE le;
    le.u32(22).u32(0).octet(1).str("IDL:S:1.0").str("S").u32(1).str("m");
    const size_t member = le.b.size() + (4 - le.b.size() % 4) % 4;
    le.u32(16).u32(0).octet(1).str("IDL:S:1.0").str("U").u32(3);
    le.u32(static_cast<uint32_t>(-1)).u32(0).close(member + 4);
    cases.push_back(
        {"union named after its enclosing exception", le.close(4).b});
  }
  {
    // A sequence of long, then an indirection to its encapsulation's
    // length, 12: the kind of a TypeCode TypeCode, were it one.
    LE le = struct_head(2);
    le.str("a");
    const size_t length = le.at4() + 4;
    le.u32(19).u32(12).octet(1).u32(3).u32(0);
    cases.push_back({"into an encapsulation length", indirect_to(le, length)});
  }
  // The struct's name "S" has length 2, the kind of a short.
  cases.push_back({"into a name", indirect_to(struct_head(1), 28)});
  {
    // A sequence whose element is the sequence itself.
    LE le = struct_head(1);
    le.str("a");
    const size_t kind = le.at4();
    le.u32(19).u32(0).octet(1).u32(0xffffffffU);
    le.u32(static_cast<uint32_t>(static_cast<int32_t>(kind) -
                                 static_cast<int32_t>(le.b.size())));
    le.u32(0).close(kind + 4);
    cases.push_back({"sequence containing itself", le.close(4).b});
  }
  cases.push_back({"doubling 40 times", doubling_chain(40)});
  return cases;
}

// An indirection may point at any TypeCode read earlier in the same
// TypeCode, as omniORB writes every TypeCode met a second time.
TEST(TypeCode_CDR_Read, IndirectionToAnEarlierTypeCodeOfAnyKind) {
  CORBA::TypeCode_var const e(make_enum("IDL:E:1.0", "E", {"A", "B"}));
  ZOT::TypeCode::Dynamic_Cases branches;
  branches.emplace_back(new ZOT::TypeCode::Dynamic_Case_T<CORBA::Long>(
      1, "one", CORBA::TypeCode::_duplicate(CORBA::_tc_double)));
  std::vector<CORBA::TypeCode_var> earlier;
  earlier.emplace_back(CORBA::TypeCode::_duplicate(CORBA::_tc_long));
  earlier.emplace_back(new ZOT::TypeCode::Dynamic_String(CORBA::tk_string, 7));
  earlier.emplace_back(new ZOT::TypeCode::Dynamic_Fixed(10, 2));
  earlier.emplace_back(
      new ZOT::TypeCode::Dynamic_Objref(CORBA::tk_objref, "IDL:I:1.0", "I"));
  earlier.emplace_back(CORBA::TypeCode::_duplicate(e.in()));
  earlier.emplace_back(make_sequence(e.in(), 3));
  earlier.emplace_back(make_sequence(CORBA::_tc_long, 4, CORBA::tk_array));
  earlier.emplace_back(make_alias("IDL:T:1.0", "T", e.in()));
  earlier.emplace_back(
      make_alias("IDL:VB:1.0", "VB", CORBA::_tc_long, CORBA::tk_value_box));
  earlier.emplace_back(make_struct("IDL:P:1.0", "P", {{"e", e.in()}}));
  earlier.emplace_back(new ZOT::TypeCode::Dynamic_Union(
      "IDL:U:1.0", "U", CORBA::TypeCode::_duplicate(CORBA::_tc_long),
      std::move(branches), 1, -1));
  earlier.emplace_back(
      make_value("IDL:V:1.0", "V", 0, nullptr, {{"x", CORBA::_tc_long, 1}}));
  earlier.emplace_back(make_node());
  for (const CORBA::TypeCode_var &tc : earlier) {
    SCOPED_TRACE(tc->kind());
    // struct S { <tc> a; <indirection to a> b; }
    LE le = struct_head(2);
    le.str("a");
    const size_t a = le.at4();
    const Bytes member = write_tc(tc.in());
    le.b.insert(le.b.end(), member.begin(), member.end());
    CORBA::TypeCode_var const back(read_tc(indirect_to(le, a)));
    ASSERT_NE(back.in(), nullptr);
    CORBA::TypeCode_var const want(
        make_struct("IDL:S:1.0", "S", {{"a", tc.in()}, {"b", tc.in()}}));
    EXPECT_TRUE(back->equal(want.in()));
  }
}

// A peer's reference from inside a little-endian encapsulation to an
// outermost struct written big-endian: the target is read in its own
// order.
TEST(TypeCode_CDR_Read, RecursiveReferenceAcrossByteOrders) {
  LE le;
  le.u32(15).u32(0).octet(1).str("IDL:Node:1.0").str("Node").u32(1);
  le.str("kids");
  const size_t seq = le.at4();
  le.u32(19).u32(0).octet(1).u32(0xffffffffU);
  le.u32(static_cast<uint32_t>(-static_cast<int32_t>(le.b.size())));
  le.u32(0).close(seq + 4).close(4);
  std::reverse(le.b.begin(), le.b.begin() + 4);
  std::reverse(le.b.begin() + 4, le.b.begin() + 8);
  CORBA::TypeCode_var const back(read_tc(le.b, QEL_CDR::BYTE_ORDER_BIG_ENDIAN));
  ASSERT_NE(back.in(), nullptr);
  CORBA::TypeCode_var const node(make_node());
  EXPECT_TRUE(back->equal(node.in()));
}

// omniORB writes -2 as the default index of a union whose cases cover
// every value; any negative index reads as none, written as -1.
TEST(TypeCode_CDR_Read, NegativeDefaultIndexMeansNone) {
  ZOT::TypeCode::Dynamic_Cases branches;
  branches.emplace_back(new ZOT::TypeCode::Dynamic_Case_T<CORBA::Long>(
      1, "one", CORBA::TypeCode::_duplicate(CORBA::_tc_double)));
  CORBA::TypeCode_var const u(new ZOT::TypeCode::Dynamic_Union(
      "IDL:U:1.0", "U", CORBA::TypeCode::_duplicate(CORBA::_tc_long),
      std::move(branches), 1, -1));
  const Bytes written = write_tc(u.in());
  std::vector<size_t> minus_one;
  for (size_t at = 0; at + 4 <= written.size(); at += 4)
    if (u32_at(written, at) == 0xffffffffU)
      minus_one.push_back(at);
  ASSERT_EQ(minus_one.size(), 1U);
  for (int32_t index : {-2, INT32_MIN}) {
    SCOPED_TRACE(index);
    Bytes b = written;
    std::memcpy(b.data() + minus_one[0], &index, 4);
    CORBA::TypeCode_var const back(read_tc(b));
    ASSERT_NE(back.in(), nullptr);
    EXPECT_EQ(back->default_index(), -1);
    EXPECT_TRUE(back->equal(u.in()));
    EXPECT_EQ(write_tc(back.in()), written);
  }
}

// Each level of the chain doubles the size written out in full: six
// levels are read, written out in full and read back equal; forty are
// refused (above) without being expanded.
TEST(TypeCode_CDR_Read, ChainOfIndirectionsWithinBoundsIsRead) {
  const Bytes chain = doubling_chain(6);
  CORBA::TypeCode_var const tc(read_tc(chain));
  ASSERT_NE(tc.in(), nullptr);
  const Bytes full = write_tc(tc.in());
  EXPECT_GT(full.size(), 8 * chain.size());
  CORBA::TypeCode_var const back(read_tc(full));
  ASSERT_NE(back.in(), nullptr);
  EXPECT_TRUE(back->equal(tc.in()));
}

// An indirection reaches only the TypeCode it is part of, not one read
// before it from the same stream (as the previous Any of a sequence).
TEST(TypeCode_CDR_Read, IndirectionOutsideItsTypeCodeIsRefused) {
  CORBA::TypeCode_var const e(make_enum("IDL:E:1.0", "E", {"A", "B"}));
  LE first;
  first.b = write_tc(e.in());
  const size_t second = first.at4();
  LE le = struct_head(1);
  le.str("b").u32(0xffffffffU);
  le.u32(static_cast<uint32_t>(-static_cast<int32_t>(second + le.b.size())));
  le.close(4);
  Bytes b = first.b;
  b.insert(b.end(), le.b.begin(), le.b.end());
  Broker_Input in(b, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::TypeCode_ptr raw = nullptr;
  ASSERT_TRUE(in.cdr() >> raw);
  CORBA::TypeCode_var const enum_read(raw);
  raw = nullptr;
  EXPECT_FALSE(in.cdr() >> raw);
  EXPECT_EQ(raw, nullptr);
}

TEST(TypeCode_CDR_Read, MalformedInputIsRefused) {
  for (const Bad_Case &c : bad_cases()) {
    CORBA::TypeCode_var const tc(read_tc(c.bytes));
    EXPECT_EQ(tc.in(), nullptr) << c.what;
  }
}

TEST(TypeCode_CDR_Read, EveryTruncationIsRefused) {
  CORBA::TypeCode_var const node(make_node());
  CORBA::TypeCode_var const e(make_enum("IDL:E:1.0", "E", {"A", "B"}));
  CORBA::TypeCode_var const v(
      make_value("IDL:V:1.0", "V", 0, node.in(), {{"e", e.in(), 1}}));
  for (CORBA::TypeCode_ptr tc : {node.in(), v.in()}) {
    const Bytes b = write_tc(tc);
    for (size_t n = 0; n < b.size(); ++n) {
      CORBA::TypeCode_var const back(read_tc(Bytes(b.begin(), b.begin() + n)));
      EXPECT_EQ(back.in(), nullptr) << n;
    }
  }
}

} // namespace
