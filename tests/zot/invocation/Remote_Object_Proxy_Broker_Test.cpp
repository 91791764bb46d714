// The standard object operations of a remote reference, each a request to
// omniORB 4.2.5's Echo server (a separate process on 127.0.0.1): "_is_a"
// with another type id than the reference's own, "_non_existent" of a
// live object and of a key the server does not know, "_repository_id",
// which that server does not implement. Skipped where
// omniORB's compiler or library is not installed.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/Omni_Echo_Suite.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/ORB.h"
#include "zot/policies/Object.h"
#include "zot/types/SystemException.h"

namespace {

typedef zot_test::Omni_Echo_Suite Remote_Broker;

TEST_F(Remote_Broker, IsAAndNonExistentAskTheServer) {
  CORBA::Object_var obj(orb_->string_to_object(peer_->ior().c_str()));
  ASSERT_FALSE(CORBA::is_nil(obj.in()));
  EXPECT_TRUE(obj->_is_a("IDL:Demo/Echo:1.0")); // its own: no request
  EXPECT_TRUE(obj->_is_a("IDL:omg.org/CORBA/Object:1.0"));
  EXPECT_FALSE(obj->_is_a("IDL:Demo/Other:1.0"));
  EXPECT_FALSE(obj->_non_existent());

  const std::string unknown =
      "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(peer_->port()) +
      "/NoSuchKey";
  CORBA::Object_var gone(orb_->string_to_object(unknown.c_str()));
  ASSERT_FALSE(CORBA::is_nil(gone.in()));
  EXPECT_TRUE(gone->_non_existent()); // the server's OBJECT_NOT_EXIST
}

// omniORB 4.2.5 does not implement "_repository_id": its answer reaches
// the caller as the exception it raised.
TEST_F(Remote_Broker, AnOperationTheServerDoesNotKnowRaisesItsException) {
  CORBA::Object_var obj(orb_->string_to_object(peer_->ior().c_str()));
  ASSERT_FALSE(CORBA::is_nil(obj.in()));
  EXPECT_THROW(CORBA::String_var(obj->_repository_id()), CORBA::BAD_OPERATION);
  EXPECT_FALSE(obj->_non_existent()); // the connection is still good
}

} // namespace
