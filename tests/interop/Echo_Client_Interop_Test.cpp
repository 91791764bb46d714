// Our client calling omniORB 4.2.5's Echo server, a separate process built
// with omniidl from the same IDL: every operation of the interface and the
// object operations, through the server's IOR and through corbaloc
// addresses of GIOP 1.0, 1.1 and 1.2; the forwards of omniORB's servants.

#include <climits>
#include <gtest/gtest.h>
#include <string>

#include "support/Omni_Echo_Suite.h"
#include "Echo_Stub.h"
#include "zot/orb/ORB.h"
#include "zot/types/SystemException.h"

namespace {

class Echo_Client : public zot_test::Omni_Echo_Suite {
protected:
  Demo::Echo_var echo(const std::string &reference) {
    CORBA::Object_var obj = orb_->string_to_object(reference.c_str());
    return Demo::Echo::_unchecked_narrow(obj.in());
  }

  // Every call of the table, on one reference.
  static void call_everything(Demo::Echo_ptr e) {
    CORBA::String_var empty = e->echo_string("");
    EXPECT_STREQ(empty.in(), "");
    std::string big(100 * 1024, ' ');
    for (size_t i = 0; i < big.size(); ++i)
      big[i] = static_cast<char>('a' + i % 26);
    CORBA::String_var back = e->echo_string(big.c_str());
    EXPECT_EQ(std::string(back.in()), big);
    EXPECT_EQ(e->add(INT_MIN, INT_MAX), -1);
    EXPECT_EQ(e->add(INT_MAX, 1), INT_MIN); // the server wraps
    e->ping();
    EXPECT_TRUE(e->_is_a("IDL:Demo/Echo:1.0"));
    EXPECT_FALSE(e->_is_a("IDL:Demo/Other:1.0"));
    EXPECT_FALSE(e->_is_a(nullptr));
    EXPECT_FALSE(e->_non_existent());
  }
};

TEST_F(Echo_Client, EveryCallThroughEveryReferenceForm) {
  const std::string references[] = {peer_->ior(), peer_->corbaloc("1.0"),
                                    peer_->corbaloc("1.1"),
                                    peer_->corbaloc("1.2")};
  for (const std::string &reference : references) {
    SCOPED_TRACE(reference.substr(0, 40));
    Demo::Echo_var e = echo(reference);
    ASSERT_NE(e.in(), nullptr);
    call_everything(e.in());
  }
  Demo::Echo_var e = echo(peer_->corbaloc("1.2"));
  e->shutdown();
  EXPECT_EQ(peer_->wait_exit(), 0);
}

// omniORB's servants forwarding (a server of its own): a chain of three
// forwards is followed to the Echo object; an object that forwards to
// itself ends the call after 32 forwards in TRANSIENT (it gives in after
// 200, so that a client without the bound fails instead of hanging).
TEST_F(Echo_Client, OmniForwardsAreFollowedAndALoopEnds) {
  zot_test::Echo_Peer_Process forwarding(server_path(), {"--forwarders"});
  ASSERT_FALSE(forwarding.ior().empty()) << "the omniORB server did not start";
  const std::string at =
      "@127.0.0.1:" + std::to_string(forwarding.port()) + "/";
  for (const char *version : {"1.0", "1.2"}) {
    SCOPED_TRACE(version);
    const std::string prefix = std::string("corbaloc:iiop:") + version + at;
    Demo::Echo_var chain = echo(prefix + "Hop3");
    EXPECT_EQ(chain->add(2, 3), 5);
    CORBA::String_var back = chain->echo_string("forwarded");
    EXPECT_STREQ(back.in(), "forwarded");
    Demo::Echo_var loop = echo(prefix + "Loop");
    try {
      loop->add(1, 1);
      ADD_FAILURE() << "no exception";
    } catch (const CORBA::TRANSIENT &ex) {
      EXPECT_EQ(ex.minor(), 0x5A4F00A8u);
      EXPECT_EQ(ex.completed(), CORBA::COMPLETED_NO);
    }
  }
  echo(forwarding.ior())->shutdown();
  EXPECT_EQ(forwarding.wait_exit(), 0);
}

TEST_F(Echo_Client, AnUnknownKeyIsTheServersObjectNotExist) {
  Demo::Echo_var e =
      echo("corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(peer_->port()) +
           "/NoSuchKey");
  EXPECT_THROW(e->add(1, 2), CORBA::OBJECT_NOT_EXIST);
  echo(peer_->ior())->shutdown();
  EXPECT_EQ(peer_->wait_exit(), 0);
}

} // namespace
