// What single standard types do beyond their category's rule: sequences of
// one element type converting into each other, the union's discriminators
// without a branch, octet and string sequence copies, and the exception
// base class.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "Held_Any.h"
#include "support/Broker_CDR.h"
#include "zot/any_typecode/Standard_Any.h"

namespace {

using qel_test::Bytes;
using qel_test::bytes_of;
using qel_test::octet_seq;

// One Any is read as the type put in, then as a sibling sequence of the same element type, then as
// the first type again. Each step asks for a different C++ class, so the stored value has to be
// convertible in both directions.
TEST(Standard_Any_Rules, ComponentSequencesConvertKeepingTheirTypeCode) {
  IOP::MultipleComponentProfile profile;
  profile.length(1);
  profile[0].tag = 3;
  profile[0].component_data = octet_seq({4, 5});
  CORBA::Any any;
  any <<= profile;
  const IOP::MultipleComponentProfile *native = nullptr;
  ASSERT_TRUE(any >>= native);

  const IOP::TaggedComponentSeq *converted = nullptr;
  ASSERT_TRUE(any >>= converted);
  ASSERT_EQ(1U, converted->length());
  EXPECT_EQ(3U, (*converted)[0].tag);
  EXPECT_EQ((Bytes{4, 5}), bytes_of((*converted)[0].component_data));
  // The conversion changes which C++ class the value is read as, not what the Any says it holds:
  // the TypeCode is still the one of the insertion.
  EXPECT_EQ(IOP::_tc_MultipleComponentProfile, any._zot_get_typecode());

  // Going back is a second conversion, so a fresh pointer is used. The test does not touch native
  // again after the first conversion and so makes no claim that an earlier pointer outlives one.
  const IOP::MultipleComponentProfile *back = nullptr;
  ASSERT_TRUE(any >>= back);
  EXPECT_EQ(1U, back->length());
  EXPECT_EQ(IOP::_tc_MultipleComponentProfile, any._zot_get_typecode());

  // Structs of the same layout under other ids never convert.
  CORBA::Any component;
  // A tagged component, a service context and a tagged profile are each an unsigned long followed
  // by an octet sequence, so their encoded octets could be read as one another. What refuses the
  // two extractions below is the type's identity, not a decoding error.
  component <<= profile[0];
  const IOP::ServiceContext *context = nullptr;
  EXPECT_FALSE(component >>= context);
  const IOP::TaggedProfile *tagged_profile = nullptr;
  EXPECT_FALSE(component >>= tagged_profile);
}

// The union has branches for 0, 1 and 2. A discriminator outside them is still a complete value
// made of the short alone, whereas a discriminator that names a branch needs that branch's data in
// full.
TEST(Standard_Any_Rules, TargetAddressOutsideItsBranches) {
  const struct {
    CORBA::Short discriminator;
    // These octets are appended raw, so they must include any padding the branch needs. In the
    // last case the short ends at offset 2, two zeros pad to 4, then 5, 0, 0, 0 is the
    // little-endian length, and 1, 2 are the two octets present of five.
    Bytes tail; // after the discriminator
    // Whether the extraction is expected to succeed.
    bool reads;
  } cases[] = {
      {7, {}, true},
      {-32768, {}, true},
      {3, {1, 2}, true},                    // what follows is not the union's
      {0, {0, 0, 5, 0, 0, 0, 1, 2}, false}, // key of 5 octets cut at 2
  };
  for (const auto &c : cases) {
    // Names the failing case by its discriminator, since the cases share the assertions below.
    SCOPED_TRACE(c.discriminator);
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    ASSERT_TRUE(out << c.discriminator);
    // Two cases have an empty tail, so a write of zero octets has to report success too.
    ASSERT_TRUE(out.write_octet_array(c.tail.data(), c.tail.size()));
    CORBA::Any any = zot_test::held_any(GIOP::_tc_TargetAddress, out);
    const GIOP::TargetAddress *t = nullptr;
    ASSERT_EQ(c.reads, any >>= t);
    if (!c.reads) {
      // A failed decode leaves the value in its CDR form, and there is no union to look at, so the
      // loop moves on to the next case.
      EXPECT_TRUE(any.impl()->encoded());
      continue;
    }
    EXPECT_EQ(c.discriminator, t->_d());
    // With no branch selected, each accessor answers null instead of handing out a member that was
    // not set.
    EXPECT_EQ(nullptr, t->object_key());
    EXPECT_EQ(nullptr, t->profile());
    EXPECT_EQ(nullptr, t->ior());
    ZOT_OutputCDR again(static_cast<size_t>(0),
                        QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    // Writing the decoded value again shows what was kept. For discriminator 3 the Any was given
    // four octets, the short and 1, 2, and two come out.
    ASSERT_TRUE(any.impl()->marshal_value(again));
    EXPECT_EQ(2U, again.total_length()) << "the short and nothing else";
  }
}

// The broker's endpoint list carries a port as a signed short, where an
// IIOP listen point's is unsigned: the same two octets of port 40000 read
// back as -25536 through the one and 40000 through the other.
TEST(Standard_Any_Rules, EndpointInfoPortIsSignedListenPointPortIsNot) {
  ZOT::IIOPEndpointSequence endpoints;
  endpoints.length(1);
  endpoints[0].host = CORBA::string_dup("127.0.0.1");
  // 40000 is 0x9C40 and above the signed maximum of 32767, so the stored value is 40000 - 65536 =
  // -25536 while the 16 bits stay the same.
  endpoints[0].port = static_cast<CORBA::Short>(40000);
  endpoints[0].priority = -1;
  CORBA::Any any;
  any <<= endpoints;
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(any.impl()->marshal_value(out));

  // The endpoints are rebuilt from the marshalled octets, so the values checked below have been
  // decoded and are not just the inserted object handed back.
  CORBA::Any as_endpoints =
      zot_test::held_any(ZOT::_tc_IIOPEndpointSequence, out);
  const ZOT::IIOPEndpointSequence *read = nullptr;
  ASSERT_TRUE(as_endpoints >>= read);
  ASSERT_EQ(1U, read->length());
  EXPECT_STREQ("127.0.0.1", (*read)[0].host.in());
  EXPECT_EQ(-25536, (*read)[0].port);
  EXPECT_EQ(-1, (*read)[0].priority);

  // The listen point half stays native: its list goes in and comes out with no marshalling in
  // between.
  IIOP::ListenPointList points;
  points.length(1);
  points[0].host = CORBA::string_dup("127.0.0.1");
  points[0].port = 40000;
  CORBA::Any listen;
  listen <<= points;
  const IIOP::ListenPointList *lp = nullptr;
  ASSERT_TRUE(listen >>= lp);
  EXPECT_EQ(40000, (*lp)[0].port);
  // An endpoint sequence never extracts as a listen-point list.
  EXPECT_FALSE(as_endpoints >>= lp);
}

// An octet sequence sharing a message block (as one read without copying
// is) goes into the Any as a plain copy of its octets.
TEST(Standard_Any_Rules, OctetSequenceCopyOwnsAPlainBuffer) {
  // The block is declared before the sequence that refers to it, so it is destroyed after it. It
  // has room for eight octets and five are filled.
  QEL_Message_Block block(8);
  const char octets[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(0, block.copy(octets, sizeof octets));
  CORBA::OctetSeq source(5, &block);
  // Confirms the starting point: without a shared block in the source, the null check on the copy
  // would prove nothing.
  ASSERT_NE(nullptr, source.mb());

  CORBA::Any any;
  any <<= source;
  const CORBA::OctetSeq *copy = nullptr;
  ASSERT_TRUE(any >>= copy);
  EXPECT_EQ(nullptr, copy->mb());
  // Equal contents are not enough here. A different buffer address shows that the copy does not
  // lean on the source's block.
  EXPECT_NE(source.get_buffer(), copy->get_buffer());
  EXPECT_EQ(source.length(), copy->length());
  EXPECT_EQ(source.maximum(), copy->maximum());
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5}), bytes_of(*copy));
}

TEST(Standard_Any_Rules, StringSequenceCopyOwnsItsStringsAndPadsEmpty) {
  // Room for four strings with two in use, so the copy has two unused slots, 2 and 3, to be
  // examined at the end.
  CORBA::StringSeq source(4);
  source.length(2);
  source[0] = "first";
  source[1] = "second";
  CORBA::Any any;
  any <<= source;
  const CORBA::StringSeq *copy = nullptr;
  ASSERT_TRUE(any >>= copy);
  EXPECT_EQ(4U, copy->maximum());
  ASSERT_EQ(2U, copy->length());
  for (CORBA::ULong i = 0; i < 2; ++i) {
    EXPECT_STREQ(source[i], (*copy)[i]);
    // The text is equal but the addresses differ, so each string was duplicated and the copy does
    // not depend on the source's strings.
    EXPECT_NE(source[i], (*copy)[i]);
  }
  // Slots 2 and 3 lie beyond the length but within the maximum of 4, so they are examined through
  // the raw buffer. They must hold empty strings, not null pointers.
  char *const *buffer = copy->get_buffer();
  for (CORBA::ULong i = 2; i < 4; ++i) {
    ASSERT_NE(nullptr, buffer[i]);
    EXPECT_STREQ("", buffer[i]);
  }
}

// Each output variable is set beforehand and checked afterwards, because a refused extraction must
// leave the caller's variable as it was.
TEST(Standard_Any_Rules, SequencesOfOtherElementsDoNotExtract) {
  CORBA::UShortSeq shorts;
  shorts.length(1);
  shorts[0] = 9;
  CORBA::Any any;
  any <<= shorts;
  const CORBA::ULongSeq *longs = nullptr;
  EXPECT_FALSE(any >>= longs);
  EXPECT_EQ(nullptr, longs);
  CORBA::ParameterMode mode = CORBA::PARAM_OUT;
  EXPECT_FALSE(any >>= mode);
  EXPECT_EQ(CORBA::PARAM_OUT, mode);
  // OBJECT_HERE is the second locate status and so has the value 1, while the reply status starts
  // at NO_EXCEPTION, which is 0. A status passed on by number would therefore show as a change.
  GIOP::LocateStatusType locate = GIOP::OBJECT_HERE;
  CORBA::Any status;
  status <<= locate;
  GIOP::ReplyStatusType reply = GIOP::NO_EXCEPTION;
  EXPECT_FALSE(status >>= reply);
  EXPECT_EQ(GIOP::NO_EXCEPTION, reply);
}

// The value part of a user exception starts with its repository id, and the members follow. The
// expected stream is put together by hand from a string and a short, so it does not rely on the
// exception's own operator.
TEST(Standard_Any_Rules, UserExceptionsTravelWithTheirRepositoryId) {
  CORBA::Any any;
  any <<= CORBA::PolicyError(5);
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(any.impl()->marshal_value(out));
  ZOT_OutputCDR expected(static_cast<size_t>(0),
                         QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(expected << "IDL:omg.org/CORBA/PolicyError:1.0");
  ASSERT_TRUE(expected << CORBA::Short{5});
  EXPECT_EQ(qel_test::written(expected), qel_test::written(out));

  // A member-less exception is its repository id alone.
  ZOT_OutputCDR id_only(static_cast<size_t>(0),
                        QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  // With no members the id is the whole value, and extraction has to accept a stream that ends
  // right after it.
  ASSERT_TRUE(id_only << "IDL:omg.org/CORBA/WrongTransaction:1.0");
  CORBA::Any wrong = zot_test::held_any(CORBA::_tc_WrongTransaction, id_only);
  const CORBA::WrongTransaction *w = nullptr;
  EXPECT_TRUE(wrong >>= w);
}

// A user exception with a TypeCode of its own, whose copy can be made to
// fail.
class Failing_Copy : public ZOT_User_Exception_T<Failing_Copy> {
public:
  Failing_Copy()
      : ZOT_User_Exception_T("IDL:Failing_Copy:1.0", "Failing_Copy") {}
  // Borrows an existing TypeCode, so the Any's TypeCode and the exception's own repository id
  // differ and the test can tell which of the two ends up where.
  CORBA::TypeCode_ptr _zot_type() const override {
    return CORBA::_tc_WrongTransaction;
  }
  // Inserting by reference to the base class has to copy through this virtual function. The switch
  // makes it report failure as a null result with errno set to ENOMEM.
  CORBA::Exception *_zot_duplicate() const override {
    if (fail_copy) {
      errno = ENOMEM;
      return nullptr;
    }
    return ZOT_User_Exception_T::_zot_duplicate();
  }
  // Shared by all instances, so whoever sets it must clear it again or later copies fail as well.
  static bool fail_copy;
};
bool Failing_Copy::fail_copy = false;
// Writes the id alone, as the class has no members. The marshalling check further down expects
// exactly this string.
bool operator<<(ZOT_OutputCDR &cdr, const Failing_Copy &e) {
  return cdr << e._rep_id();
}
bool operator>>(ZOT_InputCDR &, Failing_Copy &) {
  return true;
}

// A user exception whose TypeCode is nil, as the base class gives.
struct Untyped : ZOT_User_Exception_T<Untyped> {
  // _zot_type is not overridden here, which is what leaves this exception without a TypeCode.
  Untyped() : ZOT_User_Exception_T("IDL:Untyped:1.0", "Untyped") {}
};
bool operator<<(ZOT_OutputCDR &cdr, const Untyped &e) {
  return cdr << e._rep_id();
}
bool operator>>(ZOT_InputCDR &, Untyped &) {
  return true;
}

// Insertion sees just a CORBA::Exception, so TypeCode, copy and encoding must come from the
// object's real class. The later steps check that each refused insertion leaves the Any's contents
// in place.
TEST(Standard_Any_Rules, ExceptionsByTheirBaseClass) {
  CORBA::Any any;
  Failing_Copy e;
  // Going through a base reference selects the insertion for CORBA::Exception instead of one for
  // the concrete class.
  const CORBA::Exception &base = e;
  any <<= base;
  EXPECT_EQ(CORBA::_tc_WrongTransaction, any._zot_get_typecode());
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(any.impl()->marshal_value(out));
  ZOT_OutputCDR expected(static_cast<size_t>(0),
                         QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  // The value carries the exception's own id, although the TypeCode checked above is the borrowed
  // one.
  ASSERT_TRUE(expected << "IDL:Failing_Copy:1.0");
  EXPECT_EQ(qel_test::written(expected), qel_test::written(out));

  // A copy that cannot be made leaves the Any as it was.
  ZOT::Any_Impl *const before = any.impl();
  Failing_Copy::fail_copy = true;
  // Cleared first, so that the ENOMEM seen below must have been set by this insertion.
  errno = 0;
  any <<= base;
  // Reset before the checks, so that a failing one cannot leave the switch on for the copies that
  // come later.
  Failing_Copy::fail_copy = false;
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(before, any.impl());

  // The pointer form hands the exception over, so the new object is not deleted here.
  any <<= static_cast<CORBA::Exception *>(new Failing_Copy);
  EXPECT_NE(before, any.impl());

  // Without a TypeCode, or without an exception, nothing goes in.
  ZOT::Any_Impl *const held = any.impl();
  errno = 0;
  // The copying form reports a missing TypeCode through errno as EINVAL, and the Any keeps what it
  // held.
  any <<= static_cast<const CORBA::Exception &>(Untyped());
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(held, any.impl());
  Untyped kept;
  // This exception lives on the stack. A refused handover must therefore leave it with the caller,
  // since deleting it would be undefined behaviour.
  any <<= static_cast<CORBA::Exception *>(&kept);
  any <<= static_cast<CORBA::Exception *>(nullptr);
  EXPECT_EQ(held, any.impl());
}

} // namespace

namespace {

TEST(Standard_Any_Rules, BoundsIsItsRepositoryIdAlone) {
  CORBA::Any any;
  any <<= CORBA::Bounds();
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  // Writes the whole Any and not just its value as the tests above do, so the expected stream
  // begins with the TypeCode and the id follows.
  ASSERT_TRUE(out << any);
  ZOT_OutputCDR expected(static_cast<size_t>(0),
                         QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(expected << CORBA::_tc_Bounds);
  ASSERT_TRUE(expected << "IDL:omg.org/CORBA/Bounds:1.0");
  EXPECT_EQ(qel_test::written(expected), qel_test::written(out));
  qel_test::Broker_Input in(qel_test::written(out),
                            QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any back;
  ASSERT_TRUE(in.cdr() >> back);
  const CORBA::Bounds *b = nullptr;
  EXPECT_TRUE(back >>= b);
  EXPECT_EQ(CORBA::_tc_Bounds, CORBA::Bounds()._zot_type());
}

// Each parameter's Any stays in CDR form until it is itself extracted.
TEST(Standard_Any_Rules, ParameterListFromCdr) {
  Dynamic::ParameterList list;
  list.length(2);
  // Both arguments are Anys of their own inside the outer one, with a different type in each.
  list[0].argument <<= CORBA::Long{-7};
  list[0].mode = CORBA::PARAM_OUT;
  list[1].argument <<= CORBA::ParameterMode(CORBA::PARAM_INOUT);
  list[1].mode = CORBA::PARAM_INOUT;
  CORBA::Any any;
  any <<= list;
  // Big-endian this time. The reader below must be given the same order, because the stream does
  // not begin with a byte order mark.
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
  ASSERT_TRUE(out << any);
  qel_test::Broker_Input in(qel_test::written(out),
                            QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
  CORBA::Any back;
  ASSERT_TRUE(in.cdr() >> back);
  const Dynamic::ParameterList *got = nullptr;
  ASSERT_TRUE(back >>= got);
  ASSERT_EQ(2U, got->length());
  // Extracting the list decodes its structure but leaves the inner value as octets. The next
  // extraction is the one that decodes the -7.
  EXPECT_TRUE((*got)[0].argument.impl()->encoded());
  CORBA::Long l = 0;
  ASSERT_TRUE((*got)[0].argument >>= l);
  EXPECT_EQ(-7, l);
  EXPECT_EQ(CORBA::PARAM_OUT, (*got)[0].mode);
  // Starts at a mode other than the expected one, so that the check below cannot pass on an
  // untouched variable.
  CORBA::ParameterMode m = CORBA::PARAM_IN;
  ASSERT_TRUE((*got)[1].argument >>= m);
  EXPECT_EQ(CORBA::PARAM_INOUT, m);
}

// The sequence announces two TypeCodes and one follows. The length alone looks harmless, so the
// shortage shows up while the second element is being read.
TEST(Standard_Any_Rules, ExceptionListTooLongForItsBytes) {
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(out << CORBA::ULong{2});
  ASSERT_TRUE(out << CORBA::_tc_BAD_PARAM);
  CORBA::Any any = zot_test::held_any(Dynamic::_tc_ExceptionList, out);
  const Dynamic::ExceptionList *list = nullptr;
  EXPECT_FALSE(any >>= list);
  // The incomplete list was not adopted as the value: the Any still holds the octets.
  EXPECT_TRUE(any.impl()->encoded());

  ZOT_OutputCDR whole(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  // The same announced length with both elements present, which shows that the refusal above was
  // due to the missing element.
  ASSERT_TRUE(whole << CORBA::ULong{2});
  ASSERT_TRUE(whole << CORBA::_tc_BAD_PARAM);
  ASSERT_TRUE(whole << CORBA::_tc_Bounds);
  CORBA::Any good = zot_test::held_any(Dynamic::_tc_ExceptionList, whole);
  ASSERT_TRUE(good >>= list);
  ASSERT_EQ(2U, list->length());
  // Compared by content through equal, because a TypeCode read from a stream need not be the same
  // object as the constant.
  EXPECT_TRUE(CORBA::_tc_BAD_PARAM->equal((*list)[0]));
  EXPECT_TRUE(CORBA::_tc_Bounds->equal((*list)[1]));
}

} // namespace

namespace {

// CORBA::Current is an interface, so a small class of its own provides an object to count
// references on.
class Test_Current : public CORBA::Current {};

// A local interface in an Any: lent without a new reference, converted to
// an object with one, and never written.
TEST(Standard_Any_Rules, LocalInterfaceReferences) {
  // The count starts at one, which belongs to this test and is given back at the end.
  CORBA::Current_ptr const current = new Test_Current;
  {
    CORBA::Any any;
    any <<= current;
    // The copying insertion adds one reference, the Any's own: 1 + 1 = 2.
    EXPECT_EQ(2U, current->_refcount_value());
    // Copying the Any adds no reference to the object. The count is still 2 after the extraction
    // below, so both Anys share one held value.
    CORBA::Any copy(any);
    CORBA::Current_ptr lent = nullptr;
    ASSERT_TRUE(copy >>= lent);
    // The extracted pointer is lent. It must not be released and is good just as long as an Any
    // holds the object.
    EXPECT_EQ(current, lent);
    EXPECT_EQ(2U, current->_refcount_value());
    CORBA::Object_ptr obj = nullptr;
    // Unlike the plain extraction, to_object gives the caller a reference, raising the count to 3,
    // so this one has to be released.
    ASSERT_TRUE(copy >>= CORBA::Any::to_object(obj));
    EXPECT_EQ(3U, current->_refcount_value());
    CORBA::release(obj);
    ZOT_OutputCDR out;
    // A local interface has no form outside its process, so writing the Any has to fail.
    EXPECT_FALSE(out << copy);
    CORBA::PolicyManager_ptr manager = nullptr;
    EXPECT_FALSE(copy >>= manager);
  }
  // Both Anys ended with the block and their shared reference went with them, leaving the one from
  // the creation.
  EXPECT_EQ(1U, current->_refcount_value());
  CORBA::release(current);
}

} // namespace
