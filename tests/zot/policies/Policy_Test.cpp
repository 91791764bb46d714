/*
 * Checks CORBA policies in memory and on the wire: local policies, proxies made from received
 * references, lists, type sequences, the two policy exceptions and the holder types. The wire
 * tests compare encoded bytes with an expected sequence, or feed bytes through a Broker_Input and
 * look at what was decoded. Two rules run through them: a local policy cannot be marshalled, while
 * a received reference can be written out again byte for byte. Tests that need such a reference
 * share one helper, which encodes an object reference with a single made-up profile.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qel/Log_Msg.h"
#include "zot/standard/IOP.h"
#include "zot/policies/Policy.h"
#include "zot/policies/PolicyError.h"
#include "zot/types/SystemException.h"
#include "support/Broker_CDR.h"
#include "support/Profile_Doubles.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "support/Fresh_Process.h"
#include "support/Log_Capture.h"
#include "support/Reference_CDR.h"
#include "support/Test_Policy.h"

namespace {

using qel_test::Broker_Input;
using qel_test::Bytes;
using qel_test::Reference_CDR;
using qel_test::Test_Policy;
using qel_test::written;

// Overrides only the three operations every policy must answer.
class Minimal_Policy : public virtual CORBA::Policy,
                       public virtual CORBA::LocalObject {
public:
  CORBA::PolicyType policy_type() override { return 1000; }
  // Returns a new object whose first reference belongs to the caller.
  CORBA::Policy_ptr copy() override { return new Minimal_Policy; }
  void destroy() override {}
};

// Local like the policy above but without the Policy base, so narrowing it has to fail.
class Not_A_Policy : public virtual CORBA::LocalObject {};

// The bytes of a reference to a remote object with one profile.
Bytes remote_reference() {
  IOP::IOR ior;
  ior.type_id = "IDL:omg.org/CORBA/Policy:1.0";
  ior.profiles.length(1);
  ior.profiles[0].profile_data.length(4);
  // The bytes 0, 1, 2, 3 only have to survive the round trip, as no test here invokes the
  // reference.
  for (CORBA::ULong i = 0; i < 4; ++i)
    ior.profiles[0].profile_data[i] = static_cast<CORBA::Octet>(i);
  ZOT_OutputCDR out;
  EXPECT_TRUE(out << ior);
  return written(out);
}

TEST(Policy, ALocalPolicyHasTheBaseDefaults) {
  CORBA::Policy_var p = new Minimal_Policy;
  EXPECT_EQ(ZOT_CACHED_POLICY_UNCACHED, p->_zot_cached_type());
  EXPECT_EQ(ZOT_POLICY_DEFAULT_SCOPE, p->_zot_scope());
  ZOT_OutputCDR out;
  // The base versions report failure, so a policy without an encoding of its own is not mistaken
  // for one that was written.
  EXPECT_FALSE(p->_zot_encode(out));
  Broker_Input in(Bytes{0, 0, 0, 0});
  EXPECT_FALSE(p->_zot_decode(in.cdr()));
  EXPECT_TRUE(p->_is_a("IDL:omg.org/CORBA/Policy:1.0"));
  EXPECT_TRUE(p->_is_a("IDL:omg.org/CORBA/Object:1.0"));
  EXPECT_STREQ("IDL:omg.org/CORBA/Policy:1.0", p->_interface_repository_id());
  // A local object cannot travel.
  EXPECT_FALSE(out << p.in());
}

TEST(Policy, NarrowingLocalObjects) {
  EXPECT_EQ(nullptr, CORBA::Policy::_narrow(nullptr));
  EXPECT_EQ(nullptr, CORBA::Policy::_unchecked_narrow(nullptr));

  CORBA::Object_ptr other = new Not_A_Policy;
  EXPECT_EQ(nullptr, CORBA::Policy::_unchecked_narrow(other));
  // A failed narrow neither keeps a reference nor uses one up, so the count is still 1 and the
  // test releases its own.
  EXPECT_EQ(1u, other->_refcount_value());
  CORBA::release(other);

  CORBA::Policy_var policy = new Minimal_Policy;
  CORBA::Policy_var narrowed =
      CORBA::Policy::_narrow(static_cast<CORBA::Object_ptr>(policy.in()));
  EXPECT_EQ(policy.in(), narrowed.in());
  // Narrowing a local object gives the same object with one more reference, here one for each
  // Policy_var.
  EXPECT_EQ(2u, policy->_refcount_value());
}

TEST(Policy, AReceivedReferenceBecomesAProxyHoldingItsIor) {
  // Read lazily the reference only holds its IOR, which the proxy takes.
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_reference_core("lazy", true));
  // The stream carries the core, whose settings decide how the reference is read. The core is
  // declared first and so outlives the stream and the references.
  Broker_Input in(remote_reference(), QEL_CDR::BYTE_ORDER_NATIVE, core.get());
  CORBA::Object_ptr obj = nullptr;
  ASSERT_TRUE(in.cdr() >> obj);
  ASSERT_NE(nullptr, obj);
  CORBA::Policy_var proxy = CORBA::Policy::_unchecked_narrow(obj);
  ASSERT_NE(nullptr, proxy.in());
  EXPECT_FALSE(proxy->_is_local());
  ASSERT_NE(nullptr, proxy->ior());
  EXPECT_EQ(nullptr, obj->ior()); // the IOR moved to the proxy
  // Releasing the object before the write shows that the proxy no longer depends on it.
  CORBA::release(obj);
  // Writing the proxy writes the reference it was made from.
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << proxy.in());
  EXPECT_EQ(remote_reference(), written(out));
  // The proxy's operations are invocations: the object adapter's Policy
  // skeleton tests call them over 127.0.0.1.
}

TEST(Policy, AnEagerlyReadReferenceBecomesAProxySharingItsStub) {
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_reference_core("eager", false));
  Broker_Input in(remote_reference(), QEL_CDR::BYTE_ORDER_NATIVE, core.get());
  CORBA::Object_ptr obj = nullptr;
  ASSERT_TRUE(in.cdr() >> obj);
  ASSERT_NE(nullptr, obj->_stubobj());
  CORBA::Policy_var proxy = CORBA::Policy::_unchecked_narrow(obj);
  ASSERT_NE(nullptr, proxy.in());
  // The reference already has a stub, so both objects share it. The proxy must keep it usable
  // after the object is released below.
  EXPECT_EQ(obj->_stubobj(), proxy->_stubobj());
  CORBA::release(obj);
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << proxy.in());
  EXPECT_EQ(remote_reference(), written(out));
}

TEST(PolicyList, NilElementsTravelAsNilReferences) {
  CORBA::PolicyList list;
  list.length(2);
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << list);
  // An empty type id and no profiles: string length 1, the terminating zero, three bytes of
  // padding, then a profile count of 0. That makes 12 bytes, with numbers in little-endian order.
  const Bytes nil = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes expected = {2, 0, 0, 0};
  expected.insert(expected.end(), nil.begin(), nil.end());
  expected.insert(expected.end(), nil.begin(), nil.end());
  EXPECT_EQ(expected, written(out));

  Broker_Input in(expected);
  CORBA::PolicyList back;
  ASSERT_TRUE(in.cdr() >> back);
  ASSERT_EQ(2u, back.length());
  EXPECT_EQ(nullptr, back[0]);
  EXPECT_EQ(nullptr, back[1]);

  // A local policy in the list cannot travel.
  list[1] = new Minimal_Policy;
  // One local element fails the whole list, although the nil at index 0 could travel.
  ZOT_OutputCDR refused;
  EXPECT_FALSE(refused << list);
}

TEST(PolicyList, ReceivedReferencesBecomeProxies) {
  // The count of 1 takes four bytes, so the reference after it keeps the four-byte alignment it
  // was encoded with.
  Bytes bytes = {1, 0, 0, 0};
  const Bytes reference = remote_reference();
  bytes.insert(bytes.end(), reference.begin(), reference.end());
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_reference_core("list", false));
  Broker_Input in(bytes, QEL_CDR::BYTE_ORDER_NATIVE, core.get());
  CORBA::PolicyList list;
  ASSERT_TRUE(in.cdr() >> list);
  ASSERT_EQ(1u, list.length());
  ASSERT_NE(nullptr, list[0]);
  EXPECT_FALSE(list[0]->_is_local());
}

TEST(PolicyList, ALengthBeyondTheDataLeavesTheListUnchanged) {
  CORBA::PolicyList list;
  list.length(1);
  list[0] = new Minimal_Policy;
  CORBA::Policy_ptr const kept = list[0];
  // Reads as a length of 65535 with only four bytes left. The list must not be resized before that
  // is noticed, or the policy in it would be lost.
  Broker_Input in(Bytes{0xFF, 0xFF, 0, 0, 1, 0, 0, 0});
  EXPECT_FALSE(in.cdr() >> list);
  ASSERT_EQ(1u, list.length());
  EXPECT_EQ(kept, list[0]);
}

TEST(PolicyTypes, SequencesAndOverrideModesTravel) {
  CORBA::PolicyTypeSeq types;
  types.length(2);
  types[0] = 37;
  types[1] = 42;
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << types);
  ASSERT_TRUE(out << CORBA::ADD_OVERRIDE);
  // Four bytes for each number: the count 2, the types 37 and 42, and ADD_OVERRIDE as 1.
  EXPECT_EQ((Bytes{2, 0, 0, 0, 37, 0, 0, 0, 42, 0, 0, 0, 1, 0, 0, 0}),
            written(out));

  Broker_Input in(Bytes{7, 0, 0, 0});
  CORBA::SetOverrideType mode = CORBA::SET_OVERRIDE;
  ASSERT_TRUE(in.cdr() >> mode);
  EXPECT_EQ(7u, static_cast<CORBA::ULong>(mode)); // no range test here
  // The four bytes are used up, so this read fails and has to leave the 7 in place.
  EXPECT_FALSE(in.cdr() >> mode);
  EXPECT_EQ(7u, static_cast<CORBA::ULong>(mode));
}

TEST(PolicyError, TheExceptionsCarryTheirMembers) {
  CORBA::PolicyError error(CORBA::BAD_POLICY_VALUE);
  ZOT_OutputCDR out;
  // Encoding puts the repository id first and then the reason as a 16-bit number, 3 for
  // BAD_POLICY_VALUE.
  error._zot_encode(out);
  const std::string id = "IDL:omg.org/CORBA/PolicyError:1.0";
  const Bytes expected = Reference_CDR(false).string(id).ushort(3).bytes();
  EXPECT_EQ(expected, written(out));

  // Decoding reads the member that follows the id.
  Broker_Input in(Bytes{4, 0});
  CORBA::PolicyError decoded;
  decoded._zot_decode(in.cdr());
  EXPECT_EQ(CORBA::UNSUPPORTED_POLICY_VALUE, decoded.reason);
  Broker_Input empty(Bytes{});
  // The >> operators above return false when data runs out; an exception's decode throws MARSHAL
  // instead.
  EXPECT_THROW(decoded._zot_decode(empty.cdr()), CORBA::MARSHAL);

  // The duplicate is held by its base type, so both _downcast and the typed catch below show that
  // it kept its real type and its reason.
  std::unique_ptr<CORBA::Exception> copy(error._zot_duplicate());
  ASSERT_NE(nullptr, CORBA::PolicyError::_downcast(copy.get()));
  EXPECT_EQ(CORBA::BAD_POLICY_VALUE,
            CORBA::PolicyError::_downcast(copy.get())->reason);
  try {
    copy->_raise();
    FAIL() << "nothing raised";
  } catch (const CORBA::PolicyError &raised) {
    EXPECT_EQ(CORBA::BAD_POLICY_VALUE, raised.reason);
  }
}

TEST(PolicyError, InvalidPoliciesWithNoIndicesIsItsIdAndAZeroCount) {
  CORBA::InvalidPolicies none;
  ZOT_OutputCDR out;
  none._zot_encode(out);
  const std::string id = "IDL:omg.org/CORBA/InvalidPolicies:1.0";
  const Bytes expected = Reference_CDR(false).string(id).ulong(0).bytes();
  EXPECT_EQ(expected, written(out));

  CORBA::UShortSeq indices;
  indices.length(2);
  indices[0] = 1;
  indices[1] = 4;
  CORBA::InvalidPolicies some(indices);
  indices[0] = 9; // a deep copy was taken
  // The count 2, then the 16-bit indices 1 and 4. As with PolicyError, no id comes first.
  Broker_Input in(Bytes{2, 0, 0, 0, 1, 0, 4, 0});
  CORBA::InvalidPolicies decoded;
  decoded._zot_decode(in.cdr());
  ASSERT_EQ(2u, decoded.indices.length());
  EXPECT_EQ(4, decoded.indices[1]);
  EXPECT_EQ(1, some.indices[0]);
  // An exception from _alloc knows its id before anything is decoded into it.
  std::unique_ptr<CORBA::Exception> fresh(CORBA::InvalidPolicies::_alloc());
  EXPECT_STREQ(id.c_str(), fresh->_rep_id());
}

TEST(PolicyError, TypeCodesNeedTheAnyLibrary) {
  // No test before may have loaded that library into the process.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  EXPECT_EQ(nullptr, CORBA::PolicyError()._zot_type());
  EXPECT_EQ(nullptr, CORBA::InvalidPolicies()._zot_type());
  // Two calls leave two messages, so a failed lookup is reported each time.
  ASSERT_EQ(2u, capture.texts.size());
  EXPECT_NE(std::string::npos,
            capture.last().find("Unable to find the AnyTypeCode Adapter"));
}

TEST(Policy_Holders, VarsAndOutsOwnWhatTheyHold) {
  CORBA::Policy_var a = new Test_Policy(1, 1);
  CORBA::Policy_var b = a;
  EXPECT_EQ(2u, a->_refcount_value());
  CORBA::Policy_ptr raw = nullptr;
  {
    // The out holder writes through to raw, so the duplicate belongs to the test once the scope
    // ends. With a and b that makes three references.
    CORBA::Policy_out out(raw);
    out = CORBA::Policy::_duplicate(a.in());
  }
  EXPECT_EQ(a.in(), raw);
  EXPECT_EQ(3u, a->_refcount_value());
  CORBA::release(raw);
  b = nullptr;
  EXPECT_EQ(1u, a->_refcount_value());

  CORBA::PolicyList_var list = new CORBA::PolicyList;
  list->length(1);
  list[0] = CORBA::Policy::_duplicate(a.in());
  // Copying this holder copies the sequence, so the policy is now counted by a, by list[0] and by
  // the copied element.
  CORBA::PolicyList_var copy = list;
  EXPECT_EQ(3u, a->_refcount_value());
  CORBA::PolicyList *out_target = nullptr;
  {
    CORBA::PolicyList_out out(out_target);
    // _retn gives up ownership, so copy will not free the sequence and the delete below is the
    // only one.
    out = copy._retn();
  }
  ASSERT_NE(nullptr, out_target);
  // Deleting the sequence releases its element, which takes the count from 3 to 2.
  delete out_target;
  EXPECT_EQ(2u, a->_refcount_value());
}

} // namespace
