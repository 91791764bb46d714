// The Any operators of the forty system exceptions, driven by their list:
// each exception goes in, through CDR and out again; the next one in the
// list never extracts it.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "Held_Any.h"
#include "support/Broker_CDR.h"
#include "zot/any_typecode/SystemException_Any.h"

namespace {

// One row of the table: plain function pointers hide the exception's C++ type, so a single loop
// can drive classes that share no typed Any operator.
struct Ops {
  const char *name;
  void (*insert_copy)(CORBA::Any &, CORBA::ULong, CORBA::CompletionStatus);
  void (*insert)(CORBA::Any &, CORBA::ULong, CORBA::CompletionStatus);
  // The extracted exception, or null.
  const CORBA::SystemException *(*extract)(const CORBA::Any &);
};

template <class E>
void insert_copy(CORBA::Any &any, CORBA::ULong minor,
                 CORBA::CompletionStatus completed) {
  // A local that dies on return, so whatever the Any gives out later has to come from its own
  // copy.
  const E e(minor, completed);
  any <<= e;
}
template <class E>
void insert(CORBA::Any &any, CORBA::ULong minor,
            CORBA::CompletionStatus completed) {
  // The pointer form hands the new exception over to the Any; nothing here deletes it.
  any <<= new E(minor, completed);
}
template <class E> const CORBA::SystemException *extract(const CORBA::Any &a) {
  const E *e = reinterpret_cast<const E *>(&a); // not null: must be reset
  if (!(a >>= e)) {
    EXPECT_EQ(nullptr, e);
    return nullptr;
  }
  return e;
}

// The list macro expands ZOT_TEST_OPS once per exception, so the rows keep the list's order; the
// table is built on the first call.
const std::vector<Ops> &all() {
  static const std::vector<Ops> ops = {
#define ZOT_TEST_OPS(NAME)                                                     \
  {#NAME, &insert_copy<CORBA::NAME>, &insert<CORBA::NAME>,                     \
   &extract<CORBA::NAME>},
      ZOT_SYSTEM_EXCEPTIONS(ZOT_TEST_OPS)
#undef ZOT_TEST_OPS
  };
  return ops;
}

// Through the Any's CDR form: a new Any holding the bytes.
CORBA::Any through_cdr(const CORBA::Any &any, int byte_order) {
  ZOT_OutputCDR out(static_cast<size_t>(0), byte_order);
  EXPECT_TRUE(out << any);
  qel_test::Broker_Input in(qel_test::written(out), byte_order);
  // Outlives the input stream, so the caller extracts from what the Any itself keeps.
  CORBA::Any back;
  EXPECT_TRUE(in.cdr() >> back);
  return back;
}

TEST(SystemException_Any, EveryExceptionRoundTripsAndNoOtherExtractsIt) {
  const std::vector<Ops> &ops = all();
  ASSERT_EQ(40U, ops.size());
  for (size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(ops[i].name);
    // Wraps round: row 39 is paired with row 0.
    const Ops &next = ops[(i + 1) % ops.size()];
    // Differs for each exception, and its unequal octets would expose a wrong byte order: row 5
    // gets 0x4F4D0005.
    const CORBA::ULong minor = 0x4F4D0000U + static_cast<CORBA::ULong>(i);
    // Cycles through the three statuses: row 4 gets 1, COMPLETED_NO.
    const auto completed = static_cast<CORBA::CompletionStatus>(i % 3);
    for (int order :
         {QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN, QEL_CDR::BYTE_ORDER_BIG_ENDIAN}) {
      CORBA::Any native;
      ops[i].insert_copy(native, minor, completed);
      EXPECT_STREQ(ops[i].name, native._zot_get_typecode()->name());
      CORBA::Any read = through_cdr(native, order);
      // The wrong type is tried first, while the value is still encoded: the refusal must leave it
      // readable for the right type below.
      EXPECT_EQ(nullptr, next.extract(read));
      const CORBA::SystemException *const e = ops[i].extract(read);
      ASSERT_NE(nullptr, e);
      EXPECT_EQ(minor, e->minor());
      EXPECT_EQ(completed, e->completed());
      // Decoded once: the second extraction lends the same object.
      EXPECT_EQ(e, ops[i].extract(read));
      // The same refusal again, now against the decoded object.
      EXPECT_EQ(nullptr, next.extract(read));
    }
    // No CDR here: extraction meets the inserted object directly.
    CORBA::Any owned;
    ops[i].insert(owned, minor, completed);
    const CORBA::SystemException *const e = ops[i].extract(owned);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(minor, e->minor());
    EXPECT_EQ(nullptr, next.extract(owned));
    EXPECT_EQ(e, ops[i].extract(owned)) << "the Any was changed";
  }
}

TEST(SystemException_Any, CopyIsSeparateAndExtractionBorrows) {
  CORBA::Any any;
  const CORBA::TRANSIENT *out = nullptr;
  {
    CORBA::TRANSIENT source(7, CORBA::COMPLETED_MAYBE);
    any <<= source;
    ASSERT_TRUE(any >>= out);
    EXPECT_NE(&source, out);
  }
  // The source is gone by now, so these reads only work if out points into the Any.
  EXPECT_EQ(7U, out->minor());
  EXPECT_EQ(CORBA::COMPLETED_MAYBE, out->completed());
  const CORBA::TRANSIENT *again = nullptr;
  ASSERT_TRUE(any >>= again);
  EXPECT_EQ(out, again);
  const CORBA::MARSHAL *other = nullptr;
  EXPECT_FALSE(any >>= other);
  EXPECT_EQ(CORBA::_tc_TRANSIENT, any._zot_get_typecode());
  CORBA::COMM_FAILURE::_zot_any_destructor(nullptr);
}

// An OBJECT_NOT_EXIST value as a peer writes it: repository id, minor,
// completion status; cut short after the minor code it stays unread.
TEST(SystemException_Any, ReadFromBytesAndTruncated) {
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(out << "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0");
  ASSERT_TRUE(out << CORBA::ULong{1});
  // The string's length (4), the id with its null (39), one octet of padding and the minor code
  // (4) make 48; the status brings the stream to 52.
  const size_t after_minor = out.total_length();
  ASSERT_TRUE(out << CORBA::ULong{1});

  CORBA::Any whole = zot_test::held_any(CORBA::_tc_OBJECT_NOT_EXIST, out);
  const CORBA::OBJECT_NOT_EXIST *e = nullptr;
  ASSERT_TRUE(whole >>= e);
  EXPECT_EQ(1U, e->minor());
  EXPECT_EQ(CORBA::COMPLETED_NO, e->completed());
  // A successful extraction replaces the encoded form with the decoded one.
  EXPECT_FALSE(whole.impl()->encoded());

  CORBA::Any cut =
      zot_test::held_any(CORBA::_tc_OBJECT_NOT_EXIST, out, after_minor);
  // Kept to show that a failed decode does not swap the Any's contents.
  ZOT::Any_Impl *const before = cut.impl();
  EXPECT_FALSE(cut >>= e);
  // It still pointed at the first exception before the call, so null proves the failed extraction
  // reset it.
  EXPECT_EQ(nullptr, e);
  EXPECT_EQ(before, cut.impl());
  EXPECT_TRUE(cut.impl()->encoded());
}

} // namespace
