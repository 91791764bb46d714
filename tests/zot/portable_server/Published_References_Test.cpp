// What a server publishes and what its clients speak: the port the system
// chose for "-ORBListenEndpoints iiop://127.0.0.1:0", read back from the
// listening acceptor, is the one in the references; each reference's GIOP
// version is its own profile's, so a reference a server returns to a call
// made through a GIOP 1.0 URL carries the server's version, and calls on
// it speak that version. A reference nobody answers for any more is
// TRANSIENT, and its description says what the standard minor code means.

#include <string>

#include <gtest/gtest.h>

#include "support/Log_Capture.h"
#include "support/Loopback_Ports.h"
#include "support/ORB_Runners.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/Policy_Skeleton.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/Debug.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;

namespace {

// A policy whose copy() is another object's reference.
class Handing_Policy : public POA_CORBA::Policy {
public:
  CORBA::PolicyType policy_type() override { return 77; }
  CORBA::Policy_ptr copy() override {
    return CORBA::Policy::_duplicate(other.in());
  }
  void destroy() override {}
  CORBA::Policy_var other;
};

// A server ORB listening where `endpoint` says, with `first` (whose copy()
// hands out `second`) active in its Root POA, and a client ORB.
class Published : public ::testing::Test {
public:
  // Ends the server's threads and both ORBs; again does nothing.
  void TearDown() override {
    runner_.reset();
    first_.other = CORBA::Policy::_nil();
    if (!CORBA::is_nil(server_.in()))
      server_->destroy();
    if (!CORBA::is_nil(client_.in()))
      client_->destroy();
    server_ = CORBA::ORB::_nil();
    client_ = CORBA::ORB::_nil();
  }

protected:
  void start(const std::string &endpoint) {
    server_ =
        zot_test::own_orb("published_server", {"-ORBListenEndpoints", endpoint,
                                               "-ORBCollocation", "NO"});
    client_ = zot_test::own_orb("published_client", {"-ORBCollocation", "NO"});
    const zot_test::Root_POA root(server_.in());
    first_ref_ = root.activate(&first_);
    first_.other = root.activate<CORBA::Policy>(&second_);
    runner_.reset(new zot_test::ORB_Runners(server_.in()));
  }
  // `obj` as "corbaloc:iiop:<version>@<host>:<port>/<key>".
  static std::string url_of(CORBA::ORB_ptr orb, CORBA::Object_ptr obj) {
    orb->_use_omg_ior_format(false);
    CORBA::String_var url = orb->object_to_string(obj);
    orb->_use_omg_ior_format(true);
    return url.in();
  }
  // The listening port, as the server's acceptor has it.
  unsigned listening_port() {
    ZOT_Acceptor_Registry *const registry =
        server_->orb_core()->lane_resources()->acceptor_registry();
    const auto *const acceptor = dynamic_cast<ZOT_IIOP_Acceptor *>(
        registry->get_acceptor(IOP::TAG_INTERNET_IOP));
    return acceptor != nullptr ? acceptor->default_address().get_port_number()
                               : 0;
  }

  Handing_Policy first_;
  Handing_Policy second_;
  CORBA::ORB_var server_;
  CORBA::ORB_var client_;
  CORBA::Object_var first_ref_;
  std::unique_ptr<zot_test::ORB_Runners> runner_;
};

TEST_F(Published, TheChosenPortIsTheAcceptorsAndTheReferences) {
  start("iiop://127.0.0.1:0");
  const unsigned port = listening_port();
  ASSERT_NE(0u, port);
  const std::string url = url_of(server_.in(), first_ref_.in());
  EXPECT_EQ(
      0u, url.find("corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(port) + "/"))
      << url;
  CORBA::Object_var obj = client_->string_to_object(url.c_str());
  CORBA::Policy_var policy = CORBA::Policy::_unchecked_narrow(obj.in());
  EXPECT_EQ(77u, policy->policy_type());
}

// The version a call speaks, as the client's send shows it.
std::string sent_versions(const qel_test::Quiet_Log &log) {
  std::string versions;
  const std::string mark = "send GIOP message v";
  for (const std::string &text : log.capture.texts) {
    const size_t at = text.find(mark);
    if (at != std::string::npos &&
        text.find("Type Request") != std::string::npos)
      versions += text.substr(at + mark.size(), 3) + " ";
  }
  return versions;
}

TEST_F(Published, AReturnedReferenceKeepsTheServersVersion) {
  struct Case {
    const char *endpoint;
    const char *version;
  };
  for (const Case c : {Case{"iiop://127.0.0.1:0", "1.2"},
                       Case{"iiop://1.1@127.0.0.1:0", "1.1"}}) {
    SCOPED_TRACE(c.endpoint);
    // The debug level that shows each message sent is the process's: it
    // is set before the server's threads start and restored after they
    // end, whatever happens between (the members go in reverse order).
    qel_test::Quiet_Log quiet;
    struct Debug_Level {
      const int saved = ZOT_debug_level;
      Debug_Level() { ZOT_debug_level = 10; }
      ~Debug_Level() { ZOT_debug_level = saved; }
    } level;
    struct Stop {
      Published &test;
      ~Stop() { test.TearDown(); }
    } stop{*this};
    start(c.endpoint);
    std::string url = url_of(server_.in(), first_ref_.in());
    const std::string head = std::string("corbaloc:iiop:") + c.version + "@";
    ASSERT_EQ(0u, url.find(head)) << url;
    url.replace(14, 3, "1.0");
    CORBA::Object_var obj = client_->string_to_object(url.c_str());
    CORBA::Policy_var first = CORBA::Policy::_unchecked_narrow(obj.in());
    CORBA::Policy_var returned = first->copy();
    EXPECT_EQ(77u, returned->policy_type());
    EXPECT_EQ(std::string("1.0 ") + c.version + " ", sent_versions(quiet));
    EXPECT_EQ(0u, url_of(client_.in(), returned.in()).find(head));
  }
}

TEST(Published_Gone, ACallNobodyAnswersIsExplainedWhenPrinted) {
  const QEL_INET_Addr refused = qel_test::held_refused_port();
  CORBA::ORB_var orb = zot_test::own_orb("published_gone");
  const std::string url = "corbaloc:iiop:1.2@127.0.0.1:" +
                          std::to_string(refused.get_port_number()) + "/key";
  CORBA::Object_var obj = orb->string_to_object(url.c_str());
  CORBA::Policy_var policy = CORBA::Policy::_unchecked_narrow(obj.in());
  qel_test::Quiet_Log quiet;
  try {
    policy->policy_type();
    ADD_FAILURE() << "the call returned";
  } catch (const CORBA::TRANSIENT &ex) {
    EXPECT_EQ(0x4F4D0002u, ex.minor());
    ex._zot_print_exception("policy_type");
  }
  EXPECT_NE(std::string::npos,
            quiet.text().find(
                "EXCEPTION, policy_type\n"
                "system exception, ID 'IDL:omg.org/CORBA/TRANSIENT:1.0'\n"
                "OMG minor code (2), described as '*unknown description*', "
                "completed = NO\n"
                "standard meaning of OMG minor code (2): No usable profile in "
                "IOR.\n"))
      << quiet.text();
  orb->destroy();
}

} // namespace
