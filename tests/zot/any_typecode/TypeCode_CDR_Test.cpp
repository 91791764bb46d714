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
#include "support/TypeCode_Bytes.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

using qel_test::Broker_Input;
using qel_test::Bytes;
using qel_test::doubling_chain;
using qel_test::LE;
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

// The struct an indirection refers to is one TypeCode that holds itself.
// Written outermost, the struct's reference to itself is written out once
// more and refers to that copy: the outer struct holds the recursive one.
TEST(TypeCode_CDR_Read, RecursiveStructIsOneSelfReferentialTypeCode) {
  CORBA::TypeCode_var const node(make_node());
  CORBA::TypeCode_var const alias(make_alias("IDL:A:1.0", "ABCDE", node.in()));
  for (CORBA::TypeCode_ptr written : {node.in(), alias.in()}) {
    const Bytes b = write_tc(written);
    CORBA::TypeCode_var const one(read_tc(b));
    CORBA::TypeCode_var const two(read_tc(b));
    ASSERT_NE(one.in(), nullptr);
    ASSERT_NE(two.in(), nullptr);
    CORBA::TypeCode_var s1(ZOT::unaliased_typecode(one.in()));
    if (written == node.in()) {
      CORBA::TypeCode_var const kids(s1->member_type(0));
      s1 = kids->content_type();
    }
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
  return le.str("b").indirection_to(target).close(4).b;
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
  {
    // alias A0 { alias A1 { ... sequence<struct S { A0 m; }> } }, each
    // alias named with 6 KiB: reading A0 again for the indirection to it
    // adds every alias's name once more to what is written out.
    LE le;
    std::vector<size_t> lengths;
    const std::string name(6 * 1024, 'n');
    for (int i = 0; i < 200; ++i) {
      le.at4();
      le.u32(21);
      lengths.push_back(le.b.size());
      le.u32(0).octet(1).str("IDL:A:1.0").str(name.c_str());
    }
    le.at4();
    le.u32(19);
    const size_t seq = le.b.size();
    le.u32(0).octet(1);
    le.at4();
    le.u32(15);
    const size_t s = le.b.size();
    le.u32(0).octet(1).str("IDL:S:1.0").str("S").u32(1).str("m");
    le.indirection_to(0).close(s).u32(0).close(seq);
    for (auto l = lengths.rbegin(); l != lengths.rend(); ++l)
      le.close(*l);
    cases.push_back({"read again above 1 MiB", le.b});
  }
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

// Each level of the chain doubles the size written out in full; our
// writer writes a TypeCode met again as an indirection to the first (a
// sequence again, its element as one), so forty levels are read, written
// in no more than twice the octets they came in, and read back equal.
TEST(TypeCode_CDR_Read, SharedTypeCodesAreReadAndWrittenOnce) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty leaves" : "sequences");
    const Bytes chain = doubling_chain(40, empty);
    CORBA::TypeCode_var const tc(read_tc(chain));
    ASSERT_NE(tc.in(), nullptr);
    const Bytes written = write_tc(tc.in());
    EXPECT_LE(written.size(), 2 * chain.size());
    CORBA::TypeCode_var const back(read_tc(written));
    ASSERT_NE(back.in(), nullptr);
    EXPECT_TRUE(back->equal(tc.in()));
    EXPECT_TRUE(tc->equivalent(back.in()));
    EXPECT_EQ(write_tc(back.in()), written);
  }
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

// --- repository ids: only indirections link two TypeCodes of a read

CORBA::TypeCode_ptr union_of(const char *id, const char *name,
                             CORBA::TypeCode_ptr branch) {
  ZOT::TypeCode::Dynamic_Cases cases;
  if (branch != nullptr)
    cases.emplace_back(new ZOT::TypeCode::Dynamic_Case_T<CORBA::Long>(
        1, "a", CORBA::TypeCode::_duplicate(branch)));
  const CORBA::ULong count = static_cast<CORBA::ULong>(cases.size());
  return new ZOT::TypeCode::Dynamic_Union(
      id, name, CORBA::TypeCode::_duplicate(CORBA::_tc_long), std::move(cases),
      count, -1);
}

// A struct, union or value nested in one of the same repository id, empty
// (a TypeCode from no interface repository) or not, is a type of its own.
TEST(TypeCode_CDR_Read, RepositoryIdsNeverLinkTwoTypeCodes) {
  struct Case {
    const char *what;
    CORBA::TypeCode_var inner;
    CORBA::TypeCode_var outer;
  };
  std::vector<Case> cases;
  const auto add = [&](const char *what, CORBA::TypeCode_ptr inner,
                       auto make_outer) {
    CORBA::TypeCode_var owned(inner);
    CORBA::TypeCode_var const seq(make_sequence(owned.in()));
    CORBA::TypeCode_ptr const outer = make_outer(seq.in());
    cases.push_back({what, owned, outer});
  };
  add("struct \"\" Outer { sequence<struct \"\" Inner> s; }",
      make_struct("", "Inner", {{"a", CORBA::_tc_long}}),
      [](CORBA::TypeCode_ptr s) {
        return make_struct("", "Outer", {{"s", s}});
      });
  add("two structs IDL:S:1.0",
      make_struct("IDL:S:1.0", "S", {{"t", CORBA::_tc_string}}),
      [](CORBA::TypeCode_ptr s) {
        return make_struct("IDL:S:1.0", "S", {{"s", s}});
      });
  add("exception IDL:S:1.0 holding a union IDL:S:1.0",
      union_of("IDL:S:1.0", "U", nullptr), [](CORBA::TypeCode_ptr s) {
        return make_struct("IDL:S:1.0", "S", {{"m", s}}, CORBA::tk_except);
      });
  add("two unions \"\"", union_of("", "V", CORBA::_tc_short),
      [](CORBA::TypeCode_ptr s) { return union_of("", "U", s); });
  add("two values \"\"",
      make_value("", "W", 0, nullptr, {{"x", CORBA::_tc_long, 1}}),
      [](CORBA::TypeCode_ptr s) {
        return make_value("", "V", 0, nullptr, {{"s", s, 1}});
      });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int order :
         {QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN, QEL_CDR::BYTE_ORDER_BIG_ENDIAN}) {
      const Bytes b = write_tc(c.outer.in(), order);
      CORBA::TypeCode_var const back(read_tc(b, order));
      ASSERT_NE(back.in(), nullptr);
      EXPECT_TRUE(back->equal(c.outer.in()));
      CORBA::TypeCode_var const seq(back->member_type(0));
      CORBA::TypeCode_var const inner(seq->content_type());
      EXPECT_TRUE(inner->equal(c.inner.in()));
      EXPECT_STREQ(inner->name(), c.inner->name());
      EXPECT_EQ(write_tc(back.in(), order), b);
    }
  }
}

// struct "" A { sequence<struct "" B { sequence<A> up; long b; }> down; }:
// the references go where the indirections point, though the ids are
// alike.
TEST(TypeCode_CDR_Read, RecursionFollowsTheIndirectionNotTheId) {
  auto *const a = new ZOT::TypeCode::Recursive_Struct(CORBA::tk_struct, "");
  CORBA::TypeCode_var const owned_a(a);
  CORBA::TypeCode_var const up(make_sequence(a));
  CORBA::TypeCode_var const b(
      make_struct("", "B", {{"up", up.in()}, {"b", CORBA::_tc_long}}));
  CORBA::TypeCode_var const down(make_sequence(b.in()));
  a->set_members("A", fields({{"down", down.in()}}), 1U);
  for (int order :
       {QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN, QEL_CDR::BYTE_ORDER_BIG_ENDIAN}) {
    const Bytes bytes = write_tc(a, order);
    CORBA::TypeCode_var const back(read_tc(bytes, order));
    ASSERT_NE(back.in(), nullptr);
    EXPECT_TRUE(back->equal(a));
    CORBA::TypeCode_var const back_down(back->member_type(0));
    CORBA::TypeCode_var const back_b(back_down->content_type());
    EXPECT_STREQ(back_b->name(), "B");
    ASSERT_EQ(back_b->member_count(), 2U);
    CORBA::TypeCode_var const back_up(back_b->member_type(0));
    CORBA::TypeCode_var const back_a(back_up->content_type());
    EXPECT_STREQ(back_a->name(), "A");
    EXPECT_TRUE(back_a->equal(a));
    // A, outermost, is written once more inside B, where the cycle closes.
    CORBA::TypeCode_var const again_down(back_a->member_type(0));
    CORBA::TypeCode_var const again_b(again_down->content_type());
    EXPECT_EQ(again_b.in(), back_b.in());
  }
}

// A struct met again is written as an indirection to where it was written
// first: struct Edge { Side from; Side to; } writes the enum once.
TEST(TypeCode_CDR_Write, ATypeCodeMetAgainIsAnIndirectionToTheFirst) {
  CORBA::TypeCode_var const side(
      make_enum("IDL:Side:1.0", "Side", {"left", "right"}));
  CORBA::TypeCode_var const edge(make_struct(
      "IDL:Edge:1.0", "Edge", {{"from", side.in()}, {"to", side.in()}}));
  const Bytes b = write_tc(edge.in());
  const Bytes side_alone = write_tc(side.in());
  // kind, length, octet, id "IDL:Edge:1.0", name "Edge", count, "from".
  const size_t from = 4 + 4 + 4 + 4 + 16 + 4 + 8 + 4 + 4 + 8;
  ASSERT_GE(b.size(), from + side_alone.size() + 16);
  EXPECT_EQ(Bytes(b.begin() + from, b.begin() + from + side_alone.size()),
            side_alone);
  // "to", then the indirection, the last 8 octets.
  ASSERT_LT(b.size(), from + 2 * side_alone.size());
  const size_t field = b.size() - 4;
  EXPECT_EQ(u32_at(b, field - 4), 0xffffffffU);
  EXPECT_EQ(static_cast<int32_t>(u32_at(b, field)),
            static_cast<int32_t>(from) - static_cast<int32_t>(field));
}

// A struct that counts the comparisons of its members.
class Counted_Struct : public ZOT::TypeCode::Dynamic_Struct {
public:
  using Base = ZOT::TypeCode::Dynamic_Struct;
  using Base::Base;
  static inline unsigned long compared = 0;

protected:
  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override {
    ++compared;
    return Base::equal_i(tc);
  }
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr tc) const override {
    ++compared;
    return Base::equivalent_i(tc);
  }
};

// struct P<i> { P<i-1> a; P<i-1> b; }, P0 { long x; }, ids empty so that
// equivalent() walks the members too.
CORBA::TypeCode_ptr counted_chain(int levels) {
  CORBA::TypeCode_var p(new Counted_Struct(
      CORBA::tk_struct, "", "P", fields({{"x", CORBA::_tc_long}}), 1U));
  for (int i = 1; i <= levels; ++i)
    p = new Counted_Struct(CORBA::tk_struct, "", "P",
                           fields({{"a", p.in()}, {"b", p.in()}}), 2U);
  return p._retn();
}

// Two such chains built apart stand for 2^24 structs each written out in
// full: comparing them, and writing one, takes each shared struct once.
TEST(TypeCode_Compare_Shared, EachPairOfSharedTypeCodesIsComparedOnce) {
  constexpr int levels = 24;
  CORBA::TypeCode_var const one(counted_chain(levels));
  CORBA::TypeCode_var const two(counted_chain(levels));
  Counted_Struct::compared = 0;
  EXPECT_TRUE(one->equal(two.in()));
  EXPECT_LE(Counted_Struct::compared, levels + 1U);
  Counted_Struct::compared = 0;
  EXPECT_TRUE(one->equivalent(two.in()));
  EXPECT_LE(Counted_Struct::compared, levels + 1U);
  CORBA::TypeCode_var const three(counted_chain(levels - 1));
  EXPECT_FALSE(one->equal(three.in()));
  EXPECT_LT(write_tc(one.in()).size(), 64U * levels);
}

} // namespace
