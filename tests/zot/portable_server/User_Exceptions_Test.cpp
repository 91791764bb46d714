// The fourteen PortableServer user exceptions: ForwardRequest's reference
// and CDR form, the thirteen that never travel, and what every one keeps
// of its class through copies and raising.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Broker_CDR.h"
#include "support/Expect_Raises.h"
#include "support/Log_Capture.h"
#include "support/PortableServer_Doubles.h"
#include "support/Reference_CDR.h"
#include "support/Test_ORB.h"
#include "zot/portable_server/ForwardRequest.h"

namespace {

namespace PS = PortableServer;

// Exercises the exception classes in two ways. The ForwardRequest tests use exact reference counts
// to see who holds the target, and compare encoded octets with ones built separately through
// Reference_CDR. The tests of the whole family instead run over a table in which exception_case()
// hides each class behind callables, so one loop can create, copy, raise and downcast them all.
// Every expected repository id is put together from this prefix, a path and the version suffix.
const std::string prefix = "IDL:omg.org/PortableServer/";

// A nil reference in CDR is a type id string followed by a profile count of zero. Alignment here
// is relative to the start of these octets, so a caller appending them must first reach a 4-octet
// boundary.
qel_test::Bytes nil_reference() {
  qel_test::Reference_CDR r(QEL_CDR::BYTE_ORDER_NATIVE ==
                            QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
  r.string("").align(4).ulong(0);
  return r.bytes();
}

TEST(ForwardRequest, HoldsOneCountPerCopyAndKeepsItThroughSelfAssignment) {
  CORBA::Object_var target = new zot_test::Test_POA;
  // The variable target itself accounts for one, so each expected value below is one plus the
  // number of exceptions holding the reference.
  auto count = [&] { return target->_refcount_value(); };
  {
    PS::ForwardRequest made(target.in());
    EXPECT_EQ(2U, count());
    EXPECT_EQ(target.in(), made.forward_reference.in());
    PS::ForwardRequest copy(made);
    EXPECT_EQ(3U, count());
    PS::ForwardRequest assigned;
    assigned = made;
    // Four: target, made, copy and assigned.
    EXPECT_EQ(4U, count());
    PS::ForwardRequest &same = assigned;
    // Self-assignment must neither add a count nor drop the one held, so the count stays at four.
    assigned = same;
    EXPECT_EQ(4U, count());
    EXPECT_EQ(target.in(), assigned.forward_reference.in());
    // Assigning an exception that holds nil has to release the old reference, taking the count
    // from four to three, while the repository id stays that of the class.
    assigned = PS::ForwardRequest();
    EXPECT_EQ(3U, count());
    EXPECT_EQ(nullptr, assigned.forward_reference.in());
    EXPECT_EQ(prefix + "ForwardRequest:2.3", assigned._rep_id());
  }
  EXPECT_EQ(1U, count());
  PS::ForwardRequest nil(nullptr);
  EXPECT_EQ(nullptr, nil.forward_reference.in());
}

TEST(ForwardRequest, NilReferenceEncodesAfterTheIdAndDecodesToNil) {
  PS::ForwardRequest e;
  ZOT_OutputCDR out;
  e._zot_encode(out);
  qel_test::Reference_CDR expected(QEL_CDR::BYTE_ORDER_NATIVE ==
                                   QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
  // The id has 45 characters, so with its 4-octet length and closing NUL it takes 50 octets; the
  // loop below then adds two zeros to reach 52.
  expected.string(prefix + "ForwardRequest:2.3");
  qel_test::Bytes want = expected.bytes();
  // The reference follows the id at the stream's own 4-octet boundary.
  while (want.size() % 4 != 0)
    want.push_back(0);
  const qel_test::Bytes nil = nil_reference();
  want.insert(want.end(), nil.begin(), nil.end());
  EXPECT_EQ(want, qel_test::written(out));

  CORBA::Object_var local = new zot_test::Test_POA;
  // Starts out holding a live reference, so that decoding nil must replace it and give its count
  // back, not merely leave a nil member as it was.
  PS::ForwardRequest read(local.in());
  qel_test::Broker_Input in(nil);
  read._zot_decode(in.cdr());
  EXPECT_EQ(nullptr, read.forward_reference.in());
  EXPECT_EQ(1U, local->_refcount_value());
}

// Non-nil references need an ORB: it makes the target from foo_ior, and its core is handed to the
// input streams that read the reference back.
class ForwardRequest_Live : public ::testing::Test {
protected:
  // The reference's octets as ForwardRequest's decoder reads them: without
  // the id.
  qel_test::Bytes reference_bytes() {
    CORBA::Object_var target = orb_.orb()->string_to_object(zot_test::foo_ior);
    ZOT_OutputCDR out;
    EXPECT_TRUE(out << target.in());
    return qel_test::written(out);
  }

  zot_test::Test_ORB orb_{"forward_request"};
};

TEST_F(ForwardRequest_Live, ReferenceTravelsAndComesBackEqual) {
  CORBA::Object_var target = orb_.orb()->string_to_object(zot_test::foo_ior);
  PS::ForwardRequest e(target.in());
  ZOT_OutputCDR out;
  e._zot_encode(out);
  qel_test::Broker_Input in(qel_test::written(out), QEL_CDR::BYTE_ORDER_NATIVE,
                            &orb_.core());
  // Encoding writes the id first but decoding starts at the reference, so the id has to be taken
  // off the stream before _zot_decode is called.
  CORBA::String_var id;
  ASSERT_TRUE(in.cdr() >> id.out());
  EXPECT_EQ(prefix + "ForwardRequest:2.3", id.in());
  PS::ForwardRequest read;
  read._zot_decode(in.cdr());
  // Equality is judged on the stringified reference, not on object pointers.
  EXPECT_EQ(zot_test::foo_ior, orb_.written(CORBA::Object::_duplicate(
                                   read.forward_reference.in())));
}

TEST_F(ForwardRequest_Live, StreamEndingInsideTheReferenceRaisesAndLeavesNil) {
  qel_test::Bytes bytes = reference_bytes();
  // Keeps the three cuts below distinct: even with 9 octets they would be 8, 4 and 3. The cut at 3
  // ends inside the type id's 4-octet length.
  ASSERT_GT(bytes.size(), 8U);
  // The reader's own complaints about the cut reference.
  qel_test::Quiet_Log quiet;
  for (size_t keep : {bytes.size() - 1, bytes.size() / 2, size_t{3}}) {
    SCOPED_TRACE(keep);
    CORBA::Object_var local = new zot_test::Test_POA;
    PS::ForwardRequest e(local.in());
    qel_test::Broker_Input in(
        qel_test::Bytes(bytes.begin(), bytes.begin() + keep),
        QEL_CDR::BYTE_ORDER_NATIVE, &orb_.core());
    EXPECT_THROW(e._zot_decode(in.cdr()), CORBA::MARSHAL);
    // A failed decode must not keep the earlier reference: the member becomes nil and the count
    // held on local is released.
    EXPECT_EQ(nullptr, e.forward_reference.in());
    EXPECT_EQ(1U, local->_refcount_value());
  }
}

// What a test asks of one exception class.
struct Exception_Case {
  std::string id;
  std::string name;
  CORBA::TypeCode_ptr tc;
  // Returns a new default-constructed exception that the caller owns.
  std::function<CORBA::UserException *()> make;
  // Whether `e` is of the class (by _downcast).
  std::function<bool(CORBA::Exception *)> is;
  // Raises `e` and answers whether it was caught as the class.
  std::function<bool(const CORBA::Exception &)> raises_as;
  // True only for ForwardRequest, which the test of classes without a CDR form skips.
  bool travels;
};

// Binds E into captureless lambdas and a function pointer, so cases of unrelated classes fit one
// vector. E must be default-constructible, and path must be its scoped name with slashes, since
// both id and name come from it.
template <class E>
Exception_Case exception_case(const std::string &path, CORBA::TypeCode_ptr tc,
                              bool travels = false) {
  // "POA/NoServant" gives "NoServant". With no slash, rfind returns npos and adding 1 wraps to 0,
  // so "ForwardRequest" is kept whole.
  const std::string name = path.substr(path.rfind('/') + 1);
  return {prefix + path + ":2.3",
          name,
          tc,
          [] { return new E; },
          [](CORBA::Exception *e) { return E::_downcast(e) != nullptr; },
          &zot_test::raises_as<E>,
          travels};
}

// Builds the table anew on each call, so the type code pointers are read while a test runs and not
// during static initialization.
std::vector<Exception_Case> exception_cases() {
  return {
      exception_case<PS::ForwardRequest>("ForwardRequest",
                                         PS::_tc_ForwardRequest, true),
      exception_case<PS::POAManager::AdapterInactive>(
          "POAManager/AdapterInactive", PS::POAManager::_tc_AdapterInactive),
      exception_case<PS::POAManagerFactory::ManagerAlreadyExists>(
          "POAManagerFactory/ManagerAlreadyExists",
          PS::POAManagerFactory::_tc_ManagerAlreadyExists),
      exception_case<PS::POA::AdapterAlreadyExists>(
          "POA/AdapterAlreadyExists", PS::POA::_tc_AdapterAlreadyExists),
      exception_case<PS::POA::AdapterNonExistent>(
          "POA/AdapterNonExistent", PS::POA::_tc_AdapterNonExistent),
      exception_case<PS::POA::InvalidPolicy>("POA/InvalidPolicy",
                                             PS::POA::_tc_InvalidPolicy),
      exception_case<PS::POA::NoServant>("POA/NoServant",
                                         PS::POA::_tc_NoServant),
      exception_case<PS::POA::ObjectAlreadyActive>(
          "POA/ObjectAlreadyActive", PS::POA::_tc_ObjectAlreadyActive),
      exception_case<PS::POA::ObjectNotActive>("POA/ObjectNotActive",
                                               PS::POA::_tc_ObjectNotActive),
      exception_case<PS::POA::ServantAlreadyActive>(
          "POA/ServantAlreadyActive", PS::POA::_tc_ServantAlreadyActive),
      exception_case<PS::POA::ServantNotActive>("POA/ServantNotActive",
                                                PS::POA::_tc_ServantNotActive),
      exception_case<PS::POA::WrongAdapter>("POA/WrongAdapter",
                                            PS::POA::_tc_WrongAdapter),
      exception_case<PS::POA::WrongPolicy>("POA/WrongPolicy",
                                           PS::POA::_tc_WrongPolicy),
      exception_case<PS::Current::NoContext>("Current/NoContext",
                                             PS::Current::_tc_NoContext)};
}

TEST(PortableServer_Exceptions, KeepTheirClassThroughCopiesAndRaising) {
  // Kept in a named vector because the inner loop recognizes a case's own entry by its address.
  const std::vector<Exception_Case> cases = exception_cases();
  for (const Exception_Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CORBA::UserException> e(c.make());
    EXPECT_EQ(c.id, e->_rep_id());
    EXPECT_EQ(c.name, e->_name());
    EXPECT_EQ(c.tc, e->_zot_type());
    // The copy is owned here and known only through the base class, so the checks after it show
    // that duplication kept the derived class.
    std::unique_ptr<CORBA::Exception> copy(e->_zot_duplicate());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(c.id, copy->_rep_id());
    EXPECT_TRUE(c.raises_as(*copy));
    // Each class is itself and none of the others.
    for (const Exception_Case &other : cases)
      EXPECT_EQ(&other == &c, other.is(copy.get())) << other.name;
    EXPECT_FALSE(c.is(nullptr));
  }
}

TEST(PortableServer_Exceptions, OnlyForwardRequestHasACdrForm) {
  for (const Exception_Case &c : exception_cases()) {
    if (c.travels)
      continue;
    SCOPED_TRACE(c.name);
    std::unique_ptr<CORBA::UserException> e(c.make());
    ZOT_OutputCDR out;
    EXPECT_THROW(e->_zot_encode(out), CORBA::MARSHAL);
    // Encoding must raise before even the id is written.
    EXPECT_EQ(0U, out.total_length());
    qel_test::Broker_Input in(qel_test::Bytes(8, 0));
    EXPECT_THROW(e->_zot_decode(in.cdr()), CORBA::MARSHAL);
    // Decoding must raise without consuming any of the eight octets available.
    EXPECT_EQ(8U, in.cdr().length());
  }
}

TEST(PortableServer_Exceptions, InvalidPolicyCarriesItsIndexButNeverTravels) {
  PS::POA::InvalidPolicy unset;
  EXPECT_EQ(0, unset.index);
  PS::POA::InvalidPolicy set(3);
  EXPECT_EQ(3, set.index);
  std::unique_ptr<CORBA::Exception> copy(set._zot_duplicate());
  try {
    // Raised through a base pointer; catching InvalidPolicy with index 3 shows that neither the
    // copy nor the throw slices the exception.
    copy->_raise();
    FAIL() << "not raised";
  } catch (const PS::POA::InvalidPolicy &raised) {
    EXPECT_EQ(3, raised.index);
  }
  ZOT_OutputCDR out;
  EXPECT_THROW(set._zot_encode(out), CORBA::MARSHAL);
  EXPECT_EQ(0U, out.total_length());
}

TEST(PortableServer_Exceptions, AllocAndAnyDestructor) {
  std::unique_ptr<CORBA::Exception> made(PS::POA::WrongPolicy::_alloc());
  ASSERT_NE(nullptr, PS::POA::WrongPolicy::_downcast(made.get()));
  EXPECT_EQ(nullptr, PS::POA::NoServant::_downcast(made.get()));
  const CORBA::Exception *held = made.get();
  // The const overload must return the same object, not a copy.
  EXPECT_EQ(held, PS::POA::WrongPolicy::_downcast(held));
  PS::ForwardRequest::_zot_any_destructor(nullptr);
  CORBA::Object_var target = new zot_test::Test_POA;
  // The destructor function must delete the exception it is given; otherwise the count taken on
  // target would remain and the check below would see 2.
  PS::ForwardRequest::_zot_any_destructor(new PS::ForwardRequest(target.in()));
  EXPECT_EQ(1U, target->_refcount_value());
}

} // namespace
