// Anys on the wire: a value read in one byte order, kept as bytes and
// written in the other must equal the value written directly; what cannot
// be read fails cleanly.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Dynamic_TypeCodes.h"
#include "support/Broker_CDR.h"
#include "support/Log_Capture.h"
#include "support/TypeCode_Bytes.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Marshal.h"
#include "zot/any_typecode/TypeCode_Constants.h"
#include "zot/any_typecode/Unknown_IDL_Type.h"

namespace {

using qel_test::Broker_Input;
using qel_test::Bytes;
using namespace zot_test;

// Written right after a value and read back after it. Extraction that takes one octet too few or
// too many, or gets the padding wrong, leaves the stream elsewhere and this word comes back
// changed.
constexpr CORBA::ULong sentinel = 0xcafebabeU;

// A type paired with the writer of one value of it. The two must agree, since nothing checks the
// octets against the type until they are read. The writer emits the value alone; the caller
// inserts the TypeCode first.
struct Value_Case {
  const char *what;
  CORBA::TypeCode_var type;
  // Called with streams of both byte orders, so it must insert numbers through the typed
  // operators. Raw octet arrays are fit only for data that has no byte order.
  std::function<bool(ZOT_OutputCDR &)> write;
};

// An object reference is a type id, a profile count, then a tag, a length and that many octets per
// profile. The first body is 5 octets long, so 3 octets of padding come before the second
// profile's tag; a reader that forgets to realign there takes the wrong tag and length.
bool write_ior(ZOT_OutputCDR &o) {
  const CORBA::Octet body0[] = {1, 2, 3, 4, 5};
  const CORBA::Octet body1[] = {9, 8, 7};
  return (o << "IDL:X:1.0") && (o << CORBA::ULong{2}) &&
         (o << CORBA::ULong{0}) && (o << CORBA::ULong{5}) &&
         o.write_octet_array(body0, 5) && (o << CORBA::ULong{1}) &&
         (o << CORBA::ULong{3}) && o.write_octet_array(body1, 3);
}

// Builds the table afresh on every call. Other tests take entries 0 (the sequence) and 1 (the
// struct with a double) by position, so new cases belong after those two.
std::vector<Value_Case> value_cases() {
  std::vector<Value_Case> cases;
  cases.push_back({"sequence of 3 longs", make_sequence(CORBA::_tc_long),
                   [](ZOT_OutputCDR &o) {
                     return (o << CORBA::ULong{3}) && (o << CORBA::Long{1}) &&
                            (o << CORBA::Long{-2}) &&
                            (o << CORBA::Long{0x01020304});
                   }});
  // The octet leaves the stream off the double's 8-octet boundary, so the padding between the
  // members depends on where the value starts. That makes this case sensitive to a lost starting
  // position.
  cases.push_back(
      {"struct of an octet and a double",
       make_struct("IDL:OD:1.0", "OD",
                   {{"o", CORBA::_tc_octet}, {"d", CORBA::_tc_double}}),
       [](ZOT_OutputCDR &o) {
         return o.write_octet(7) && (o << CORBA::Double{2.5});
       }});
  {
    // The last two arguments of the union are its branch count and default index; -1 means no
    // default. Discriminator 5 differs from the single label 1, so the value is the discriminator
    // alone and no member may be read after it.
    ZOT::TypeCode::Dynamic_Cases branches;
    branches.emplace_back(new ZOT::TypeCode::Dynamic_Case_T<CORBA::Long>(
        1, "one", CORBA::TypeCode::_duplicate(CORBA::_tc_double)));
    cases.push_back(
        {"union without match or default",
         new ZOT::TypeCode::Dynamic_Union(
             "IDL:U:1.0", "U", CORBA::TypeCode::_duplicate(CORBA::_tc_long),
             std::move(branches), 1, -1),
         [](ZOT_OutputCDR &o) { return o << CORBA::Long{5}; }});
  }
  {
    CORBA::TypeCode_var const e(make_enum("IDL:E:1.0", "E", {"A", "B"}));
    ZOT::TypeCode::Dynamic_Cases branches;
    // The branch and the union are each handed their own duplicated reference to the enum, while
    // the local e releases its own at the end of the block. Without the duplicates the reference
    // count would fall short.
    branches.emplace_back(new ZOT::TypeCode::Dynamic_Case_Enum(
        CORBA::TypeCode::_duplicate(e.in()), 1, "b",
        CORBA::TypeCode::_duplicate(CORBA::_tc_double)));
    cases.push_back(
        {"union on an enum, matching",
         new ZOT::TypeCode::Dynamic_Union("IDL:EU:1.0", "EU",
                                          CORBA::TypeCode::_duplicate(e.in()),
                                          std::move(branches), 1, -1),
         [](ZOT_OutputCDR &o) {
           // An enum travels as an unsigned long holding the ordinal. Here 1 equals the branch's
           // label, so the double follows.
           return (o << CORBA::ULong{1}) && (o << CORBA::Double{3});
         }});
  }
  {
    ZOT::TypeCode::Dynamic_Cases branches;
    // The low 32 bits of 2^40 are all zero, so a label or discriminator cut down to 32 bits would
    // turn into 0 and select the wrong branch.
    branches.emplace_back(new ZOT::TypeCode::Dynamic_Case_T<CORBA::ULongLong>(
        1ULL << 40, "big", CORBA::TypeCode::_duplicate(CORBA::_tc_short)));
    // Default index 1 makes this branch the default, and its label 0 is just a placeholder.
    // Discriminator 7 equals no real label, so the string is the member that follows.
    branches.emplace_back(new ZOT::TypeCode::Dynamic_Case_T<CORBA::ULongLong>(
        0, "other", CORBA::TypeCode::_duplicate(CORBA::_tc_string)));
    cases.push_back({"union on an unsigned long long, default taken",
                     new ZOT::TypeCode::Dynamic_Union(
                         "IDL:LU:1.0", "LU",
                         CORBA::TypeCode::_duplicate(CORBA::_tc_ulonglong),
                         std::move(branches), 2, 1),
                     [](ZOT_OutputCDR &o) {
                       return (o << CORBA::ULongLong{7}) && (o << "dflt");
                     }});
    ZOT::TypeCode::Dynamic_Cases matching;
    matching.emplace_back(new ZOT::TypeCode::Dynamic_Case_T<CORBA::ULongLong>(
        1ULL << 40, "big", CORBA::TypeCode::_duplicate(CORBA::_tc_short)));
    cases.push_back({"union on an unsigned long long, matching",
                     new ZOT::TypeCode::Dynamic_Union(
                         "IDL:LM:1.0", "LM",
                         CORBA::TypeCode::_duplicate(CORBA::_tc_ulonglong),
                         std::move(matching), 1, -1),
                     [](ZOT_OutputCDR &o) {
                       return (o << CORBA::ULongLong{1ULL << 40}) &&
                              (o << CORBA::Short{-3});
                     }});
  }
  cases.push_back({"string", CORBA::TypeCode::_duplicate(CORBA::_tc_string),
                   [](ZOT_OutputCDR &o) { return o << "hello"; }});
  // The value of an Any is itself a TypeCode followed by a value of that type, so reading it must
  // interpret the inner TypeCode before it knows how far to go.
  cases.push_back({"nested Any", CORBA::TypeCode::_duplicate(CORBA::_tc_any),
                   [](ZOT_OutputCDR &o) {
                     return (o << CORBA::_tc_long) && (o << CORBA::Long{42});
                   }});
  cases.push_back({"IOR with two profiles",
                   CORBA::TypeCode::_duplicate(CORBA::_tc_Object), write_ior});
  CORBA::TypeCode_var const alias(
      make_alias("IDL:L:1.0", "L", CORBA::_tc_long));
  // An array has no count on the wire, unlike a sequence: the 2 comes from the TypeCode and the
  // data is two longs. The alias must be resolved to find the size and byte order of an element.
  cases.push_back({"array of alias of long (per element)",
                   make_sequence(alias.in(), 2, CORBA::tk_array),
                   [](ZOT_OutputCDR &o) {
                     return (o << CORBA::Long{1}) && (o << CORBA::Long{2});
                   }});
  // The count is swapped between byte orders but the booleans are one octet each and must be
  // carried over as they are.
  cases.push_back({"sequence of booleans", make_sequence(CORBA::_tc_boolean),
                   [](ZOT_OutputCDR &o) {
                     return (o << CORBA::ULong{2}) && o.write_octet(1) &&
                            o.write_octet(0);
                   }});
  {
    // State is written base first: the short -5 belongs to B, then V's own members follow. Tag
    // 0x7fffff02 announces one repository id. The nested value's 0x7fffff00 announces none, so its
    // type is taken from the member, and the final 0 is a null value with no state.
    CORBA::TypeCode_var const inner(make_value(
        "IDL:In:1.0", "In", 0, CORBA::_tc_null, {{"x", CORBA::_tc_long, 1}}));
    CORBA::TypeCode_var const base(make_value(
        "IDL:B:1.0", "B", 0, CORBA::_tc_null, {{"b", CORBA::_tc_short, 1}}));
    cases.push_back({"value with a base, a nested value and a null one",
                     make_value("IDL:V:1.0", "V", 0, base.in(),
                                {{"s", CORBA::_tc_string, 1},
                                 {"d", CORBA::_tc_double, 0},
                                 {"one", inner.in(), 1},
                                 {"none", inner.in(), 1}}),
                     [](ZOT_OutputCDR &o) {
                       return (o << CORBA::ULong{0x7fffff02}) &&
                              (o << "IDL:V:1.0") && (o << CORBA::Short{-5}) &&
                              (o << "state") && (o << CORBA::Double{1.5}) &&
                              (o << CORBA::ULong{0x7fffff00}) &&
                              (o << CORBA::Long{9}) && (o << CORBA::ULong{0});
                     }});
  }
  cases.push_back(
      {"value box with a codebase",
       make_alias("IDL:VB:1.0", "VB", CORBA::_tc_long, CORBA::tk_value_box),
       [](ZOT_OutputCDR &o) {
         // The low bits of the tag say what follows: 3 is 1 for a codebase plus 2 for a single
         // repository id. The codebase comes first, then the id, then the boxed long.
         return (o << CORBA::ULong{0x7fffff03}) && (o << "http://h/cb") &&
                (o << "IDL:VB:1.0") && (o << CORBA::Long{7});
       }});
  cases.push_back(
      {"event with a list of ids",
       make_value("IDL:Ev:1.0", "Ev", 0, CORBA::_tc_null,
                  {{"n", CORBA::_tc_ulonglong, 1}}, CORBA::tk_event),
       [](ZOT_OutputCDR &o) {
         // With 6 in the low bits a count precedes the ids. Both strings must be stepped over
         // before the stream is realigned to 8 for the unsigned long long.
         return (o << CORBA::ULong{0x7fffff06}) && (o << CORBA::ULong{2}) &&
                (o << "IDL:Ev:1.0") && (o << "IDL:Ev0:1.0") &&
                (o << CORBA::ULongLong{1ULL << 50});
       }});
  cases.push_back({"null value",
                   make_value("IDL:N:1.0", "N", 0, CORBA::_tc_null,
                              {{"x", CORBA::_tc_long, 1}}),
                   [](ZOT_OutputCDR &o) { return o << CORBA::ULong{0}; }});
  return cases;
}

// Gives the reference octets: TypeCode and value inserted without any Any between them. The stream
// starts at offset 0, as do the ones the callers compare with, so padding matches as well. It
// returns a value, so it uses EXPECT; the ASSERT macros work only in functions returning void.
Bytes direct(const Value_Case &c, int order) {
  ZOT_OutputCDR out(static_cast<size_t>(0), order);
  EXPECT_TRUE(out << c.type.in());
  EXPECT_TRUE(c.write(out));
  return qel_test::written(out);
}

// Runs each case in both directions. The held octets stay in the order they were read in, so
// writing must walk them by TypeCode and swap each number at its own width; a plain block copy
// would not match the direct form.
TEST(Any_CDR, ValueReadInOneOrderIsWrittenInTheOther) {
  for (const Value_Case &c : value_cases()) {
    for (int from :
         {QEL_CDR::BYTE_ORDER_BIG_ENDIAN, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN}) {
      const int to = from == QEL_CDR::BYTE_ORDER_BIG_ENDIAN
                         ? QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN
                         : QEL_CDR::BYTE_ORDER_BIG_ENDIAN;
      ZOT_OutputCDR src(static_cast<size_t>(0), from);
      ASSERT_TRUE(src << c.type.in());
      ASSERT_TRUE(c.write(src));
      // The word lands at the next 4-octet boundary after the value, so reading it back also shows
      // that the stream's alignment survived the extraction.
      ASSERT_TRUE(src << sentinel);
      Broker_Input in(qel_test::written(src), from);
      CORBA::Any any;
      ASSERT_TRUE(in.cdr() >> any) << c.what;
      CORBA::ULong after = 0;
      ASSERT_TRUE(in.cdr() >> after) << c.what;
      EXPECT_EQ(after, sentinel) << c.what;
      ZOT_OutputCDR out(static_cast<size_t>(0), to);
      ASSERT_TRUE(out << any) << c.what;
      // Compares everything, including the TypeCode and the padding octets, rather than just the
      // decoded numbers.
      EXPECT_EQ(qel_test::written(out), direct(c, to)) << c.what;
    }
  }
}

TEST(Any_CDR, CapturedValueKeepsItsPhase) {
  // The double inside the struct must be found 8-aligned relative to the
  // value's start however the source buffer lies in memory.
  const Value_Case c = std::move(value_cases()[1]);
  const Bytes b = direct(c, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  // Shifts 0 to 7 cover every possible remainder of the buffer's address modulo 8. The 16 spare
  // octets in storage leave room for the largest shift.
  for (size_t shift = 0; shift < 8; ++shift) {
    std::vector<char> storage(b.size() + 16);
    char *const at = storage.data() + shift;
    std::memcpy(at, b.data(), b.size());
    // The stream is constructed over the shifted address itself, so the test controls where the
    // first octet lies.
    ZOT_InputCDR in(at, b.size(), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    CORBA::Any any;
    ASSERT_TRUE(in >> any) << shift;
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    ASSERT_TRUE(out << any);
    EXPECT_EQ(qel_test::written(out), b) << shift;
  }
}

// A value read from data joined from pieces aligned each on its own (the
// Fragments of a GIOP 1.1 message): the held copy keeps where the piece
// inside it starts, so the double after a string running across it is
// found where its piece put it.
TEST(Any_CDR, HeldValueAcrossPiecesKeepsTheirAlignment) {
  CORBA::TypeCode_var const tc(
      make_struct("IDL:SD:1.0", "SD",
                  {{"s", CORBA::_tc_string}, {"d", CORBA::_tc_double}}));
  const int le = QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN;
  ZOT_OutputCDR expected(static_cast<size_t>(0), le);
  ASSERT_TRUE(expected << tc.in());
  // A snapshot taken while expected holds just the TypeCode. From here the two diverge: expected
  // goes on with ordinary alignment, wire gets its value by hand.
  Bytes wire = qel_test::written(expected);
  ASSERT_TRUE(expected << "abcdef" && expected << CORBA::Double{2.5});
  // The same value with a piece starting at the string's 'c', counting 12
  // there: the double is 8-aligned from that count.
  while (wire.size() % 4 != 0)
    wire.push_back(0);
  // Length 7 counts the NUL, so this is 11 octets in all. The last 5 of them, from 'c' to the NUL,
  // become the start of the new piece.
  const Bytes text = {7, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 0};
  wire.insert(wire.end(), text.begin(), text.end());
  const size_t piece = wire.size() - 5;
  // The NUL ends at count 12 + 5 = 17, so 7 filler octets bring the count to 24. Counted from the
  // start of the stream, the string begins at a multiple of 4 and the double would come after 1 or
  // 5 octets of padding. A reader using that count would therefore take filler as part of the
  // double.
  while ((wire.size() - piece + 12) % 8 != 0)
    wire.push_back(0xEE);
  const double d = 2.5;
  const unsigned char *const octets =
      reinterpret_cast<const unsigned char *>(&d);
  wire.insert(wire.end(), octets, octets + 8); // the host is little-endian
  ZOT_InputCDR in(reinterpret_cast<const char *>(wire.data()), wire.size(), le);
  // Must come before the extraction, since the stream needs to know of the new count before it
  // reads past that point.
  ASSERT_EQ(0, in.restart_alignment({piece}, 12));
  CORBA::Any any;
  ASSERT_TRUE(in >> any);
  // Nothing may be left over: a double found too early would leave some of its octets unread.
  EXPECT_EQ(0u, in.length());
  ZOT_OutputCDR out(static_cast<size_t>(0), le);
  ASSERT_TRUE(out << any);
  // The copy is written with ordinary alignment again. The filler and the odd gap belong to the
  // source message and must not reach the output.
  EXPECT_EQ(qel_test::written(expected), qel_test::written(out));
}

// Writing shares the held bytes with a copy of the held stream: two
// threads writing one Any must not race on the buffer's count.
TEST(Any_CDR, TwoThreadsWriteOneHeldValue) {
  const Value_Case c = std::move(value_cases()[0]);
  const Bytes b = direct(c, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  Broker_Input in(b, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any any;
  ASSERT_TRUE(in.cdr() >> any);
  // The Any must still hold its value as undecoded octets. If it held something else, the writes
  // below would not share a buffer and would say nothing about the count.
  auto *const held = dynamic_cast<ZOT::Unknown_IDL_Type *>(any.impl());
  ASSERT_NE(held, nullptr);
  // The data block changes its reference count under its locking strategy. With none, the copies
  // made by the two threads would update the count unguarded.
  EXPECT_NE(held->_zot_get_cdr().start()->locking_strategy(), nullptr);
  std::vector<int> same(2, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      // Each thread has its own output stream and its own element of same, so the Any is the one
      // thing they share. Results are counted here and compared after both threads are joined.
      for (int i = 0; i < 500; ++i) {
        ZOT_OutputCDR out(static_cast<size_t>(0),
                          QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
        same[t] += (out << any) && qel_test::written(out) == b;
      }
    });
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(same, (std::vector<int>{500, 500}));
}

TEST(Any_CDR, EmptyAnyIsTheNullKindAlone) {
  CORBA::Any empty;
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(out << empty);
  // The null kind is the number 0 in an unsigned long, and no value octets follow it.
  EXPECT_EQ(qel_test::written(out), (Bytes{0, 0, 0, 0}));
  Broker_Input in(qel_test::written(out), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any back;
  ASSERT_TRUE(in.cdr() >> back);
  CORBA::TypeCode_var const tc(back.type());
  // Compares pointers, not equality of types: reading the null kind must yield the shared constant
  // itself.
  EXPECT_EQ(tc.in(), CORBA::_tc_null);
}

// Every item is 4 octets, so no padding arises and word i sits at octet 4 * i. A string's
// characters can be given as a word too, as with 0x41414141 for four 'A's.
Bytes le(std::initializer_list<CORBA::ULong> words) {
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  for (CORBA::ULong w : words)
    EXPECT_TRUE(out << w);
  return qel_test::written(out);
}

TEST(Any_CDR, UnreadableValuesFail) {
  std::vector<std::pair<const char *, Bytes>> cases;
  for (const Value_Case &c : value_cases()) {
    const Bytes b = direct(c, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    // The TypeCode alone, then every shorter value.
    ZOT_OutputCDR tc_only(static_cast<size_t>(0),
                          QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    ASSERT_TRUE(tc_only << c.type.in());
    // Starts with no value octets at all and ends one octet short, so cuts inside counts, padding,
    // strings and numbers are all covered. The TypeCode stays whole, which puts the failure in the
    // value.
    for (size_t n = tc_only.total_length(); n < b.size(); ++n)
      cases.emplace_back(c.what, Bytes(b.begin(), b.begin() + n));
  }
  // Sequences of 0xFFFFFFFF longs, and of 0xFFFFFFFF strings.
  {
    // No element follows the count, so the reader must find that it exceeds what is left in the
    // stream.
    CORBA::TypeCode_var const s(make_sequence(CORBA::_tc_long));
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    ASSERT_TRUE((out << s.in()) && (out << CORBA::ULong{0xffffffffU}));
    cases.emplace_back("huge long sequence", qel_test::written(out));
  }
  {
    // Strings differ in length, so their total size cannot be had by multiplying the count; this
    // takes a different check from the longs above.
    CORBA::TypeCode_var const s(make_sequence(CORBA::_tc_string));
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    ASSERT_TRUE((out << s.in()) && (out << CORBA::ULong{0xffffffffU}));
    cases.emplace_back("huge string sequence", qel_test::written(out));
  }
  // A string TypeCode with bound 0 (unbounded), then length 4 and four letters. The length
  // includes the NUL, so the fourth octet should have been zero and the string is refused although
  // all its octets are present.
  cases.emplace_back("string without its NUL",
                     le({CORBA::tk_string, 0, 4, 0x41414141}));
  cases.emplace_back("IOR with 0xFFFFFFFF profiles",
                     le({CORBA::tk_objref, 0, 0, 0, 0, 0, 0xffffffffU}));
  {
    // 100000 nested Anys, 4 bytes each.
    std::vector<CORBA::ULong> words(100000, CORBA::tk_any);
    // Each word is the TypeCode of an Any whose value is the next Any, so every 4 octets go one
    // level deeper. Reading must give up with an error before the recursion exhausts the stack.
    words.insert(words.begin(), CORBA::tk_any);
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    for (CORBA::ULong w : words)
      ASSERT_TRUE(out << w);
    cases.emplace_back("deeply nested Anys", qel_test::written(out));
  }
  for (const auto &c : cases) {
    Broker_Input in(c.second, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    CORBA::Any any;
    EXPECT_FALSE(in.cdr() >> any) << c.first << " " << c.second.size();
  }
}

TEST(Any_CDR, TypeCodeValueOfUnknownKindIsBadTypeCode) {
  Broker_Input in(le({40}), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  // The traversal is called directly because it reports an unknown kind by throwing, while the
  // extraction operator used in the other tests reports failure as false.
  EXPECT_THROW(ZOT_Marshal_Object::perform_skip(CORBA::_tc_TypeCode, &in.cdr()),
               CORBA::BAD_TYPECODE);
}

// A value of type Chunked { long a; long b; Inner c; } where Inner is
// { long x; }: its state read as bytes, the stream's words given here.
CORBA::TypeCode_ptr chunked_type() {
  CORBA::TypeCode_var const inner(make_value(
      "IDL:In:1.0", "In", 0, CORBA::_tc_null, {{"x", CORBA::_tc_long, 1}}));
  // The caller owns the returned reference and must release it, which the tests do by placing it
  // in a TypeCode_var.
  return make_value("IDL:C:1.0", "C", 0, CORBA::_tc_null,
                    {{"a", CORBA::_tc_long, 1},
                     {"b", CORBA::_tc_long, 1},
                     {"c", inner.in(), 1}});
}

// Does the work of direct for a type and writer that are not in the table, in little-endian order
// alone. The TypeCode is borrowed for the call and not released.
Bytes value_bytes(CORBA::TypeCode_ptr tc,
                  const std::function<bool(ZOT_OutputCDR &)> &write) {
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  EXPECT_TRUE(out << tc);
  EXPECT_TRUE(write(out));
  return qel_test::written(out);
}

// Takes signed longs because end tags and indirections are negative, while value tags such as
// 0x7fffff08 still fit. Stops at the first failed insertion.
bool words(ZOT_OutputCDR &o, std::initializer_list<CORBA::Long> w) {
  for (CORBA::Long x : w)
    if (!(o << x))
      return false;
  return true;
}

// Chunked states are stepped over to their closing end tag, whatever the
// chunks hold; copying one is refused rather than written wrong.
TEST(Any_CDR, ChunkedValuesAreSkippedToTheirEndTag) {
  CORBA::TypeCode_var const tc(chunked_type());
  // Adding 8 to the base tag 0x7fffff00 marks the state as chunked; 0x7fffff0a adds 2 more for a
  // single repository id.
  const CORBA::Long chunked = 0x7fffff08, with_id = 0x7fffff0a;
  const std::vector<
      std::pair<const char *, std::function<bool(ZOT_OutputCDR &)>>>
      cases = {
          {"one chunk",
           [&](ZOT_OutputCDR &o) {
             // One chunk of 12 octets, then end tag -1 for nesting level 1. The three longs are
             // stepped over by the chunk's length and are not matched with the members a, b and c.
             return words(o, {chunked, 12, 1, 2, 3, -1});
           }},
          {"an id, then a nested value in its own chunk",
           [&](ZOT_OutputCDR &o) {
             // The nested value opens level 2 with its own tag and chunk. End tag -2 closes it and
             // -1 then closes the outer value.
             return (o << with_id) && (o << "IDL:C:1.0") &&
                    words(o, {8, 1, 2, chunked, 4, 3, -2, -1});
           }},
          {"one end tag closing both levels",
           [&](ZOT_OutputCDR &o) {
             // An end tag closes its own level and every deeper one, so -1 ends both values here.
             // A reader waiting for -2 as well would run into the sentinel.
             return words(o, {chunked, 8, 1, 2, chunked, 4, 3, -1});
           }},
          {"a nested null value between chunks, then more chunks",
           [&](ZOT_OutputCDR &o) {
             // Between chunks a word may be a chunk length, a value tag, a null or an end tag.
             // Here the chunk holding 1 is followed by the null 0, then two more chunks of 4
             // octets holding 2 and 3. Taking the 0 for an end or a length would lose the place.
             return words(o, {chunked, 4, 1, 0, 4, 2, 4, 3, -1});
           }},
          {"a nested value with an id list and a codebase",
           [&](ZOT_OutputCDR &o) {
             // The low bits 0x0f combine 8 for chunked, 6 for an id list and 1 for a codebase. So
             // the codebase string comes first, then the count 1 and its id, and after those the
             // chunk.
             return words(o, {chunked, 8, 1, 2, 0x7fffff0f}) && (o << "cb") &&
                    words(o, {1}) && (o << "IDL:In:1.0") &&
                    words(o, {4, 3, -2, -1});
           }},
      };
  for (const auto &c : cases) {
    Bytes b = value_bytes(tc.in(), c.second);
    const size_t value_end = b.size();
    ZOT_OutputCDR tail(static_cast<size_t>(0),
                       QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    // The finished octets start at offset 0 again, so their padding stays valid, and the sentinel
    // is then aligned as if it had been written straight after the value.
    ASSERT_TRUE(tail.write_octet_array(
        reinterpret_cast<const CORBA::Octet *>(b.data()), b.size()));
    ASSERT_TRUE(tail << sentinel);
    Broker_Input in(qel_test::written(tail), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    CORBA::Any any;
    ASSERT_TRUE(in.cdr() >> any) << c.first;
    CORBA::ULong after = 0;
    ASSERT_TRUE(in.cdr() >> after) << c.first;
    EXPECT_EQ(after, sentinel) << c.first;
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    // Reading needed just the extent of the value; writing it is where chunked state is turned
    // down.
    EXPECT_FALSE(out << any) << c.first;
    // Every shorter form fails.
    const size_t tc_end =
        value_bytes(tc.in(), [](ZOT_OutputCDR &) { return true; }).size();
    // The longest cut lacks the last octet of the final end tag. Even with every chunk complete, a
    // value that is not closed must not be accepted.
    for (size_t n = tc_end; n < value_end; ++n) {
      Broker_Input cut(Bytes(b.begin(), b.begin() + n),
                       QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
      CORBA::Any part;
      EXPECT_FALSE(cut.cdr() >> part) << c.first << " cut at " << n;
    }
  }
}

// An indirection back to a value or an id written before: stepped over,
// but not copied, as its offset would point elsewhere in the copy.
TEST(Any_CDR, IndirectionsAreSkippedNotCopied) {
  CORBA::TypeCode_var const inner(make_value(
      "IDL:In:1.0", "In", 0, CORBA::_tc_null, {{"x", CORBA::_tc_long, 1}}));
  CORBA::TypeCode_var const pair(
      make_value("IDL:P:1.0", "P", 0, CORBA::_tc_null,
                 {{"first", inner.in(), 1}, {"second", inner.in(), 1}}));
  const std::vector<
      std::pair<const char *, std::function<bool(ZOT_OutputCDR &)>>>
      cases = {
          {"value indirection",
           [](ZOT_OutputCDR &o) {
             // An indirection is -1 and an offset counted from the offset's own position. The
             // words start at octets 0, 4, 8, 12 and 16, so -12 at octet 16 leads back to octet 4,
             // the tag of the first member.
             return words(o, {0x7fffff00, 0x7fffff00, 5, -1, -12});
           }},
          {"repository id indirection",
           [](ZOT_OutputCDR &o) {
             return words(o, {0x7fffff00, 0x7fffff02}) && (o << "IDL:In:1.0") &&
                    words(o, {5, 0x7fffff02, -1, -24, 6});
           }},
      };
  for (const auto &c : cases) {
    Broker_Input in(value_bytes(pair.in(), c.second),
                    QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    CORBA::Any any;
    ASSERT_TRUE(in.cdr() >> any) << c.first;
    // The indirection stands for the whole second member, so the walk must continue after the
    // offset and end exactly at the end of the data.
    EXPECT_EQ(in.cdr().length(), 0U) << c.first;
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    EXPECT_FALSE(out << any) << c.first;
  }
}

TEST(Any_CDR, MalformedValuesFail) {
  CORBA::TypeCode_var const tc(chunked_type());
  const CORBA::Long chunked = 0x7fffff08;
  std::vector<std::pair<const char *, std::function<bool(ZOT_OutputCDR &)>>>
      cases = {
          {"tag below the value tags",
           [](ZOT_OutputCDR &o) {
             // The first word of a value must be null, an indirection or a tag from 0x7fffff00
             // upward; 5 is none of these.
             return words(o, {5, 1, 2, 0});
           }},
          {"type information 4",
           [](ZOT_OutputCDR &o) {
             // The two bits for type information may say none (0), one id (2) or a list (6). The
             // remaining combination, 4, has no meaning.
             return words(o, {0x7fffff04, 1, 2, 0});
           }},
          {"unchunked state of another type",
           [](ZOT_OutputCDR &o) {
             // Without chunks the end of the state is known only from the type's members. The id
             // names a type other than the one in the TypeCode, so its layout is unknown and the
             // value cannot be stepped over.
             return words(o, {0x7fffff02}) && (o << "IDL:D:1.0") &&
                    words(o, {1, 2, 0});
           }},
          {"value indirection offset -4",
           [](ZOT_OutputCDR &o) {
             // Counted from the offset's position, -4 leads to the -1 just before it: the
             // indirection would refer to itself.
             return words(o, {-1, -4});
           }},
          {"value indirection offset 0",
           [](ZOT_OutputCDR &o) {
             return words(o, {-1, 0});
           }},
          {"id indirection offset 8",
           [](ZOT_OutputCDR &o) {
             // A positive offset points forward, but an indirection may refer only to something
             // written earlier.
             return words(o, {0x7fffff02, -1, 8, 1, 2, 0});
           }},
          {"id list of 0xFFFFFFFF",
           [](ZOT_OutputCDR &o) {
             // As an unsigned count, -1 is 0xFFFFFFFF, far more ids than the remaining octets
             // could hold.
             return words(o, {0x7fffff06, -1, 1, 2, 0});
           }},
          {"empty id list",
           [](ZOT_OutputCDR &o) {
             return words(o, {0x7fffff06, 0, 1, 2, 0});
           }},
          {"id without its NUL",
           [](ZOT_OutputCDR &o) {
             return words(o, {0x7fffff02, 4, 0x41414141, 1, 2, 0});
           }},
          {"id of length 0",
           [](ZOT_OutputCDR &o) {
             // The length includes the NUL, so even an empty string has length 1.
             return words(o, {0x7fffff02, 0, 1, 2, 0});
           }},
          {"end tag deeper than the nesting",
           [&](ZOT_OutputCDR &o) {
             // One value is open, so the nesting level is 1 and an end tag for level 2 matches
             // nothing.
             return words(o, {chunked, 4, 1, -2});
           }},
          {"chunk longer than the message",
           [&](ZOT_OutputCDR &o) {
             // The largest number that still reads as a chunk length, one below the range of value
             // tags. It must be compared with the octets left before the stream is moved.
             return words(o, {chunked, 0x7ffffeff, 1, -1});
           }},
          {"unchunked value inside chunks",
           [&](ZOT_OutputCDR &o) {
             // Values nested in a chunked one must be chunked too, as otherwise the reader could
             // not tell where the nested state ends.
             return words(o, {chunked, 4, 1, 0x7fffff00, 4, 3, -1});
           }},
          {"no end tag",
           [&](ZOT_OutputCDR &o) {
             return words(o, {chunked, 4, 1, 4, 2});
           }},
      };
  cases.emplace_back("100000 nested chunked values", [&](ZOT_OutputCDR &o) {
    // Each tag opens one more level with no chunk between. The final -1 would close all of them at
    // once, so the data does not lack an end tag.
    for (int i = 0; i < 100000; ++i)
      if (!(o << chunked))
        return false;
    return words(o, {-1});
  });
  for (const auto &c : cases) {
    Broker_Input in(value_bytes(tc.in(), c.second),
                    QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    CORBA::Any any;
    EXPECT_FALSE(in.cdr() >> any) << c.first;
  }
}

// A held object reference is read when asked for; other kinds are not.
TEST(Any_CDR, HeldReferenceIsReadAsAnObject) {
  CORBA::TypeCode_var const alias(
      make_alias("IDL:R:1.0", "R", CORBA::_tc_Object));
  CORBA::TypeCode_var const value(
      make_value("IDL:N:1.0", "N", 0, CORBA::_tc_null, {}));
  // An empty type id with no profiles is how a nil reference is written.
  const auto nil = [](ZOT_OutputCDR &o) {
    return (o << "") && (o << CORBA::ULong{0});
  };
  struct Case {
    const char *what;
    // Borrowed pointers: alias and value above own their types and must outlive the table.
    CORBA::TypeCode_ptr type;
    std::function<bool(ZOT_OutputCDR &)> write;
    bool object;
  };
  const Case cases[] = {
      {"nil reference", CORBA::_tc_Object, nil, true},
      {"alias of a reference", alias.in(), nil, true},
      {"long", CORBA::_tc_long,
       [](ZOT_OutputCDR &o) { return o << CORBA::Long{3}; }, false},
      {"null value", value.in(),
       [](ZOT_OutputCDR &o) { return o << CORBA::ULong{0}; }, false},
  };
  for (const Case &c : cases) {
    Broker_Input in(value_bytes(c.type, c.write),
                    QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    CORBA::Any any;
    ASSERT_TRUE(in.cdr() >> any) << c.what;
    CORBA::Object_ptr obj = nullptr;
    // A nil reference extracts successfully as a null pointer, so obj is null in every case and
    // the returned flag is what tells a reference from another kind.
    EXPECT_EQ(any >>= CORBA::Any::to_object(obj), c.object) << c.what;
    EXPECT_EQ(obj, nullptr) << c.what;
    CORBA::ValueBase *base = nullptr;
    // Holds for the null value as well: a held value type is not turned into an object by this
    // extraction.
    EXPECT_FALSE(any >>= CORBA::Any::to_value(base)) << c.what;
  }
}

// Each failed traversal names its traverser; the sequence's count is
// reported even at debug level 0.
TEST(Any_CDR, FailuresNameTheirTraverser) {
  CORBA::TypeCode_var const longs(make_sequence(CORBA::_tc_long));
  CORBA::TypeCode_var const array(
      make_sequence(CORBA::_tc_long, 2, CORBA::tk_array));
  CORBA::TypeCode_var const value(make_value(
      "IDL:In:1.0", "In", 0, CORBA::_tc_null, {{"x", CORBA::_tc_long, 1}}));
  // Bytes hold the value without its TypeCode, since the traverser is given the type directly. The
  // append flag chooses between copying to an output stream and merely skipping; level is the
  // debug level in force for the case.
  struct Case {
    CORBA::TypeCode_ptr type;
    Bytes bytes;
    bool append;
    unsigned level;
    const char *message;
  };
  // Each value breaks in its own traverser. The reference, for instance, has an empty id of length
  // 1, three octets of padding and then a single octet where the 4-octet profile count belongs.
  // The sequence to be appended promises 3 longs and holds one.
  const Case cases[] = {
      {CORBA::_tc_long,
       {1, 2},
       false,
       1,
       "ZOT_Marshal_Primitive::skip detected error\n"},
      {CORBA::_tc_string,
       {9, 0, 0, 0, 'a'},
       true,
       1,
       "ZOT_Marshal_String::append detected error\n"},
      {CORBA::_tc_Object,
       {1, 0, 0, 0, 0, 1, 0, 0, 0},
       false,
       1,
       "ZOT_Marshal_ObjRef::skip detected error\n"},
      {longs.in(),
       {1, 0},
       false,
       0,
       "ZOT_Marshal_Sequence::skip detected error\n"},
      {longs.in(),
       {3, 0, 0, 0, 1, 0, 0, 0},
       true,
       1,
       "marshaling ZOT_Marshal_Sequence::append detected error\n"},
      {array.in(),
       {1, 0, 0, 0},
       false,
       1,
       "ZOT_Marshal_Array::skip detected error\n"},
      {value.in(),
       {5, 0, 0, 0},
       true,
       1,
       "ZOT_Marshal_Value::append detected error\n"},
      {CORBA::_tc_TypeCode,
       {40, 0, 0, 0},
       false,
       1,
       "ZOT_Marshal_TypeCode::skip: Bad kind_ value in CDR stream\n"},
  };
  for (const Case &c : cases) {
    // Declared before the logger state that points to it, so it is destroyed after that state. A
    // fresh capture per case keeps an earlier message from satisfying the check.
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    qel_test::Debug_Level level(c.level);
    Broker_Input in(c.bytes, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    EXPECT_ANY_THROW(
        c.append ? ZOT_Marshal_Object::perform_append(c.type, &in.cdr(), &out)
                 : ZOT_Marshal_Object::perform_skip(c.type, &in.cdr()))
        << c.message;
    // Looks at the last message, so the expected traverser must be the last to report. A substring
    // is searched for, which allows a prefix on the logged line.
    EXPECT_NE(capture.last().find(c.message), std::string::npos)
        << c.message << " logged " << capture.last();
  }
}

// A branch whose label is the default member's (an octet 0), wherever it
// is placed.
using ZOT::TypeCode::Dynamic_Case;

// Stands in for a branch that carries the octet 0 label although the union does not count it as
// its default. The ordinary case classes give labels of the discriminator's own type.
class Default_Label_Case : public Dynamic_Case {
public:
  Default_Label_Case()
      : Dynamic_Case("stray", CORBA::TypeCode::_duplicate(CORBA::_tc_short)) {}
  // The class has no state of its own, so a newly built object is a full copy. The caller owns it.
  Dynamic_Case *clone() const override { return new Default_Label_Case; }
  // Returns a new Any on each call, which the caller must delete.
  CORBA::Any *label() const override {
    auto *const any = new CORBA::Any;
    *any <<= QEL_OutputCDR::from_octet(0);
    return any;
  }
  bool marshal_label(ZOT_OutputCDR &cdr) const override {
    return cdr.write_octet(0);
  }
  // Matches no other label, so comparisons of types cannot take this branch for an equal one.
  bool equal_label(CORBA::ULong, CORBA::TypeCode_ptr) const override {
    return false;
  }
};

TEST(Any_CDR, DefaultLabelAwayFromTheDefaultIndexIsBadTypeCode) {
  ZOT::TypeCode::Dynamic_Cases branches;
  branches.emplace_back(new Default_Label_Case);
  branches.emplace_back(new ZOT::TypeCode::Dynamic_Case_T<CORBA::Long>(
      1, "one", CORBA::TypeCode::_duplicate(CORBA::_tc_long)));
  branches.emplace_back(new ZOT::TypeCode::Dynamic_Case_T<CORBA::Long>(
      0, "other", CORBA::TypeCode::_duplicate(CORBA::_tc_long)));
  // Three branches with default index 2, while the branch with the default label sits at index 0.
  CORBA::TypeCode_var const u(new ZOT::TypeCode::Dynamic_Union(
      "IDL:DU:1.0", "DU", CORBA::TypeCode::_duplicate(CORBA::_tc_long),
      std::move(branches), 3, 2));
  // Discriminator 1 and long 7 would be a good value for the branch "one". The exception therefore
  // comes from the stray label, which is met before that branch, and not from the data.
  Broker_Input in(le({1, 7}), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  EXPECT_THROW(ZOT_Marshal_Object::perform_skip(u.in(), &in.cdr()),
               CORBA::BAD_TYPECODE);
}

// Values of types that take no octets: a struct of no members, a null
// member. A few octets may not make a walk over them cost without bound:
// one that meets more TypeCodes than max_depth per octet read fails.
TEST(Any_CDR, TypesOfNoOctetsCannotMakeAWalkEndless) {
  struct Case {
    const char *what;
    Bytes octets;
  };
  std::vector<Case> cases;
  {
    // 2^40 structs E shared by a chain, no octet of value.
    Bytes b = qel_test::doubling_chain(40, true);
    cases.push_back({"a chain doubling 40 times", b});
  }
  {
    // sequence<struct N { null m0; ... null m999; }> of 100,000 elements,
    // followed by as many octets (so the count fits what is left).
    std::vector<Dynamic_Struct_Field> f;
    // All members share the name "m"; the walk goes by their types, and a null member takes no
    // octets.
    for (int i = 0; i < 1000; ++i)
      f.push_back({CORBA::String_var("m"),
                   CORBA::TypeCode::_duplicate(CORBA::_tc_null)});
    CORBA::TypeCode_var const n(new ZOT::TypeCode::Dynamic_Struct(
        CORBA::tk_struct, "IDL:N:1.0", "N", std::move(f), 1000));
    CORBA::TypeCode_var const seq(make_sequence(n.in()));
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    ASSERT_TRUE(out << seq.in());
    // Walking it in full would visit 100,000 * 1,000 = 10^8 members. The count passes a check
    // against the remaining octets, so the limit on TypeCodes met per octet has to stop the walk.
    ASSERT_TRUE(out << CORBA::ULong{100000});
    const std::vector<CORBA::Octet> pad(100000, 0);
    ASSERT_TRUE(out.write_octet_array(pad.data(), 100000));
    cases.push_back(
        {"100,000 structs of 1,000 null members", qel_test::written(out)});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Broker_Input in(c.octets, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    CORBA::Any any;
    EXPECT_FALSE(in.cdr() >> any);
  }
}

// A request of sequence<any>, each Any's TypeCode a few octets of
// indirections that stand for most of 1 MiB written out in full, echoed:
// what is written again stays within a small multiple of what was read.
TEST(Any_CDR, SharedTypeCodesEchoWithinAMultipleOfTheirSize) {
  const Bytes chain = qel_test::doubling_chain(12);
  ZOT_OutputCDR request(static_cast<size_t>(0),
                        QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::TypeCode_var const seq(make_sequence(CORBA::_tc_any));
  ASSERT_TRUE(request << seq.in());
  ASSERT_TRUE(request << CORBA::ULong{64});
  for (int i = 0; i < 64; ++i) {
    // The TypeCode, then a value of S: 13 empty sequences.
    ASSERT_TRUE(request.write_octet_array(chain.data(), chain.size()));
    for (int m = 0; m < 13; ++m)
      ASSERT_TRUE(request << CORBA::ULong{0});
  }
  const Bytes octets = qel_test::written(request);
  Broker_Input in(octets, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any any;
  ASSERT_TRUE(in.cdr() >> any);
  ZOT_OutputCDR reply(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(reply << any);
  // The bound is on the whole reply. Writing even a few of the 64 TypeCodes expanded would exceed
  // it, so the sharing has to be kept when the Anys are written.
  EXPECT_LE(reply.total_length(), 2 * octets.size());
  // Read back: the same Anys.
  Broker_Input back(qel_test::written(reply),
                    QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any again;
  // Reading the reply walks all 64 Anys again, so indirections that were written with wrong
  // offsets would show here. The type comparison below covers the outer sequence.
  ASSERT_TRUE(back.cdr() >> again);
  CORBA::TypeCode_var const type(again.type());
  EXPECT_TRUE(type->equal(seq.in()));
}

} // namespace
