// Calls through a reference once its ORB has shut down (shutdown(true),
// the ORB not yet destroyed) or has been destroyed: every kind of call,
// to a server ORB of its own on 127.0.0.1 or to a servant of the same
// ORB, raises BAD_INV_ORDER with the OMG minor 4 and COMPLETED_NO, as the
// ORB's own operations do, before it tries any connection or servant.
// Nothing reaches the servant the ORB's POAs let go of, and releasing the
// reference afterwards is safe (the sanitizer builds see a call on a freed
// servant, a read of a freed core or a leak). Then the same calls through
// a reference to a servant of another ORB of the process once that ORB has
// ended (below).

#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Echo_Stub.h"
#include "support/ORB_Runners.h"
#include "support/Own_ORB.h"
#include "support/POA_Echo_Servant.h"
#include "support/Root_POA.h"
#include "zot/orb/ORB.h"
#include "zot/policies/Policy.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace {

enum class Ending { shut_down, destroyed };
enum class Target { remote, collocated };
enum class Call {
  twoway,
  oneway,
  is_a,
  non_existent,
  repository_id,
  validate_connection
};

std::string hex(CORBA::ULong value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// What a call came to: "" when it returned as it does on a live ORB,
// otherwise the exception it raised with its minor code and completion.
std::string outcome(Demo::Echo_ptr echo, Call call) {
  try {
    switch (call) {
    case Call::twoway: {
      CORBA::String_var back = echo->echo_string("x");
      return std::string(back.in()) == "x" ? ""
                                           : "echoed " + std::string(back.in());
    }
    case Call::oneway:
      echo->ping();
      return "";
    case Call::is_a:
      return echo->_is_a("IDL:Demo/Other:1.0") ? "is another type" : "";
    case Call::non_existent:
      return echo->_non_existent() ? "non-existent" : "";
    case Call::repository_id: {
      CORBA::String_var id = echo->_repository_id();
      if (id.in() == nullptr)
        return "no repository id";
      return std::string(id.in()) == Demo::Echo::repository_id
                 ? ""
                 : "repository id " + std::string(id.in());
    }
    case Call::validate_connection: {
      CORBA::PolicyList_var inconsistent;
      return echo->_validate_connection(inconsistent.out()) ? ""
                                                            : "not validated";
    }
    }
    return "unknown call";
  } catch (const CORBA::SystemException &ex) {
    return std::string(ex._rep_id()) + " minor " + hex(ex.minor()) +
           (ex.completed() == CORBA::COMPLETED_NO ? " COMPLETED_NO"
                                                  : " not COMPLETED_NO");
  } catch (const CORBA::Exception &ex) {
    return ex._rep_id();
  }
}

const std::string shut_down_orb = "IDL:omg.org/CORBA/BAD_INV_ORDER:1.0 minor " +
                                  hex(CORBA::OMGVMCID | 4) + " COMPLETED_NO";

using Case = std::tuple<Ending, Target, Call>;

class Invocation_After_Shutdown : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    const Target target = std::get<1>(GetParam());
    if (target == Target::remote)
      start_server();
    // The remote target must be reached over the connection.
    client_ = zot_test::own_orb(
        "after_shutdown_client",
        target == Target::remote
            ? std::vector<std::string>{"-ORBCollocation", "NO"}
            : std::vector<std::string>{});
    echo_ = target == Target::remote ? server_reference() : own_reference();
    ASSERT_FALSE(CORBA::is_nil(echo_.in()));
  }
  void TearDown() override {
    echo_ = Demo::Echo::_nil();
    if (client_->orb_core() != nullptr)
      client_->destroy();
    runners_.reset();
    server_echo_ = CORBA::Object::_nil();
    if (!CORBA::is_nil(server_.in()))
      server_->destroy();
  }

  void end_client() {
    if (std::get<0>(GetParam()) == Ending::shut_down)
      client_->shutdown(true);
    else
      client_->destroy();
  }

  CORBA::ORB_var client_;
  Demo::Echo_var echo_;

private:
  void start_server() {
    server_ = zot_test::own_orb(
        "after_shutdown_server",
        {"-ORBListenEndpoints", "iiop://127.0.0.1:0", "-ORBCollocation", "NO"});
    zot_test::Root_POA root(server_.in());
    server_echo_ = root.activate(&server_servant_);
    runners_.emplace(server_.in());
  }
  Demo::Echo_ptr server_reference() {
    CORBA::String_var ior = server_->object_to_string(server_echo_.in());
    CORBA::Object_var obj = client_->string_to_object(ior.in());
    return Demo::Echo::_unchecked_narrow(obj.in());
  }
  Demo::Echo_ptr own_reference() {
    zot_test::Root_POA root(client_.in());
    // The POA holds the servant's last reference, as a server's POA
    // usually does: it goes with the ORB's POAs, out of the reference's
    // reach.
    zot_test::POA_Echo_Servant *const servant = new zot_test::POA_Echo_Servant;
    Demo::Echo_var made = root.activate<Demo::Echo>(servant);
    servant->_remove_ref();
    if (!CORBA::is_nil(made.in()) && !made->_is_collocated())
      ADD_FAILURE() << "the servant of the same ORB is not collocated";
    return made._retn();
  }

  // Outlives the server ORB.
  zot_test::POA_Echo_Servant server_servant_;
  CORBA::ORB_var server_;
  CORBA::Object_var server_echo_;
  std::optional<zot_test::ORB_Runners> runners_;
};

TEST_P(Invocation_After_Shutdown, RaisesBadInvOrderAndTheReferenceGoesSafely) {
  const Call call = std::get<2>(GetParam());
  ASSERT_EQ("", outcome(echo_.in(), call)) << "on the live ORB";
  end_client();
  EXPECT_EQ(shut_down_orb, outcome(echo_.in(), call));
  // Twice: the first refusal leaves nothing behind that changes the next.
  EXPECT_EQ(shut_down_orb, outcome(echo_.in(), call));
  // The reference goes while the ORB is shut down or gone: after
  // destroy() it may hold the core's last reference.
  echo_ = Demo::Echo::_nil();
}

const Call all_calls[] = {Call::twoway,        Call::oneway,
                          Call::is_a,          Call::non_existent,
                          Call::repository_id, Call::validate_connection};
const char *const call_names[] = {"Twoway",       "Oneway",
                                  "IsA",          "NonExistent",
                                  "RepositoryId", "ValidateConnection"};

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  static const char *const endings[] = {"ShutDown", "Destroyed"};
  static const char *const targets[] = {"Remote", "Collocated"};
  return std::string(endings[static_cast<int>(std::get<0>(info.param))]) +
         targets[static_cast<int>(std::get<1>(info.param))] +
         call_names[static_cast<int>(std::get<2>(info.param))];
}

// A stub answers "_is_a" of the ids it knows itself, without its ORB: its
// interface's and CORBA::Object's (the stub's own _is_a), and the type id
// its reference carries (CORBA::Object's _is_a). Any other id is asked of
// the object, through the ORB, which refuses it once shut down.
class Is_A_After_Shutdown : public Invocation_After_Shutdown {};

TEST_P(Is_A_After_Shutdown, OnlyIdsTheStubKnowsAreAnswered) {
  CORBA::String_var ior = client_->object_to_string(echo_.in());
  CORBA::Object_var plain = client_->string_to_object(ior.in());
  ASSERT_EQ(nullptr, dynamic_cast<Demo::Echo_ptr>(plain.in()));
  end_client();
  const auto answer = [](CORBA::Object_ptr obj, const char *id) {
    try {
      return std::string(obj->_is_a(id) ? "true" : "false");
    } catch (const CORBA::SystemException &ex) {
      return std::string(ex._rep_id()) + " minor " + hex(ex.minor()) +
             (ex.completed() == CORBA::COMPLETED_NO ? " COMPLETED_NO"
                                                    : " not COMPLETED_NO");
    }
  };
  const char *const object_id = "IDL:omg.org/CORBA/Object:1.0";
  EXPECT_EQ("true", answer(echo_.in(), Demo::Echo::repository_id));
  EXPECT_EQ("true", answer(echo_.in(), object_id));
  EXPECT_EQ(shut_down_orb, answer(echo_.in(), "IDL:Demo/Other:1.0"));
  EXPECT_EQ("true", answer(plain.in(), Demo::Echo::repository_id));
  EXPECT_EQ(shut_down_orb, answer(plain.in(), object_id));
  EXPECT_EQ(shut_down_orb, answer(plain.in(), "IDL:Demo/Other:1.0"));
  // So narrowing to the reference's own type still works.
  Demo::Echo_var narrowed = Demo::Echo::_narrow(plain.in());
  EXPECT_FALSE(CORBA::is_nil(narrowed.in()));
  narrowed = Demo::Echo::_nil();
  plain = CORBA::Object::_nil();
  echo_ = Demo::Echo::_nil();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Is_A_After_Shutdown,
    ::testing::Combine(::testing::Values(Ending::shut_down, Ending::destroyed),
                       ::testing::Values(Target::remote, Target::collocated),
                       ::testing::Values(Call::is_a)),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Cases, Invocation_After_Shutdown,
    ::testing::Combine(::testing::Values(Ending::shut_down, Ending::destroyed),
                       ::testing::Values(Target::remote, Target::collocated),
                       ::testing::ValuesIn(all_calls)),
    case_name);

// A reference one ORB of the process read to a servant of another (the
// servant's ORB collocates it: through its POA, or straight to the servant)
// once that other ORB has shut down or been destroyed, the reading ORB
// still running. The servant went with the other ORB's POAs: calls never
// reach it, nor hang on that ORB's endpoint (which stays open while the
// server holds a reference of its own), but answer as its POAs answer for
// a servant they no longer have.
enum class Servant_Way { thru_poa, direct };
using Servant_Case = std::tuple<Ending, Servant_Way, Call>;

class Invocation_After_Servant_ORB_Ends
    : public ::testing::TestWithParam<Servant_Case> {
protected:
  void SetUp() override {
    server_ = zot_test::own_orb(
        "servant_orb",
        {"-ORBListenEndpoints", "iiop://127.0.0.1:0", "-ORBCollocationStrategy",
         std::get<1>(GetParam()) == Servant_Way::direct ? "direct"
                                                        : "thru_poa"});
    zot_test::Root_POA root(server_.in());
    // The POA holds the servant's last reference.
    zot_test::POA_Echo_Servant *const servant = new zot_test::POA_Echo_Servant;
    own_ = root.activate(servant);
    servant->_remove_ref();
    CORBA::String_var ior = server_->object_to_string(own_.in());
    client_ = zot_test::own_orb("caller_orb");
    CORBA::Object_var obj = client_->string_to_object(ior.in());
    echo_ = Demo::Echo::_unchecked_narrow(obj.in());
    ASSERT_TRUE(echo_->_is_collocated());
  }
  void TearDown() override {
    echo_ = Demo::Echo::_nil();
    client_->destroy();
    own_ = CORBA::Object::_nil();
    if (server_->orb_core() != nullptr)
      server_->destroy();
  }

  CORBA::ORB_var server_;
  // The server's own reference: its ORB's core lives on after destroy().
  CORBA::Object_var own_;
  CORBA::ORB_var client_;
  Demo::Echo_var echo_;
};

TEST_P(Invocation_After_Servant_ORB_Ends, TheCallsAnswerAsThePOAsDo) {
  const Call call = std::get<2>(GetParam());
  ASSERT_EQ("", outcome(echo_.in(), call)) << "with the servant's ORB running";
  if (std::get<0>(GetParam()) == Ending::shut_down)
    server_->shutdown(true);
  else
    server_->destroy();
  const std::string gone = "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0 minor " +
                           hex(CORBA::OMGVMCID | 2) + " COMPLETED_NO";
  const std::string expected = call == Call::oneway         ? ""
                               : call == Call::non_existent ? "non-existent"
                               : call == Call::repository_id
                                   ? "no repository id"
                                   : gone;
  EXPECT_EQ(expected, outcome(echo_.in(), call));
  EXPECT_EQ(expected, outcome(echo_.in(), call));
}

std::string
servant_case_name(const ::testing::TestParamInfo<Servant_Case> &info) {
  static const char *const endings[] = {"ShutDown", "Destroyed"};
  static const char *const ways[] = {"ThruPOA", "Direct"};
  return std::string(endings[static_cast<int>(std::get<0>(info.param))]) +
         ways[static_cast<int>(std::get<1>(info.param))] +
         call_names[static_cast<int>(std::get<2>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Invocation_After_Servant_ORB_Ends,
    ::testing::Combine(::testing::Values(Ending::shut_down, Ending::destroyed),
                       ::testing::Values(Servant_Way::thru_poa,
                                         Servant_Way::direct),
                       ::testing::ValuesIn(all_calls)),
    servant_case_name);

} // namespace
