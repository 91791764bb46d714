// POAs that retain nothing (NON_RETAIN, with a default servant or a servant
// locator): what they refuse, the system ids they invent (a counter and the
// seconds, in an id of the process's system id size) and the ids they take,
// read back from their references.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/Map_Servant.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/orb/ORB.h"
#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/POA.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;

namespace {

const std::string wrong_policy =
    "IDL:omg.org/PortableServer/POA/WrongPolicy:2.3";

// The id of the exception `call` raises, with the minor code of a system
// exception; "" when none.
std::string raised(const std::function<void()> &call,
                   CORBA::ULong *minor = nullptr) {
  try {
    call();
    return "";
  } catch (const CORBA::SystemException &ex) {
    if (minor != nullptr)
      *minor = ex.minor();
    return ex._rep_id();
  } catch (const CORBA::Exception &ex) {
    return ex._rep_id();
  }
}

std::string text(const PS::ObjectId &id) {
  return std::string(reinterpret_cast<const char *>(id.get_buffer()),
                     id.length());
}

void append(CORBA::PolicyList &list, CORBA::Policy_ptr policy) {
  const CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n] = policy;
}

class NonRetain_Strategy_Test : public ::testing::Test {
protected:
  void SetUp() override {
    orb_ = zot_test::own_orb("non_retain",
                             {"-ORBListenEndpoints", "iiop://127.0.0.1:0"});
    root_ = zot_test::Root_POA(orb_.in(), zot_test::Root_POA::holding);
  }
  void TearDown() override {
    root_.reset();
    orb_->destroy();
  }

  // A NON_RETAIN child: with a default servant (MULTIPLE_ID) or a servant
  // manager (a locator), transient or persistent.
  PS::POA_ptr non_retain(const char *name, bool default_servant,
                         bool persistent = false) {
    CORBA::PolicyList policies;
    append(policies, root_->create_servant_retention_policy(PS::NON_RETAIN));
    append(policies, root_->create_request_processing_policy(
                         default_servant ? PS::USE_DEFAULT_SERVANT
                                         : PS::USE_SERVANT_MANAGER));
    if (default_servant)
      append(policies, root_->create_id_uniqueness_policy(PS::MULTIPLE_ID));
    if (persistent)
      append(policies, root_->create_lifespan_policy(PS::PERSISTENT));
    return root_->create_POA(name, PS::POAManager::_nil(), policies);
  }

  CORBA::ORB_var orb_;
  zot_test::Root_POA root_;
};

// What needs remembered objects is refused under either request
// processing; what needs none works.
TEST_F(NonRetain_Strategy_Test, OperationsOnRememberedObjectsAreWrongPolicy) {
  zot_test::Map_Servant servant;
  PS::ObjectId id;
  id.length(12);
  for (const bool default_servant : {true, false}) {
    SCOPED_TRACE(default_servant ? "default servant" : "servant locator");
    PS::POA_var poa = non_retain("NR", default_servant);
    struct Row {
      const char *what;
      std::function<void()> call;
    };
    const Row rows[] = {
        {"activate_object",
         [&] { PS::ObjectId_var made = poa->activate_object(&servant); }},
        {"activate_object_with_id",
         [&] { poa->activate_object_with_id(id, &servant); }},
        {"deactivate_object", [&] { poa->deactivate_object(id); }},
        {"servant_to_reference",
         [&] { CORBA::Object_var r = poa->servant_to_reference(&servant); }},
        {"id_to_reference",
         [&] { CORBA::Object_var r = poa->id_to_reference(id); }},
    };
    for (const Row &row : rows) {
      SCOPED_TRACE(row.what);
      EXPECT_EQ(wrong_policy, raised(row.call));
    }
    EXPECT_EQ(1u, servant._refcount_value()); // never taken
    // References need no map: made, and their ids read back.
    CORBA::Object_var r = poa->create_reference_with_id(id, "IDL:T:1.0");
    PS::ObjectId_var back = poa->reference_to_id(r.in());
    EXPECT_EQ(text(id), text(back.in()));
    poa->destroy(false, false);
  }
  // Inventing ids is a SYSTEM_ID POA's.
  CORBA::PolicyList policies;
  append(policies, root_->create_servant_retention_policy(PS::NON_RETAIN));
  append(policies,
         root_->create_request_processing_policy(PS::USE_SERVANT_MANAGER));
  append(policies, root_->create_id_assignment_policy(PS::USER_ID));
  PS::POA_var user = root_->create_POA("U", PS::POAManager::_nil(), policies);
  EXPECT_EQ(wrong_policy, raised([&] {
              CORBA::Object_var r = user->create_reference("IDL:T:1.0");
            }));
}

// Ids made within one second differ only in their counter (bytes 0-3,
// consecutive values); bytes 4-7 hold the seconds, the rest is zero, and
// the id has the process's system id size.
TEST_F(NonRetain_Strategy_Test, InventedIdsDifferOnlyInTheirCounter) {
  PS::POA_var poa = non_retain("NR", true);
  const CORBA::ULong size =
      static_cast<CORBA::ULong>(ZOT_Active_Object_Map::system_id_size());
  ASSERT_GE(size, 8u);
  for (;;) {
    CORBA::Object_var r1 = poa->create_reference("IDL:T:1.0");
    CORBA::Object_var r2 = poa->create_reference("IDL:T:1.0");
    PS::ObjectId_var id1 = poa->reference_to_id(r1.in());
    PS::ObjectId_var id2 = poa->reference_to_id(r2.in());
    ASSERT_EQ(size, id1->length());
    ASSERT_EQ(size, id2->length());
    uint32_t seconds1 = 0;
    uint32_t seconds2 = 0;
    std::memcpy(&seconds1, id1->get_buffer() + 4, 4);
    std::memcpy(&seconds2, id2->get_buffer() + 4, 4);
    if (seconds1 != seconds2)
      continue; // a second ended between them
    uint32_t count1 = 0;
    uint32_t count2 = 0;
    std::memcpy(&count1, id1->get_buffer(), 4);
    std::memcpy(&count2, id2->get_buffer(), 4);
    EXPECT_EQ(count1 + 1, count2);
    EXPECT_EQ(
        0, std::memcmp(id1->get_buffer() + 4, id2->get_buffer() + 4, size - 4));
    for (CORBA::ULong i = 8; i < size; ++i)
      EXPECT_EQ(0, id1.in()[i]) << i;
    break;
  }
}

// A persistent POA's keys carry no length of a system id: it is read back
// at the process's size, so the POA takes ids of that size only. A
// transient POA takes any.
TEST_F(NonRetain_Strategy_Test, PersistentSystemIdPOAsTakeIdsOfTheSystemSize) {
  const CORBA::ULong size =
      static_cast<CORBA::ULong>(ZOT_Active_Object_Map::system_id_size());
  PS::POA_var persistent = non_retain("P", true, true);
  PS::POA_var transient = non_retain("T", true, false);
  for (const CORBA::ULong length : {0u, 8u, size - 1, size, size + 1, 40u}) {
    SCOPED_TRACE(length);
    PS::ObjectId id;
    id.length(length);
    for (CORBA::ULong i = 0; i < length; ++i)
      id[i] = static_cast<CORBA::Octet>(i + 1);
    CORBA::ULong minor = 1;
    CORBA::Object_var made;
    const std::string outcome = raised(
        [&] { made = persistent->create_reference_with_id(id, "IDL:T:1.0"); },
        &minor);
    if (length == size) {
      ASSERT_EQ("", outcome);
      PS::ObjectId_var back = persistent->reference_to_id(made.in());
      EXPECT_EQ(text(id), text(back.in()));
    } else {
      EXPECT_EQ("IDL:omg.org/CORBA/BAD_PARAM:1.0", outcome);
      EXPECT_EQ(0u, minor);
    }
    CORBA::Object_var any =
        transient->create_reference_with_id(id, "IDL:T:1.0");
    PS::ObjectId_var back = transient->reference_to_id(any.in());
    EXPECT_EQ(text(id), text(back.in()));
  }
  // The ids the persistent POA invents read back whole.
  CORBA::Object_var r = persistent->create_reference("IDL:T:1.0");
  PS::ObjectId_var id = persistent->reference_to_id(r.in());
  EXPECT_EQ(size, id->length());
}

} // namespace
