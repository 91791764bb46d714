// Servant activators, servant locators and default servants of our POAs,
// called by our Echo client over 127.0.0.1: when the managers run, what
// they are given, what the caller sees of their failures, and the
// references the POA holds to servants it was handed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Echo_Stub.h"
#include "support/Eventually.h"
#include "support/Expect_Raises.h"
#include "support/Own_ORB.h"
#include "support/POA_Echo_Servant.h"
#include "support/PortableServer_Doubles.h"
#include "support/Servant_Managers.h"
#include "qel/Guard_T.h"
#include "zot/portable_server/ForwardRequest.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/POA_Current.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;
using qel_test::eventually;
using zot_test::object_id;

namespace {

// The call must raise the user (or local) exception E.
template <class E, class F> void expect_user(F f) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E &) {
  }
}

// An Echo servant on the heap, counted like any other.
zot_test::POA_Echo_Servant *made() {
  return new zot_test::POA_Echo_Servant;
}

// Its echo_string answers with the id its POA gives it for itself.
class Id_Echo_Servant : public zot_test::POA_Echo_Servant {
public:
  explicit Id_Echo_Servant(PS::POA_ptr poa) : poa_(PS::POA::_duplicate(poa)) {}
  char *echo_string(const char *) override {
    PS::ObjectId_var id = poa_->servant_to_id(this);
    return CORBA::string_dup(zot_test::id_text(id.in()).c_str());
  }

private:
  PS::POA_var poa_;
};

// Its destructor asks its POA for the default servant: a POA that drops
// the servant's last reference holding its lock would never return.
class Calling_Back_Servant : public zot_test::POA_Echo_Servant {
public:
  explicit Calling_Back_Servant(PS::POA_ptr poa)
      : poa_(PS::POA::_duplicate(poa)) {}
  ~Calling_Back_Servant() override {
    try {
      PS::Servant servant = poa_->get_servant();
      servant->_remove_ref();
    } catch (const CORBA::Exception &) {
    }
  }

private:
  PS::POA_var poa_;
};

// Its echo_string waits, after saying it has started, until released.
class Blocking_Servant : public zot_test::POA_Echo_Servant {
public:
  char *echo_string(const char *s) override {
    std::unique_lock<std::mutex> guard(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(guard, [&] { return released_; });
    return CORBA::string_dup(s);
  }
  void wait_entered() {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> guard(mutex_);
    released_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// Waits until no request of `poa` is running: a reply reaches the client
// before its upcall has ended, and with it the map entry's count.
bool idle(PS::POA_ptr poa) {
  ZOT_Root_POA &impl = *dynamic_cast<ZOT_Root_POA *>(poa);
  return eventually([&] {
    QEL_Guard<QEL_Lock> guard(impl.object_adapter().lock());
    return impl.outstanding_requests() == 0;
  });
}

class Servant_Managers_Test : public ::testing::Test {
protected:
  Servant_Managers_Test()
      : client_(
            zot_test::own_orb("managers_client", {"-ORBCollocation", "NO"})) {}
  ~Servant_Managers_Test() override {
    server_.reset();
    client_->destroy();
  }

  Demo::Echo_var echo(PS::POA_ptr poa, const std::string &id) {
    CORBA::Object_var obj =
        client_->string_to_object(server_->ior(poa, id).c_str());
    return Demo::Echo::_unchecked_narrow(obj.in());
  }

  std::unique_ptr<zot_test::Managed_Server> server_ =
      std::make_unique<zot_test::Managed_Server>();
  CORBA::ORB_var client_;
};

TEST_F(Servant_Managers_Test, AnActivatorIncarnatesOncePerIdAndEtherealizes) {
  PS::POA_var poa = server_->child("activated", PS::USE_SERVANT_MANAGER);
  zot_test::POA_Echo_Servant *const a = made();
  zot_test::POA_Echo_Servant *const b = made();
  zot_test::Recording_Activator *const activator =
      new zot_test::Recording_Activator(
          [&](const std::string &id, PS::POA_ptr adapter) -> PS::Servant {
            // The adapter lock is released: the POA can be called.
            PS::ServantManager_var self = adapter->get_servant_manager();
            return id == "a" ? a : b;
          });
  PS::ServantActivator_var held = activator;
  poa->set_servant_manager(held.in());

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(3, echo(poa.in(), "a")->add(1, 2));
    EXPECT_EQ(5, echo(poa.in(), "b")->add(2, 3));
  }
  EXPECT_EQ(1, activator->incarnations("a"));
  EXPECT_EQ(1, activator->incarnations("b"));
  // Bound in the map like an activated servant.
  PS::Servant found = poa->id_to_servant(object_id("a"));
  EXPECT_EQ(a, found);
  found->_remove_ref();
  PS::ObjectId_var id = poa->servant_to_id(b);
  EXPECT_EQ("b", zot_test::id_text(id.in()));

  ASSERT_TRUE(idle(poa.in()));
  poa->deactivate_object(object_id("a"));
  const auto gone = activator->etherealized();
  ASSERT_EQ(1u, gone.size());
  EXPECT_EQ("a", gone[0].id);
  EXPECT_EQ(a, gone[0].servant);
  EXPECT_FALSE(gone[0].cleanup_in_progress);
  EXPECT_FALSE(gone[0].remaining_activations);
  // The next request incarnates again.
  EXPECT_EQ(3, echo(poa.in(), "a")->add(1, 2));
  EXPECT_EQ(2, activator->incarnations("a"));

  poa->destroy(true, true);
  const auto all = activator->etherealized();
  ASSERT_EQ(3u, all.size());
  for (size_t i = 1; i < all.size(); ++i)
    EXPECT_TRUE(all[i].cleanup_in_progress);
  a->_remove_ref();
  b->_remove_ref();
}

// A servant incarnated for a second id while its first is being
// deactivated: the POA waits for the deactivation, gives the servant back
// to the activator (not cleaning up, no remaining activations) and starts
// the request again, which incarnates it anew under the second id.
TEST(Servant_Activator_Wait,
     AServantBeingDeactivatedGoesBackAndTheCallRestarts) {
  CORBA::ORB_var client =
      zot_test::own_orb("managers_client", {"-ORBCollocation", "NO"});
  {
    // Two server threads: one stays in the blocked call.
    zot_test::Managed_Server server(2);
    PS::POA_var poa = server.child("activated", PS::USE_SERVANT_MANAGER);
    Blocking_Servant servant;
    auto *const activator = new zot_test::Recording_Activator(
        [&](const std::string &, PS::POA_ptr) { return &servant; });
    PS::ServantActivator_var held = activator;
    poa->set_servant_manager(held.in());
    auto echo = [&](const std::string &id) -> Demo::Echo_var {
      CORBA::Object_var obj =
          client->string_to_object(server.ior(poa.in(), id).c_str());
      return Demo::Echo::_unchecked_narrow(obj.in());
    };

    std::thread first([&] {
      try {
        CORBA::String_var back = echo("a")->echo_string("blocked");
        EXPECT_STREQ("blocked", back.in());
      } catch (const CORBA::Exception &ex) {
        ADD_FAILURE() << ex._name();
        servant.release();
      }
    });
    servant.wait_entered();
    // The running call keeps the entry: it is only marked deactivated.
    poa->deactivate_object(object_id("a"));
    CORBA::Long sum = 0;
    std::thread second([&] {
      try {
        sum = echo("b")->add(1, 2);
      } catch (const CORBA::Exception &ex) {
        ADD_FAILURE() << ex._name();
      }
    });
    ZOT_Root_POA &impl = *dynamic_cast<ZOT_Root_POA *>(poa.in());
    // Released whatever happens: the threads must end.
    EXPECT_TRUE(eventually([&] {
      QEL_Guard<QEL_Lock> guard(impl.object_adapter().lock());
      return impl.waiting_servant_deactivation() == 1;
    }));
    servant.release();
    first.join();
    second.join();
    EXPECT_EQ(3, sum);

    EXPECT_EQ(1, activator->incarnations("a"));
    EXPECT_EQ(2, activator->incarnations("b"));
    const auto back = activator->etherealized();
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ("a", back[0].id);
    EXPECT_EQ("b", back[1].id);
    EXPECT_EQ(&servant, back[1].servant);
    EXPECT_FALSE(back[1].cleanup_in_progress);
    EXPECT_FALSE(back[1].remaining_activations);
    // Bound under the second id now.
    PS::ObjectId_var id = poa->servant_to_id(&servant);
    EXPECT_EQ("b", zot_test::id_text(id.in()));
    poa->destroy(true, true);
  }
  client->destroy();
}

// What the caller sees when the activator does not give a usable servant.
TEST_F(Servant_Managers_Test, ActivatorFailuresReachTheCaller) {
  zot_test::POA_Echo_Servant active;
  struct Case {
    const char *what;
    bool set_activator;
    PS::Servant (*incarnate)(zot_test::POA_Echo_Servant &);
    CORBA::ULong minor; // of OBJ_ADAPTER; NO_PERMISSION raised by incarnate
    bool no_permission;
  };
  const Case cases[] = {
      {"no activator set", false, nullptr, 0x4F4D0004u, false},
      {"a null servant", true,
       [](zot_test::POA_Echo_Servant &) -> PS::Servant { return nullptr; },
       0x4F4D0007u, false},
      {"a servant active under another id", true,
       [](zot_test::POA_Echo_Servant &s) -> PS::Servant { return &s; }, 0,
       false},
      {"incarnate raising", true,
       [](zot_test::POA_Echo_Servant &) -> PS::Servant {
         throw CORBA::NO_PERMISSION(7, CORBA::COMPLETED_NO);
       },
       0, true},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "failing" + std::to_string(n++);
    PS::POA_var poa = server_->child(name.c_str(), PS::USE_SERVANT_MANAGER);
    poa->activate_object_with_id(object_id("active"), &active);
    if (c.set_activator) {
      auto incarnate = c.incarnate;
      PS::ServantActivator_var activator = new zot_test::Recording_Activator(
          [&active, incarnate](const std::string &, PS::POA_ptr) {
            return incarnate(active);
          });
      poa->set_servant_manager(activator.in());
    }
    Demo::Echo_var other = echo(poa.in(), "other");
    if (c.no_permission)
      zot_test::expect_raises<CORBA::NO_PERMISSION>(7u,
                                                    [&] { other->add(1, 2); });
    else
      zot_test::expect_raises<CORBA::OBJ_ADAPTER>(c.minor,
                                                  [&] { other->add(1, 2); });
    // Nothing was bound for the id; the active object still answers.
    expect_user<PS::POA::ObjectNotActive>(
        [&] { poa->id_to_servant(object_id("other")); });
    EXPECT_EQ(3, echo(poa.in(), "active")->add(1, 2));
    poa->destroy(false, true);
  }
}

// An etherealize that raises: the caller sees it, and the id is unbound
// all the same, so the next request incarnates instead of reaching the
// servant the activator was given back.
TEST_F(Servant_Managers_Test, AnEtherealizeThatRaisesStillUnbindsTheId) {
  PS::POA_var poa = server_->child("raising", PS::USE_SERVANT_MANAGER);
  zot_test::POA_Echo_Servant servant;
  auto *const activator = new zot_test::Recording_Activator(
      [&](const std::string &, PS::POA_ptr) { return &servant; });
  PS::ServantActivator_var held = activator;
  activator->on_etherealize = [] {
    throw CORBA::NO_RESOURCES(3, CORBA::COMPLETED_NO);
  };
  poa->set_servant_manager(held.in());
  EXPECT_EQ(3, echo(poa.in(), "x")->add(1, 2));
  ASSERT_TRUE(idle(poa.in()));
  zot_test::expect_raises<CORBA::NO_RESOURCES>(
      3u, [&] { poa->deactivate_object(object_id("x")); });
  expect_user<PS::POA::ObjectNotActive>(
      [&] { poa->id_to_servant(object_id("x")); });
  EXPECT_EQ(3, echo(poa.in(), "x")->add(1, 2));
  EXPECT_EQ(2, activator->incarnations("x"));
  ASSERT_TRUE(idle(poa.in()));
  activator->on_etherealize = nullptr;
  poa->destroy(true, true);
}

// With etherealization off, a servant leaving the map loses one reference
// instead of going back to the activator.
TEST_F(Servant_Managers_Test, WithoutEtherealizationAReferenceIsDropped) {
  for (const bool etherealize : {true, false}) {
    SCOPED_TRACE(etherealize);
    PS::POA_var poa =
        server_->child(etherealize ? "on" : "off", PS::USE_SERVANT_MANAGER);
    zot_test::POA_Echo_Servant *const servant = made();
    servant->_add_ref();
    auto *const activator = new zot_test::Recording_Activator(
        [&](const std::string &, PS::POA_ptr) { return servant; });
    PS::ServantActivator_var held = activator;
    poa->set_servant_manager(held.in());
    EXPECT_EQ(3, echo(poa.in(), "x")->add(1, 2));
    poa->destroy(etherealize, true);
    EXPECT_EQ(etherealize ? 1u : 0u, activator->etherealized().size());
    EXPECT_EQ(etherealize ? 2u : 1u, servant->_refcount_value());
    servant->_remove_ref();
    if (etherealize)
      servant->_remove_ref();
  }
}

TEST_F(Servant_Managers_Test, ALocatorIsAskedAroundEveryCallWithOneCookie) {
  PS::POA_var poa =
      server_->child("located", PS::USE_SERVANT_MANAGER, PS::NON_RETAIN);
  zot_test::POA_Echo_Servant servant;
  auto *const locator = new zot_test::Recording_Locator(
      [&](const std::string &, PS::POA_ptr adapter) -> PS::Servant {
        // The adapter lock is released: the POA can be called.
        PS::ServantManager_var self = adapter->get_servant_manager();
        return &servant;
      });
  PS::ServantLocator_var held = locator;
  poa->set_servant_manager(held.in());
  Demo::Echo_var x = echo(poa.in(), "x");
  EXPECT_EQ(3, x->add(1, 2));
  CORBA::String_var back = x->echo_string("hi");
  EXPECT_STREQ("hi", back.in());
  EXPECT_EQ(5, echo(poa.in(), "y")->add(2, 3));

  ASSERT_TRUE(locator->wait_returned(3));
  const auto issued = locator->issued();
  const auto returned = locator->returned();
  ASSERT_EQ(3u, issued.size());
  EXPECT_EQ(issued, returned);
  EXPECT_EQ("add", issued[0].operation);
  EXPECT_EQ("echo_string", issued[1].operation);
  EXPECT_EQ("y", issued[2].id);
  EXPECT_NE(issued[0].cookie, issued[1].cookie);
  for (PS::Servant s : locator->servants())
    EXPECT_EQ(&servant, s);
  // Nothing was retained.
  expect_user<PS::POA::WrongPolicy>(
      [&] { poa->id_to_servant(object_id("x")); });
  EXPECT_EQ(1u, servant._refcount_value());
}

// No servant from preinvoke: no postinvoke. A raising postinvoke does not
// change the reply. A ForwardRequest sends the client to another object.
TEST_F(Servant_Managers_Test, LocatorFailuresAndForwards) {
  PS::POA_var target_poa =
      server_->child("target", PS::USE_ACTIVE_OBJECT_MAP_ONLY);
  zot_test::POA_Echo_Servant servant;
  target_poa->activate_object_with_id(object_id("there"), &servant);
  CORBA::Object_var there = target_poa->id_to_reference(object_id("there"));

  PS::POA_var poa =
      server_->child("locating", PS::USE_SERVANT_MANAGER, PS::NON_RETAIN);
  auto *const locator = new zot_test::Recording_Locator(
      [&](const std::string &id, PS::POA_ptr) -> PS::Servant {
        if (id == "null")
          return nullptr;
        if (id == "raise")
          throw CORBA::NO_PERMISSION(9, CORBA::COMPLETED_NO);
        if (id == "forward")
          throw PS::ForwardRequest(there.in());
        return &servant;
      });
  PS::ServantLocator_var held = locator;
  locator->on_postinvoke = [] {
    throw CORBA::NO_RESOURCES(1, CORBA::COMPLETED_YES);
  };
  poa->set_servant_manager(held.in());

  zot_test::expect_raises<CORBA::OBJ_ADAPTER>(
      0x4F4D0007u, [&] { echo(poa.in(), "null")->add(1, 2); });
  zot_test::expect_raises<CORBA::NO_PERMISSION>(
      9u, [&] { echo(poa.in(), "raise")->add(1, 2); });
  EXPECT_EQ(3, echo(poa.in(), "fine")->add(1, 2));
  EXPECT_EQ(7, echo(poa.in(), "forward")->add(3, 4));
  EXPECT_EQ(5, echo(poa.in(), "fine")->add(2, 3));
  // Only the two calls that had a servant were followed by postinvoke.
  ASSERT_TRUE(locator->wait_returned(2));
  const auto returned = locator->returned();
  ASSERT_EQ(2u, returned.size());
  for (const auto &call : returned)
    EXPECT_EQ("fine", call.id);
  EXPECT_EQ(5u, locator->issued().size());
  target_poa->destroy(false, true);
}

TEST_F(Servant_Managers_Test, SettingAServantManager) {
  PS::POA_var activated = server_->child("activated", PS::USE_SERVANT_MANAGER);
  PS::POA_var located =
      server_->child("located", PS::USE_SERVANT_MANAGER, PS::NON_RETAIN);
  PS::POA_var map_only =
      server_->child("map_only", PS::USE_ACTIVE_OBJECT_MAP_ONLY);
  PS::POA_var defaulting = server_->child("defaulting", PS::USE_DEFAULT_SERVANT,
                                          PS::RETAIN, PS::MULTIPLE_ID);
  PS::ServantActivator_var activator = new zot_test::Test_ServantActivator;
  PS::ServantLocator_var locator = new zot_test::Test_ServantLocator;
  PS::ServantManager_var plain = new zot_test::Test_ServantManager;

  struct Case {
    PS::POA_ptr poa;
    PS::ServantManager_ptr manager;
    enum { SET, OBJ_ADAPTER_4, BAD_INV_ORDER_6, WRONG_POLICY } outcome;
  };
  const Case cases[] = {
      {activated.in(), nullptr, Case::OBJ_ADAPTER_4},
      {activated.in(), locator.in(), Case::OBJ_ADAPTER_4},
      {activated.in(), plain.in(), Case::OBJ_ADAPTER_4},
      {activated.in(), activator.in(), Case::SET},
      {activated.in(), activator.in(), Case::BAD_INV_ORDER_6},
      {activated.in(), nullptr, Case::BAD_INV_ORDER_6},
      {located.in(), activator.in(), Case::OBJ_ADAPTER_4},
      {located.in(), locator.in(), Case::SET},
      {located.in(), locator.in(), Case::BAD_INV_ORDER_6},
      {map_only.in(), activator.in(), Case::WRONG_POLICY},
      {defaulting.in(), locator.in(), Case::WRONG_POLICY},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(n++);
    auto set = [&] { c.poa->set_servant_manager(c.manager); };
    switch (c.outcome) {
    case Case::SET:
      set();
      EXPECT_EQ(c.manager,
                PS::ServantManager_var(c.poa->get_servant_manager()).in());
      break;
    case Case::OBJ_ADAPTER_4:
      zot_test::expect_raises<CORBA::OBJ_ADAPTER>(0x4F4D0004u, set);
      break;
    case Case::BAD_INV_ORDER_6:
      zot_test::expect_raises<CORBA::BAD_INV_ORDER>(0x4F4D0006u, set);
      break;
    case Case::WRONG_POLICY:
      expect_user<PS::POA::WrongPolicy>(set);
      expect_user<PS::POA::WrongPolicy>([&] { c.poa->get_servant_manager(); });
      break;
    }
  }
  // A servant manager POA has no default servant.
  for (PS::POA_ptr poa : {activated.in(), located.in()}) {
    expect_user<PS::POA::WrongPolicy>([&] { poa->get_servant(); });
    expect_user<PS::POA::WrongPolicy>([&] { poa->set_servant(nullptr); });
  }
  activated->destroy(false, true);
  located->destroy(false, true);
}

TEST_F(Servant_Managers_Test, ADefaultServantServesEveryIdWithoutAServant) {
  PS::POA_var poa = server_->child("defaulting", PS::USE_DEFAULT_SERVANT,
                                   PS::RETAIN, PS::MULTIPLE_ID);
  expect_user<PS::POA::NoServant>([&] { poa->get_servant(); });
  zot_test::expect_raises<CORBA::OBJ_ADAPTER>(
      0x4F4D0003u, [&] { echo(poa.in(), "any")->add(1, 2); });
  expect_user<PS::POA::ObjectNotActive>(
      [&] { poa->id_to_servant(object_id("any")); });

  Id_Echo_Servant *const fallback = new Id_Echo_Servant(poa.in());
  poa->set_servant(fallback);
  zot_test::POA_Echo_Servant active;
  poa->activate_object_with_id(object_id("active"), &active);
  // Inside its upcall, the default servant's id is the request's.
  for (const char *id : {"one", "two"}) {
    CORBA::String_var back = echo(poa.in(), id)->echo_string("");
    EXPECT_STREQ(id, back.in());
  }
  // The active id has its own servant for requests...
  CORBA::String_var own = echo(poa.in(), "active")->echo_string("own");
  EXPECT_STREQ("own", own.in());
  // ...but the conversions answer with the default servant.
  for (const std::string id : {"active", "other"}) {
    PS::Servant s = poa->id_to_servant(object_id(id));
    EXPECT_EQ(fallback, s);
    s->_remove_ref();
    CORBA::Object_var reference =
        poa->create_reference_with_id(object_id(id), "IDL:Demo/Echo:1.0");
    s = poa->reference_to_servant(reference.in());
    EXPECT_EQ(fallback, s);
    s->_remove_ref();
  }
  // Outside an upcall the map answers, which under MULTIPLE_ID without
  // implicit activation it may not.
  expect_user<PS::POA::WrongPolicy>([&] { poa->servant_to_id(fallback); });
  poa->destroy(false, true);
  fallback->_remove_ref();
}

// Without retention the default servant is all there is: every id, and
// the id of the request inside its upcall.
TEST_F(Servant_Managers_Test, ANonRetainingPOAsDefaultServant) {
  PS::POA_var poa = server_->child("forgetful", PS::USE_DEFAULT_SERVANT,
                                   PS::NON_RETAIN, PS::MULTIPLE_ID);
  zot_test::expect_raises<CORBA::OBJ_ADAPTER>(
      0x4F4D0003u, [&] { echo(poa.in(), "any")->add(1, 2); });
  Id_Echo_Servant *const fallback = new Id_Echo_Servant(poa.in());
  poa->set_servant(fallback);
  for (const char *id : {"one", "two"}) {
    CORBA::String_var back = echo(poa.in(), id)->echo_string("");
    EXPECT_STREQ(id, back.in());
  }
  PS::Servant s = poa->id_to_servant(object_id("one"));
  EXPECT_EQ(fallback, s);
  s->_remove_ref();
  expect_user<PS::POA::WrongPolicy>(
      [&] { poa->activate_object_with_id(object_id("one"), fallback); });
  poa->destroy(false, true);
  EXPECT_EQ(1u, fallback->_refcount_value());
  fallback->_remove_ref();
}

// The POA holds one reference to its default servant, however often it
// is set, drops it when replaced or destroyed, and drops it without its
// lock: the last reference may run a destructor that calls the POA.
TEST_F(Servant_Managers_Test, TheDefaultServantIsHeldOnce) {
  PS::POA_var poa = server_->child("defaulting", PS::USE_DEFAULT_SERVANT,
                                   PS::RETAIN, PS::MULTIPLE_ID);
  zot_test::POA_Echo_Servant *const first = made();
  poa->set_servant(first);
  poa->set_servant(first);
  EXPECT_EQ(2u, first->_refcount_value());
  PS::Servant got = poa->get_servant();
  EXPECT_EQ(first, got);
  EXPECT_EQ(3u, first->_refcount_value());
  got->_remove_ref();

  Calling_Back_Servant *const second = new Calling_Back_Servant(poa.in());
  poa->set_servant(second);
  EXPECT_EQ(1u, first->_refcount_value());
  EXPECT_EQ(2u, second->_refcount_value());
  second->_remove_ref();   // the POA's is the last one
  poa->set_servant(first); // second's destructor calls the POA
  EXPECT_EQ(2u, first->_refcount_value());
  poa->set_servant(nullptr);
  EXPECT_EQ(1u, first->_refcount_value());

  Calling_Back_Servant *const last = new Calling_Back_Servant(poa.in());
  poa->set_servant(last);
  last->_remove_ref();
  poa->destroy(false, true); // last's destructor calls the destroyed POA
  first->_remove_ref();
}

} // namespace
