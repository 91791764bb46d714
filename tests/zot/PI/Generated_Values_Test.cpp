// The interceptor and codec value types: their CDR bytes, their Any
// holders and the local exceptions that have no wire form.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/Broker_CDR.h"
#include "zot/PI/ORBInitInfo.h"
#include "zot/PI/PI_Exceptions.h"
#include "zot/codec_factory/CodecFactory.h"

namespace {

using qel_test::Broker_Input;
using qel_test::Bytes;

// The expected bytes in the tests below are worked out from these five values, and one test also
// borrows the constant's address, so changing a value means recomputing the byte lists.
const IOP::Encoding_1_2 utf_encoding{0, 1, 2, 0x00010001U, 0x00010109U};

TEST(Generated_Values, EncodingsTakeTheirAlignedWidth) {
  // The byte order is fixed so that the literal bytes below hold on a host of either order.
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(out << (IOP::Encoding{0, 1, 2}));
  // A two-byte format comes first, then one octet for each version number: 0 0, 1, 2.
  EXPECT_EQ(qel_test::written(out), (Bytes{0, 0, 1, 2}));

  ZOT_OutputCDR with_sets(static_cast<size_t>(0),
                          QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(with_sets << utf_encoding);
  // The first three members end at offset 4, already a multiple of four, so no padding precedes
  // the code sets. Low byte first, 0x00010001 is written 1 0 1 0 and 0x00010109 is written 9 1 1
  // 0, twelve bytes in total.
  EXPECT_EQ(qel_test::written(with_sets),
            (Bytes{0, 0, 1, 2, 1, 0, 1, 0, 9, 1, 1, 0}));

  Broker_Input in(qel_test::written(with_sets),
                  QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  IOP::Encoding_1_2 back;
  ASSERT_TRUE(in.cdr() >> back);
  EXPECT_EQ(back.char_codeset, 0x00010001U);
  EXPECT_EQ(back.wchar_codeset, 0x00010109U);
  IOP::Encoding_1_2 past_end;
  // The first extraction used up all twelve bytes, so another must report failure through the
  // stream.
  EXPECT_FALSE(in.cdr() >> past_end);
}

TEST(Generated_Values, ForwardRequestIsItsIdThenTheReference) {
  PortableInterceptor::ForwardRequest nil_forward;
  ZOT_OutputCDR out;
  nil_forward._zot_encode(out);

  ZOT_OutputCDR expected;
  ASSERT_TRUE(expected << "IDL:omg.org/PortableInterceptor/ForwardRequest:1.0");
  // A default-constructed exception holds a nil reference, so its encoding must match an
  // explicitly written nil. Both streams use the default byte order, which keeps the comparison
  // independent of the host.
  ASSERT_TRUE(expected << CORBA::Object::_nil());
  EXPECT_EQ(qel_test::written(out), qel_test::written(expected));

  // The caller reads the id; the exception reads the reference.
  Broker_Input in(qel_test::written(out));
  CORBA::String_var id;
  ASSERT_TRUE(in.cdr() >> id.out());
  PortableInterceptor::ForwardRequest back;
  back._zot_decode(in.cdr());
  EXPECT_TRUE(CORBA::is_nil(back.forward.in()));

  // This exception has no members to write, so the repository id is its whole encoding.
  PortableInterceptor::InvalidSlot slot;
  ZOT_OutputCDR slot_out;
  slot._zot_encode(slot_out);
  ZOT_OutputCDR slot_id;
  ASSERT_TRUE(slot_id << "IDL:omg.org/PortableInterceptor/InvalidSlot:1.0");
  EXPECT_EQ(qel_test::written(slot_out), qel_test::written(slot_id));
}

TEST(Generated_Values, LocalExceptionsRaiseMarshalBothWays) {
  struct Case {
    const char *name;
    // Returns a new exception that the caller owns; the loop hands it to a unique_ptr.
    std::function<CORBA::Exception *()> make;
  };
  const Case cases[] = {
      {"DuplicateName",
       [] { return new PortableInterceptor::ORBInitInfo::DuplicateName("x"); }},
      {"InvalidName",
       [] { return new PortableInterceptor::ORBInitInfo::InvalidName; }},
      {"InvalidTypeForEncoding",
       [] { return new IOP::Codec::InvalidTypeForEncoding; }},
      {"FormatMismatch", [] { return new IOP::Codec::FormatMismatch; }},
      {"TypeMismatch", [] { return new IOP::Codec::TypeMismatch; }},
      {"UnknownEncoding",
       [] { return new IOP::CodecFactory::UnknownEncoding; }},
      {"UnsupportedCodeset",
       [] { return new IOP::CodecFactory::UnsupportedCodeset(7); }},
  };
  for (const Case &c : cases) {
    std::unique_ptr<CORBA::Exception> e(c.make());
    EXPECT_STREQ(e->_name(), c.name);
    ASSERT_NE(e->_zot_type(), nullptr) << c.name;
    EXPECT_STREQ(e->_zot_type()->id(), e->_rep_id()) << c.name;
    // Declared outside the try block so that its length can still be checked after the encode has
    // thrown.
    ZOT_OutputCDR out;
    for (int way = 0; way < 2; ++way) {
      try {
        // Eight zero bytes give the decode something to read, so its MARSHAL cannot be blamed on
        // an empty stream.
        Broker_Input in(Bytes(8, 0));
        if (way == 0)
          e->_zot_encode(out);
        else
          e->_zot_decode(in.cdr());
        // Reached when the call returns normally. An exception of another type escapes the handler
        // below and fails the test as well.
        ADD_FAILURE() << c.name << " way " << way;
      } catch (const CORBA::MARSHAL &m) {
        EXPECT_EQ(m.minor(), 0U) << c.name;
        EXPECT_EQ(m.completed(), CORBA::COMPLETED_NO) << c.name;
      }
    }
    // The refusal must come before anything is written, not even the repository id.
    EXPECT_EQ(out.total_length(), 0U) << c.name;
  }
}

TEST(Generated_Values, DuplicateNameCopiesAreIndependent) {
  PortableInterceptor::ORBInitInfo::DuplicateName fresh;
  // The default name is an empty string, not a null pointer, which EXPECT_STREQ would tell apart.
  EXPECT_STREQ(fresh.name, "");
  PortableInterceptor::ORBInitInfo::DuplicateName x("x");
  PortableInterceptor::ORBInitInfo::DuplicateName copy(x);
  fresh = x;
  // Changing the source after both the copy and the assignment exposes a shared buffer: either one
  // would then read "y".
  x.name[0] = 'y';
  EXPECT_STREQ(copy.name, "x");
  EXPECT_STREQ(fresh.name, "x");
  EXPECT_STREQ(copy._rep_id(),
               "IDL:omg.org/PortableInterceptor/ORBInitInfo/DuplicateName:1.0");
  const auto &same = fresh;
  // Self-assignment: an operator that released the old name before copying would lose "x" here.
  fresh = same;
  EXPECT_STREQ(fresh.name, "x");
  // The duplicate comes back as a base pointer that the caller must delete; the downcast merely
  // borrows it to reach the name.
  std::unique_ptr<CORBA::Exception> dup(copy._zot_duplicate());
  EXPECT_STREQ(
      PortableInterceptor::ORBInitInfo::DuplicateName::_downcast(dup.get())
          ->name,
      "x");
}

TEST(Generated_Values, EncodingInAnyExtractsOnlyAsItself) {
  CORBA::Any any;
  any <<= (IOP::Encoding{0, 1, 2});
  const IOP::Encoding *e = nullptr;
  ASSERT_TRUE(any >>= e);
  EXPECT_EQ(e->minor_version, 2);
  // Starts out non-null so that the check below proves a failed extraction resets the pointer.
  const IOP::Encoding_1_2 *wide = &utf_encoding;
  EXPECT_FALSE(any >>= wide);
  EXPECT_EQ(wide, nullptr);
}

TEST(Generated_Values, EncodingFromCdrBytesExtractsThenStaysTyped) {
  ZOT_OutputCDR out;
  // An Any travels as its type code followed by the value, so these two insertions build one by
  // hand.
  ASSERT_TRUE(out << IOP::_tc_Encoding_1_2);
  ASSERT_TRUE(out << utf_encoding);
  Broker_Input in(qel_test::written(out));
  CORBA::Any any;
  ASSERT_TRUE(in.cdr() >> any);

  const IOP::Encoding *narrow = nullptr;
  // Asking for the wrong type while the Any still holds raw bytes must leave them intact for the
  // extraction that follows.
  EXPECT_FALSE(any >>= narrow);
  const IOP::Encoding_1_2 *first = nullptr;
  ASSERT_TRUE(any >>= first);
  EXPECT_EQ(first->major_version, 1);
  EXPECT_EQ(first->wchar_codeset, 0x00010109U);
  // The bytes were replaced by the typed value: the same one is lent again.
  const IOP::Encoding_1_2 *second = nullptr;
  ASSERT_TRUE(any >>= second);
  EXPECT_EQ(first, second);
  EXPECT_FALSE(any >>= narrow);
}

TEST(Generated_Values, ExceptionsTravelInAnys) {
  CORBA::Any any;
  any <<= PortableInterceptor::ForwardRequest();
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << any);
  Broker_Input in(qel_test::written(out));
  CORBA::Any back;
  ASSERT_TRUE(in.cdr() >> back);
  const PortableInterceptor::ForwardRequest *fr = nullptr;
  ASSERT_TRUE(back >>= fr);
  EXPECT_TRUE(CORBA::is_nil(fr->forward.in()));
  const PortableInterceptor::InvalidSlot *slot = nullptr;
  EXPECT_FALSE(back >>= slot);

  CORBA::Any slot_any;
  // Inserting a pointer hands the exception over to the Any, so nothing here deletes it; the
  // insertion by reference above copies instead.
  slot_any <<= new PortableInterceptor::InvalidSlot;
  ASSERT_TRUE(slot_any >>= slot);
  EXPECT_STREQ(slot->_name(), "InvalidSlot");
}

} // namespace
