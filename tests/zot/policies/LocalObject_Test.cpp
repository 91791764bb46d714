// Local objects: what they answer without a peer, and the table of
// operations they refuse, each with its minor code and its log line.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/Log_Capture.h"
#include "zot/types/Debug.h"
#include "zot/policies/LocalObject.h"
#include "zot/orb/ORB.h"
#include "zot/standard/ObjectKey.h"
#include "zot/cdr/OutputCDR.h"

namespace {

// Adds nothing of its own, so the answers and refusals tested below come from LocalObject itself.
class Plain_Local : public CORBA::LocalObject {};

// ZOT_debug_level is a global that outlives a test, so the fixture notes it first and the
// destructor puts it back. The destructor also releases both objects, which covers a test that an
// ASSERT ends early.
struct Local_Objects : ::testing::Test {
  Local_Objects() : saved_level(ZOT_debug_level) {}
  ~Local_Objects() override {
    ZOT_debug_level = saved_level;
    CORBA::release(a);
    CORBA::release(b);
  }
  unsigned int saved_level;
  Plain_Local *a = new Plain_Local;
  Plain_Local *b = new Plain_Local;
};

TEST_F(Local_Objects, AnswerLocally) {
  EXPECT_FALSE(a->_non_existent());
  EXPECT_TRUE(a->_is_local());
  EXPECT_TRUE(a->_is_equivalent(a));
  EXPECT_FALSE(a->_is_equivalent(b));
  EXPECT_FALSE(a->_is_equivalent(nullptr));
  // No value lies below 0, so a maximum of 0 is a special case with the answer 0. The loop can ask
  // for strictly less than the maximum because it starts at 1, where 0 is the one legal hash.
  EXPECT_EQ(0u, a->_hash(0));
  for (CORBA::ULong maximum : {1u, 7u, 1000u, 0xFFFFFFFFu}) {
    const CORBA::ULong first = a->_hash(maximum);
    EXPECT_LT(first, maximum);
    EXPECT_EQ(first, a->_hash(maximum));
    // Through the object base it is the same call.
    EXPECT_EQ(first, static_cast<CORBA::Object *>(a)->_hash(maximum));
  }
  // marshal reports its refusal through the return value, unlike the operations in the table
  // below, which throw.
  ZOT_OutputCDR out;
  EXPECT_FALSE(static_cast<CORBA::Object *>(a)->marshal(out));
}

// One refused operation and what it must produce. std::function gives calls with different
// signatures one type and lets a row capture a local variable of the test.
struct Refusal {
  const char *operation;
  CORBA::ULong minor;
  const char *message;
  std::function<void(CORBA::LocalObject &)> call;
};

TEST_F(Local_Objects, RefuseTheRestWithTheirMinorCodesAndMessages) {
  const CORBA::ULong dii = 0x4F4D0004u;
  const CORBA::ULong unimplemented = 0x4F4D0008u;
  CORBA::Request_ptr request = nullptr;
  // Where a row passes the result to delete, string_free or release, that is for the failing case:
  // if no exception comes, the result is freed before ADD_FAILURE is reached.
  const Refusal table[] = {
      {"_key", 0, "Cannot get _key from a LocalObject!",
       [](CORBA::LocalObject &o) { delete o._key(); }},
      {"_repository_id", unimplemented,
       "Cannot get _repository_id from a LocalObject!",
       [](CORBA::LocalObject &o) { CORBA::string_free(o._repository_id()); }},
      {"_create_request (6)", dii,
       "Cannot call _create_request for a LocalObject!",
       [&](CORBA::LocalObject &o) {
         // The number of arguments selects the overload: six here, eight in the next row. Both
         // lambdas capture `request` by reference because it is passed as the output argument.
         o._create_request(nullptr, "op", nullptr, nullptr, request, 0);
       }},
      {"_create_request (8)", dii,
       "Cannot call _create_request for a LocalObject!",
       [&](CORBA::LocalObject &o) {
         o._create_request(nullptr, "op", nullptr, nullptr, nullptr, nullptr,
                           request, 0);
       }},
      {"_request", dii, "Cannot call _request for a LocalObject!",
       [](CORBA::LocalObject &o) { o._request("op"); }},
      {"_get_component", unimplemented,
       "Cannot call _get_component for a LocalObject!",
       [](CORBA::LocalObject &o) { CORBA::release(o._get_component()); }},
      {"_get_interface", unimplemented,
       "Cannot call _get_interface for a LocalObject!",
       [](CORBA::LocalObject &o) { CORBA::release(o._get_interface()); }},
      {"_get_orb", unimplemented, "Cannot call _get_orb for a LocalObject!",
       [](CORBA::LocalObject &o) { CORBA::release(o._get_orb()); }},
      {"_get_policy", unimplemented,
       "Cannot call _get_policy for a LocalObject!",
       [](CORBA::LocalObject &o) { CORBA::release(o._get_policy(1)); }},
      {"_get_cached_policy", 0,
       "Cannot call _get_cached_policy for a LocalObject!",
       [](CORBA::LocalObject &o) {
         CORBA::release(o._get_cached_policy(ZOT_CACHED_POLICY_UNCACHED));
       }},
      {"_set_policy_overrides", unimplemented,
       "Cannot call _set_policy_overrides for a LocalObject!",
       [](CORBA::LocalObject &o) {
         CORBA::release(
             o._set_policy_overrides(CORBA::PolicyList(), CORBA::ADD_OVERRIDE));
       }},
      {"_get_policy_overrides", unimplemented,
       "Cannot call _get_policy_overrides for a LocalObject!",
       [](CORBA::LocalObject &o) {
         delete o._get_policy_overrides(CORBA::PolicyTypeSeq());
       }},
      {"_validate_connection", unimplemented,
       "Cannot call _validate_connection for a LocalObject!",
       [](CORBA::LocalObject &o) {
         CORBA::PolicyList_var inconsistent;
         o._validate_connection(inconsistent.out());
       }},
  };
  for (const Refusal &row : table) {
    SCOPED_TRACE(row.operation);
    // Each row runs twice. The exception must be the same at both levels, while the log line may
    // appear only at level 1.
    for (unsigned int level : {0u, 1u}) {
      ZOT_debug_level = level;
      // A fresh capture for each pass keeps lines from earlier rows out of the count below.
      qel_test::Quiet_Log log;
      try {
        row.call(*a);
        ADD_FAILURE() << "no exception";
      } catch (const CORBA::NO_IMPLEMENT &e) {
        EXPECT_EQ(row.minor, e.minor());
        EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
      }
      if (level == 0) {
        EXPECT_TRUE(log.capture.texts.empty());
        continue;
      }
      // This has to be an ASSERT, since the following lines index element 0.
      ASSERT_EQ(1u, log.capture.texts.size());
      EXPECT_EQ(static_cast<unsigned long>(LM_ERROR), log.capture.types[0]);
      const std::string &text = log.capture.texts[0];
      // rfind with position 0 can match only at the very start, so a result of 0 means the text
      // begins with this prefix. What stands between the prefix and ") - " is left open.
      EXPECT_EQ(0u, text.rfind("ZOT (", 0)) << text;
      EXPECT_NE(std::string::npos,
                text.find(std::string(") - ") + row.message + "\n"))
          << text;
    }
  }
}

// The static type of the pointer decides which function runs. The same object called as a
// LocalObject gives the table's nonzero minor code and its own message; called as a plain Object
// it gives minor code 0 and the base's message.
TEST_F(Local_Objects, GetPolicyThroughAPlainReferenceIsTheObjectBases) {
  ZOT_debug_level = 1;
  qel_test::Quiet_Log log;
  CORBA::Object_ptr plain = a;
  try {
    plain->_get_policy(1);
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::NO_IMPLEMENT &e) {
    EXPECT_EQ(0u, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
  }
  EXPECT_NE(std::string::npos,
            log.text().find("No protocol proxy in _get_policy\n"))
      << log.text();
}

} // namespace
