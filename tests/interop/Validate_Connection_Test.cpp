// `_validate_connection` of our client against omniORB 4.2.5's Echo
// server: a locate request omniORB answers, over GIOP 1.0, 1.1 and 1.2,
// whose connection the next call goes over.

#include <gtest/gtest.h>
#include <string>

#include "Echo_Stub.h"
#include "support/Omni_Echo_Suite.h"
#include "support/Open_Connections.h"
#include "zot/orb/ORB.h"
#include "zot/policies/Policy.h"
#include "zot/types/SystemException.h"

namespace {

class Validate_Connection : public zot_test::Omni_Echo_Suite {
protected:
  void TearDown() override {
    if (peer_ == nullptr || peer_->ior().empty())
      return;
    CORBA::Object_var obj = orb_->string_to_object(peer_->ior().c_str());
    Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj.in());
    echo->shutdown();
    EXPECT_EQ(0, peer_->wait_exit());
  }
  std::set<uint16_t> connections() const {
    return zot_test::connections_to(peer_->port());
  }
};

// One connection serves the peer whatever the version: the locate opens
// it, and neither the call after it nor the next version opens another.
TEST_F(Validate_Connection, TheObjectIsThereAndTheNextCallReusesTheConnection) {
  EXPECT_TRUE(connections().empty());
  for (const char *version : {"1.0", "1.1", "1.2"}) {
    SCOPED_TRACE(version);
    CORBA::Object_var obj =
        orb_->string_to_object(peer_->corbaloc(version).c_str());
    CORBA::PolicyList_var inconsistent;
    EXPECT_TRUE(obj->_validate_connection(inconsistent.out()));
    EXPECT_EQ(nullptr, inconsistent.ptr());
    const std::set<uint16_t> after_locate = connections();
    EXPECT_EQ(1u, after_locate.size());
    Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj.in());
    EXPECT_EQ(7, echo->add(3, 4));
    EXPECT_EQ(after_locate, connections());
  }
}

TEST_F(Validate_Connection, AnUnknownKeyIsObjectNotExistCompleted) {
  CORBA::Object_var obj = orb_->string_to_object(
      ("corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(peer_->port()) +
       "/NoSuchKey")
          .c_str());
  try {
    CORBA::PolicyList_var inconsistent;
    obj->_validate_connection(inconsistent.out());
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::OBJECT_NOT_EXIST &ex) {
    EXPECT_EQ(0x5A4F0000u, ex.minor());
    EXPECT_EQ(CORBA::COMPLETED_YES, ex.completed());
  }
}

} // namespace
