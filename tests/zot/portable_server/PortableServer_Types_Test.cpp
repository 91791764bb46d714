// The PortableServer types as values: their TypeCodes against the module's
// table, the policy values and ForwardRequest in Any values and on
// streams, and the two sequences of local references.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/Broker_CDR.h"
#include "support/PortableServer_Doubles.h"
#include "support/Test_ORB.h"
#include "zot/any_typecode/Standard_TypeCodes.h"
#include "zot/any_typecode/TypeCode.h"
#include "zot/portable_server/PortableServer_Any.h"

namespace {

namespace PS = PortableServer;

// Checks the TypeCodes by walking one table of expectations, and the policy enums by running
// shared generic checks over their types. module_table() pairs each constant with its kind, path
// and contents, and the TypeCode tests compare the live objects with it. for_each_policy_value()
// hands each enum type and its TypeCode to a lambda, which sends numbers through CDR streams and
// Any values. The later tests follow reference counts through Any values and sequences to show who
// owns an object reference at each point.
typedef std::vector<std::pair<std::string, CORBA::TCKind>> Members;

// One row of the table. A row fills only what its kind calls for: members for exceptions,
// enumerators for enums, content for aliases. The test reads the other fields for no other kind.
struct Expected {
  CORBA::TypeCode_ptr tc;
  CORBA::TCKind kind;
  // The id's path inside the module.
  std::string path;
  Members members;
  std::vector<std::string> enumerators;
  // An alias's content, or the element of an alias's anonymous sequence.
  CORBA::TypeCode_ptr content = nullptr;
  // Tells how to read content: false compares it with the alias's own content type, true with the
  // element type one level further down.
  bool of_sequence = false;
};

Expected local(CORBA::TypeCode_ptr tc, const std::string &path) {
  return {tc, CORBA::tk_local_interface, path, {}, {}};
}
// A row without members is still a check: the TypeCode must then report a member count of 0.
Expected except(CORBA::TypeCode_ptr tc, const std::string &path,
                Members members = {}) {
  return {tc, CORBA::tk_except, path, std::move(members), {}};
}
Expected enumeration(CORBA::TypeCode_ptr tc, const std::string &path,
                     std::vector<std::string> names) {
  return {tc, CORBA::tk_enum, path, {}, std::move(names)};
}
Expected alias(CORBA::TypeCode_ptr tc, const std::string &path,
               CORBA::TypeCode_ptr content, bool of_sequence) {
  return {tc, CORBA::tk_alias, path, {}, {}, content, of_sequence};
}

// The module's forty constants, as its IDL declares them.
std::vector<Expected> module_table() {
  // The TypeCode pointers are borrowed from the constants and are not released. The order of the
  // rows does not matter, but a row added or dropped must be matched by the size check in
  // EveryConstantMatchesTheModule.
  return {
      alias(PS::_tc_ObjectId, "ObjectId", CORBA::_tc_OctetSeq, false),
      local(PS::_tc_POAManager, "POAManager"),
      enumeration(PS::POAManager::_tc_State, "POAManager/State",
                  {"HOLDING", "ACTIVE", "DISCARDING", "INACTIVE"}),
      except(PS::POAManager::_tc_AdapterInactive, "POAManager/AdapterInactive"),
      local(PS::_tc_POAManagerFactory, "POAManagerFactory"),
      alias(PS::POAManagerFactory::_tc_POAManagerSeq,
            "POAManagerFactory/POAManagerSeq", PS::_tc_POAManager, true),
      except(PS::POAManagerFactory::_tc_ManagerAlreadyExists,
             "POAManagerFactory/ManagerAlreadyExists"),
      alias(PS::_tc_POAList, "POAList", PS::_tc_POA, true),
      local(PS::_tc_POA, "POA"),
      except(PS::POA::_tc_AdapterAlreadyExists, "POA/AdapterAlreadyExists"),
      except(PS::POA::_tc_AdapterNonExistent, "POA/AdapterNonExistent"),
      except(PS::POA::_tc_InvalidPolicy, "POA/InvalidPolicy",
             {{"index", CORBA::tk_ushort}}),
      except(PS::POA::_tc_NoServant, "POA/NoServant"),
      except(PS::POA::_tc_ObjectAlreadyActive, "POA/ObjectAlreadyActive"),
      except(PS::POA::_tc_ObjectNotActive, "POA/ObjectNotActive"),
      except(PS::POA::_tc_ServantAlreadyActive, "POA/ServantAlreadyActive"),
      except(PS::POA::_tc_ServantNotActive, "POA/ServantNotActive"),
      except(PS::POA::_tc_WrongAdapter, "POA/WrongAdapter"),
      except(PS::POA::_tc_WrongPolicy, "POA/WrongPolicy"),
      local(PS::_tc_Current, "Current"),
      except(PS::Current::_tc_NoContext, "Current/NoContext"),
      local(PS::_tc_AdapterActivator, "AdapterActivator"),
      except(PS::_tc_ForwardRequest, "ForwardRequest",
             {{"forward_reference", CORBA::tk_objref}}),
      enumeration(PS::_tc_IdAssignmentPolicyValue, "IdAssignmentPolicyValue",
                  {"USER_ID", "SYSTEM_ID"}),
      local(PS::_tc_IdAssignmentPolicy, "IdAssignmentPolicy"),
      enumeration(PS::_tc_IdUniquenessPolicyValue, "IdUniquenessPolicyValue",
                  {"UNIQUE_ID", "MULTIPLE_ID"}),
      local(PS::_tc_IdUniquenessPolicy, "IdUniquenessPolicy"),
      enumeration(PS::_tc_ImplicitActivationPolicyValue,
                  "ImplicitActivationPolicyValue",
                  {"IMPLICIT_ACTIVATION", "NO_IMPLICIT_ACTIVATION"}),
      local(PS::_tc_ImplicitActivationPolicy, "ImplicitActivationPolicy"),
      enumeration(PS::_tc_LifespanPolicyValue, "LifespanPolicyValue",
                  {"TRANSIENT", "PERSISTENT"}),
      local(PS::_tc_LifespanPolicy, "LifespanPolicy"),
      enumeration(PS::_tc_RequestProcessingPolicyValue,
                  "RequestProcessingPolicyValue",
                  {"USE_ACTIVE_OBJECT_MAP_ONLY", "USE_DEFAULT_SERVANT",
                   "USE_SERVANT_MANAGER"}),
      local(PS::_tc_RequestProcessingPolicy, "RequestProcessingPolicy"),
      local(PS::_tc_ServantActivator, "ServantActivator"),
      local(PS::_tc_ServantLocator, "ServantLocator"),
      local(PS::_tc_ServantManager, "ServantManager"),
      enumeration(PS::_tc_ServantRetentionPolicyValue,
                  "ServantRetentionPolicyValue", {"RETAIN", "NON_RETAIN"}),
      local(PS::_tc_ServantRetentionPolicy, "ServantRetentionPolicy"),
      enumeration(PS::_tc_ThreadPolicyValue, "ThreadPolicyValue",
                  {"ORB_CTRL_MODEL", "SINGLE_THREAD_MODEL"}),
      local(PS::_tc_ThreadPolicy, "ThreadPolicy")};
}

// A wrong pointer or member count ends the test at once, because the lines after it would
// dereference or index with it; other mismatches are recorded and the walk goes on.
TEST(PortableServer_TypeCodes, EveryConstantMatchesTheModule) {
  const std::vector<Expected> table = module_table();
  ASSERT_EQ(40U, table.size());
  for (const Expected &e : table) {
    SCOPED_TRACE(e.path);
    ASSERT_NE(nullptr, e.tc);
    EXPECT_EQ(e.kind, e.tc->kind());
    EXPECT_EQ("IDL:omg.org/PortableServer/" + e.path + ":2.3", e.tc->id());
    // The name is what follows the last slash: "POA/NoServant" gives "NoServant". For a path
    // without a slash, such as "POA", rfind() returns npos, and npos + 1 wraps to 0, so the whole
    // path is the name.
    EXPECT_EQ(e.path.substr(e.path.rfind('/') + 1), e.tc->name());
    if (e.kind == CORBA::tk_except) {
      ASSERT_EQ(e.members.size(), e.tc->member_count());
      for (CORBA::ULong i = 0; i < e.members.size(); ++i) {
        EXPECT_EQ(e.members[i].first, e.tc->member_name(i));
        // member_type() hands over a reference, as content_type() does below, so a _var holds it.
        CORBA::TypeCode_var type = e.tc->member_type(i);
        EXPECT_EQ(e.members[i].second, type->kind());
      }
    }
    if (e.kind == CORBA::tk_enum) {
      ASSERT_EQ(e.enumerators.size(), e.tc->member_count());
      for (CORBA::ULong i = 0; i < e.enumerators.size(); ++i)
        EXPECT_EQ(e.enumerators[i], e.tc->member_name(i));
    }
    if (e.kind == CORBA::tk_alias) {
      CORBA::TypeCode_var content = e.tc->content_type();
      if (e.of_sequence) {
        EXPECT_EQ(CORBA::tk_sequence, content->kind());
        // A length of 0 is how a sequence TypeCode says that it is unbounded.
        EXPECT_EQ(0U, content->length());
        CORBA::TypeCode_var element = content->content_type();
        // Compares pointers, not structure: the element must be the very constant in the table,
        // not an equal TypeCode built separately.
        EXPECT_EQ(e.content, element.in());
      } else {
        EXPECT_EQ(e.content, content.in());
      }
    }
  }
}

// Each pair is compared once, 40 * 39 / 2 = 780 in all, so two names sharing one TypeCode object
// would be found even if their contents looked right.
TEST(PortableServer_TypeCodes, ConstantsAreDistinctAndIgnoreCounting) {
  const std::vector<Expected> table = module_table();
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = i + 1; j < table.size(); ++j)
      EXPECT_NE(table[i].tc, table[j].tc) << table[i].path << table[j].path;
  // One duplicate is followed by two releases. If the constants were counted like ordinary
  // objects, the second release would give away the constant's own reference; kind() is then read
  // to show that it is still there.
  CORBA::TypeCode_ptr copy = CORBA::TypeCode::_duplicate(PS::_tc_POA);
  CORBA::release(copy);
  CORBA::release(copy);
  EXPECT_EQ(CORBA::tk_local_interface, PS::_tc_POA->kind());
  PS::ForwardRequest e;
  EXPECT_EQ(PS::_tc_ForwardRequest, e._zot_type());
}

// Each policy value type, for the cases every one of them must pass.
template <typename V> struct Value_Type { typedef V type; };

// A lambda with an auto parameter cannot be given a type argument directly, so the enum type
// travels as the type of an empty Value_Type object, and the lambda gets it back with decltype. A
// new policy enum needs one more call here to be covered by the shared checks.
template <class F> void for_each_policy_value(F f) {
  f(Value_Type<PS::ThreadPolicyValue>(), PS::_tc_ThreadPolicyValue);
  f(Value_Type<PS::LifespanPolicyValue>(), PS::_tc_LifespanPolicyValue);
  f(Value_Type<PS::IdUniquenessPolicyValue>(), PS::_tc_IdUniquenessPolicyValue);
  f(Value_Type<PS::IdAssignmentPolicyValue>(), PS::_tc_IdAssignmentPolicyValue);
  f(Value_Type<PS::ImplicitActivationPolicyValue>(),
    PS::_tc_ImplicitActivationPolicyValue);
  f(Value_Type<PS::ServantRetentionPolicyValue>(),
    PS::_tc_ServantRetentionPolicyValue);
  f(Value_Type<PS::RequestProcessingPolicyValue>(),
    PS::_tc_RequestProcessingPolicyValue);
}

// Builds the expected bytes with the stream itself, so the comparisons hold on hosts of either
// byte order.
qel_test::Bytes ulong_bytes(CORBA::ULong v) {
  ZOT_OutputCDR out;
  EXPECT_TRUE(out << v);
  return qel_test::written(out);
}

TEST(Policy_Values, NumbersOutsideTheEnumeratorsAreStoredUnchecked) {
  for_each_policy_value([](auto type, CORBA::TypeCode_ptr tc) {
    typedef typename decltype(type)::type V;
    SCOPED_TRACE(tc->name());
    // Starts at 1, so that the 7 seen below must have come from the stream. No policy enum has an
    // enumerator numbered 7; the largest, for request processing, is 2.
    V value = V(1);
    qel_test::Broker_Input in(ulong_bytes(7));
    ASSERT_TRUE(in.cdr() >> value);
    EXPECT_EQ(7U, static_cast<CORBA::ULong>(value));
    // Written back unchanged, and through an Any too.
    ZOT_OutputCDR out;
    ASSERT_TRUE(out << value);
    EXPECT_EQ(ulong_bytes(7), qel_test::written(out));
    CORBA::Any any;
    any <<= value;
    // Starts at 0 so that an extraction that reports success without storing anything is noticed.
    V extracted = V(0);
    ASSERT_TRUE(any >>= extracted);
    EXPECT_EQ(value, extracted);
  });
}

TEST(Policy_Values, ShortStreamLeavesTheTargetUnchanged) {
  for_each_policy_value([](auto type, CORBA::TypeCode_ptr tc) {
    typedef typename decltype(type)::type V;
    SCOPED_TRACE(tc->name());
    V value = V(1);
    // Three bytes are one short of the four an unsigned long takes, so the read must fail before
    // it assigns; the target holds 1 while the bytes are zeros, which makes a partial store
    // visible.
    qel_test::Broker_Input in(qel_test::Bytes(3, 0));
    EXPECT_FALSE(in.cdr() >> value);
    EXPECT_EQ(V(1), value);
  });
}

TEST(Policy_Values, WrittenAsAnAlignedUnsignedLongAfterAskingForRoom) {
  qel_test::Recording_Fragmentation_Strategy agree(0);
  std::unique_ptr<ZOT_OutputCDR> out(qel_test::fragmenting_stream(agree));
  // The single octet puts the stream at offset 1, so the enum that follows cannot be written
  // without padding.
  ASSERT_TRUE(*out << CORBA::Octet(9));
  ASSERT_TRUE(*out << PS::SINGLE_THREAD_MODEL);
  // The octet 9, then three zero bytes that bring the offset from 1 to 4, then the four bytes of
  // the value 1: eight bytes in all.
  qel_test::Bytes want = {9, 0, 0, 0};
  const qel_test::Bytes one = ulong_bytes(1);
  want.insert(want.end(), one.begin(), one.end());
  EXPECT_EQ(want, qel_test::written(*out));
  // Each of the two writes consulted the strategy once. The second offer is the enum's, with
  // alignment 4 and size 4.
  ASSERT_EQ(2U, agree.offers.size());
  EXPECT_EQ(std::make_pair(size_t{4}, size_t{4}), agree.offers[1]);

  qel_test::Recording_Fragmentation_Strategy refuse(-1);
  std::unique_ptr<ZOT_OutputCDR> refused(qel_test::fragmenting_stream(refuse));
  // When the strategy refuses, the write must fail and leave no bytes behind, not even padding.
  EXPECT_FALSE(*refused << PS::NON_RETAIN);
  EXPECT_EQ(0U, refused->total_length());
}

TEST(Policy_Values_In_Any, ExtractOnlyAsTheirOwnType) {
  CORBA::Any any;
  any <<= PS::USE_SERVANT_MANAGER;
  CORBA::TypeCode_var type = any.type();
  EXPECT_TRUE(type->equal(PS::_tc_RequestProcessingPolicyValue));
  PS::RequestProcessingPolicyValue processing = PS::USE_DEFAULT_SERVANT;
  ASSERT_TRUE(any >>= processing);
  // USE_SERVANT_MANAGER is the third enumerator and so has the number 2, which differs from the 1
  // that processing started with.
  EXPECT_EQ(2U, static_cast<CORBA::ULong>(processing));
  PS::ThreadPolicyValue thread = PS::SINGLE_THREAD_MODEL;
  // Both enums are carried as plain numbers, so only the TypeCode can tell them apart; the refused
  // extraction must also leave its target alone.
  EXPECT_FALSE(any >>= thread);
  EXPECT_EQ(PS::SINGLE_THREAD_MODEL, thread);

  CORBA::Any empty;
  EXPECT_FALSE(empty >>= processing);
  EXPECT_EQ(2U, static_cast<CORBA::ULong>(processing));
}

// The Any writes its TypeCode ahead of the value, and the reading Any relies on that to accept the
// extraction. The target starts as TRANSIENT, so PERSISTENT must have been read.
TEST(Policy_Values_In_Any, TravelAsUnsignedLongs) {
  CORBA::Any any;
  any <<= PS::PERSISTENT;
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << any);
  qel_test::Broker_Input in(qel_test::written(out));
  CORBA::Any read;
  ASSERT_TRUE(in.cdr() >> read);
  PS::LifespanPolicyValue value = PS::TRANSIENT;
  ASSERT_TRUE(read >>= value);
  EXPECT_EQ(PS::PERSISTENT, value);
}

class ForwardRequest_In_Any : public ::testing::Test {
protected:
  zot_test::Test_ORB orb_{"forward_request_any"};
};

// The inner scope destroys both the reference and the exception before the Any is written. The Any
// can only succeed if the insertion by reference made a copy with a reference of its own.
TEST_F(ForwardRequest_In_Any, CopyOutlivesTheSourceAndTravels) {
  CORBA::Any any;
  {
    CORBA::Object_var target = orb_.orb()->string_to_object(zot_test::foo_ior);
    PS::ForwardRequest source(target.in());
    any <<= source;
  }
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << any);
  // The stream is given the ORB core because it carries an object reference, which has to be
  // rebuilt within an ORB.
  qel_test::Broker_Input in(qel_test::written(out), QEL_CDR::BYTE_ORDER_NATIVE,
                            &orb_.core());
  CORBA::Any read;
  ASSERT_TRUE(in.cdr() >> read);
  CORBA::TypeCode_var type = read.type();
  EXPECT_TRUE(type->equivalent(PS::_tc_ForwardRequest));
  const PS::ForwardRequest *extracted = nullptr;
  ASSERT_TRUE(read >>= extracted);
  ASSERT_NE(nullptr, extracted);
  // The extracted exception still belongs to the Any, so a duplicate is handed on rather than its
  // own reference.
  EXPECT_EQ(zot_test::foo_ior, orb_.written(CORBA::Object::_duplicate(
                                   extracted->forward_reference.in())));
}

TEST_F(ForwardRequest_In_Any, TakenOverAndLentBack) {
  CORBA::Object_var target = new zot_test::Test_POA;
  {
    CORBA::Any any;
    // Inserting a pointer gives the exception to the Any without copying it: target holds one
    // reference and the exception one, hence 2. A copy left beside the original would make it 3.
    any <<= new PS::ForwardRequest(target.in());
    EXPECT_EQ(2U, target->_refcount_value());
    // Only lent: the Any still owns the exception, so it must not be deleted here, and the pointer
    // is good no longer than the Any. The count of 1 after the scope shows that the Any destroyed
    // it.
    PS::ForwardRequest *lent = nullptr;
    ASSERT_TRUE(any >>= lent);
    EXPECT_EQ(target.in(), lent->forward_reference.in());
    PS::ThreadPolicyValue other = PS::ORB_CTRL_MODEL;
    EXPECT_FALSE(any >>= other);
  }
  EXPECT_EQ(1U, target->_refcount_value());
  CORBA::Any holds_enum;
  holds_enum <<= PS::RETAIN;
  const PS::ForwardRequest *none = nullptr;
  EXPECT_FALSE(holds_enum >>= none);
  EXPECT_EQ(nullptr, none);
}

// Follows one POA's count through an owning sequence, a borrowed buffer and a sequence destroyed
// through its Any destructor.
TEST(Local_Reference_Sequences, OwnOnlyWhatTheyAreGiven) {
  PS::POAList three(3);
  EXPECT_EQ(0U, three.length());
  EXPECT_EQ(3U, three.maximum());
  // Growing the length within the maximum exposes elements nobody has assigned; they must read as
  // null references.
  three.length(3);
  for (CORBA::ULong i = 0; i < 3; ++i)
    EXPECT_EQ(nullptr, three[i]);

  PS::POA_var poa = new zot_test::Test_POA;
  {
    PS::POAList owning(2);
    owning.length(1);
    // The element takes over the duplicate, which makes 2, and the sequence gives it back when the
    // scope ends.
    owning[0] = PS::POA::_duplicate(poa.in());
    EXPECT_EQ(2U, poa->_refcount_value());
  }
  EXPECT_EQ(1U, poa->_refcount_value());

  PS::POA_ptr *buffer = PS::POAList::allocbuf(2);
  buffer[0] = PS::POA::_duplicate(poa.in());
  {
    // Maximum 2, length 1, and false for ownership: the sequence uses the buffer but must neither
    // release its references nor free it. That is why the count is still 2 after the scope and
    // buffer[0] can still be read.
    PS::POAList borrowing(2, 1, buffer, false);
    EXPECT_EQ(poa.in(), borrowing[0]);
  }
  EXPECT_EQ(2U, poa->_refcount_value());
  EXPECT_EQ(poa.in(), buffer[0]);
  // freebuf() releases the references in the buffer as well as its memory, so the count falls from
  // 2 to 1 without a separate release.
  PS::POAList::freebuf(buffer);
  EXPECT_EQ(1U, poa->_refcount_value());

  PS::POAManager_var manager = new zot_test::Test_POAManager;
  {
    auto *seq = new PS::POAManagerFactory::POAManagerSeq(1);
    seq->length(1);
    (*seq)[0] = PS::POAManager::_duplicate(manager.in());
    // Stands in for delete: it destroys the sequence together with the reference in it, so seq
    // must not be used or deleted afterwards.
    PS::POAManagerFactory::POAManagerSeq::_zot_any_destructor(seq);
  }
  EXPECT_EQ(1U, manager->_refcount_value());
  // A null pointer must be accepted and do nothing.
  PS::POAList::_zot_any_destructor(nullptr);
}

} // namespace
