// omniORB 4.2.5's Echo client calling objects of our POAs that have no
// servant until a servant manager or the default servant gives one: what
// the managers are asked per call and the replies omniORB decodes,
// including a locator's forward, which omniORB follows to another of our
// objects. Skipped when the peer was not built.

#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/POA_Echo_Servant.h"
#include "support/Servant_Managers.h"
#include "zot/portable_server/ForwardRequest.h"

namespace PS = PortableServer;
using zot_test::object_id;

namespace {

bool have_peer() {
  return std::string(QEL_OMNI_ECHO_CLIENT).size() > 0 &&
         ::access(QEL_OMNI_ECHO_CLIENT, X_OK) == 0;
}

class Servant_Managers_Interop_Test : public ::testing::Test {
protected:
  void SetUp() override {
    if (!have_peer())
      GTEST_SKIP() << "omniORB's Echo client was not built";
  }

  // omniORB's one line for add(2, 3) on `poa`'s object `id`: "ok 5" or the
  // exception's name and minor code. It calls at once, without first
  // asking with a LocateRequest whether the object exists.
  std::string probe(PS::POA_ptr poa, const std::string &id) {
    int status = 0;
    const std::string output = qel_test::run_program(
        QEL_OMNI_ECHO_CLIENT,
        {"-ORBverifyObjectExistsAndType", "0", server_.ior(poa, id), "probe"},
        status, true);
    EXPECT_EQ(0, status) << output;
    return output.substr(0, output.find('\n'));
  }

  zot_test::Managed_Server server_;
  zot_test::POA_Echo_Servant servant_;
};

TEST_F(Servant_Managers_Interop_Test, AnActivatorIncarnatesOncePerId) {
  PS::POA_var poa = server_.child("activated", PS::USE_SERVANT_MANAGER);
  zot_test::POA_Echo_Servant other;
  auto *const activator = new zot_test::Recording_Activator(
      [&](const std::string &id, PS::POA_ptr) -> PS::Servant {
        return id == "a" ? &servant_ : &other;
      });
  PS::ServantActivator_var held = activator;
  poa->set_servant_manager(held.in());
  for (const char *id : {"a", "b", "a", "b"})
    EXPECT_EQ("ok 5", probe(poa.in(), id));
  EXPECT_EQ(1, activator->incarnations("a"));
  EXPECT_EQ(1, activator->incarnations("b"));
  poa->destroy(true, true);
  EXPECT_EQ(2u, activator->etherealized().size());
}

TEST_F(Servant_Managers_Interop_Test, ActivatorsWithoutAUsableServant) {
  struct Case {
    const char *what;
    bool null;
    const char *reply;
  };
  const Case cases[] = {
      {"a null servant", true, "OBJ_ADAPTER 0x4f4d0007"},
      {"a servant active under another id", false, "OBJ_ADAPTER 0x00000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PS::POA_var poa = server_.child(c.what, PS::USE_SERVANT_MANAGER);
    poa->activate_object_with_id(object_id("active"), &servant_);
    PS::ServantActivator_var activator = new zot_test::Recording_Activator(
        [&](const std::string &, PS::POA_ptr) -> PS::Servant {
          return c.null ? nullptr : &servant_;
        });
    poa->set_servant_manager(activator.in());
    EXPECT_EQ(c.reply, probe(poa.in(), "other"));
    EXPECT_EQ("ok 5", probe(poa.in(), "active"));
    poa->destroy(false, true);
  }
}

TEST_F(Servant_Managers_Interop_Test,
       ALocatorIsAskedAroundEachCallAndForwards) {
  PS::POA_var target = server_.child("target", PS::USE_ACTIVE_OBJECT_MAP_ONLY);
  zot_test::POA_Echo_Servant there;
  target->activate_object_with_id(object_id("there"), &there);
  CORBA::Object_var forward = target->id_to_reference(object_id("there"));

  PS::POA_var poa =
      server_.child("located", PS::USE_SERVANT_MANAGER, PS::NON_RETAIN);
  auto *const locator = new zot_test::Recording_Locator(
      [&](const std::string &id, PS::POA_ptr) -> PS::Servant {
        if (id == "forward")
          throw PS::ForwardRequest(forward.in());
        return &servant_;
      });
  PS::ServantLocator_var held = locator;
  poa->set_servant_manager(held.in());
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ("ok 5", probe(poa.in(), "x"));
  ASSERT_TRUE(locator->wait_returned(2));
  EXPECT_EQ(locator->issued(), locator->returned());
  EXPECT_EQ("ok 5", probe(poa.in(), "forward"));
  // The forwarded call reached the other POA's servant, not a located one.
  EXPECT_EQ(3u, locator->issued().size());
  EXPECT_EQ(2u, locator->returned().size());
  target->destroy(false, true);
}

TEST_F(Servant_Managers_Interop_Test, TheDefaultServantAnswersOnceSet) {
  PS::POA_var poa = server_.child("defaulting", PS::USE_DEFAULT_SERVANT,
                                  PS::RETAIN, PS::MULTIPLE_ID);
  EXPECT_EQ("OBJ_ADAPTER 0x4f4d0003", probe(poa.in(), "any"));
  poa->set_servant(&servant_);
  EXPECT_EQ("ok 5", probe(poa.in(), "any"));
  EXPECT_EQ("ok 5", probe(poa.in(), "other"));
  poa->destroy(false, true);
}

} // namespace
