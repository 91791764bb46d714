// The defaults the core implements for optional components: the code-set
// manager factory base, the clean-up function registry, the
// fault-tolerance holder and the GUI resource factory.

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Allocator.h"
#include "qel/Dynamic_Service_T.h"
#include "qel/Reactor.h"
#include "qel/Select_Reactor.h"
#include "support/Service_Scope.h"
#include "zot/policies/Abstract_ServantBase.h"
#include "zot/orb/BiDir_Adapter.h"
#include "zot/orb/Cleanup_Func_Registry.h"
#include "zot/orb/ClientRequestInterceptor_Adapter.h"
#include "zot/orb/ClientRequestInterceptor_Adapter_Factory.h"
#include "zot/orb/Codeset_Descriptor_Base.h"
#include "zot/orb/Codeset_Manager.h"
#include "zot/orb/Codeset_Translator_Base.h"
#include "zot/policies/Dynamic_Adapter.h"
#include "zot/orb/IFR_Client_Adapter.h"
#include "zot/orb/IORInterceptor_Adapter.h"
#include "zot/orb/IORInterceptor_Adapter_Factory.h"
#include "zot/orb/IOR_Parser.h"
#include "zot/orb/NVList_Adapter.h"
#include "zot/orb/Object_Loader.h"
#include "zot/orb/TypeCodeFactory_Adapter.h"
#include "zot/orb/Valuetype_Adapter.h"
#include "zot/orb/Valuetype_Adapter_Factory.h"
#include "zot/giop/ZIOP_Adapter.h"
#include "zot/orb/Codeset_Manager_Factory_Base.h"
#include "zot/orb/Fault_Tolerance_Service.h"
#include "zot/orb/GUIResource_Factory.h"
#include "zot/orb/Service_Callbacks.h"
#include "zot/orb/Services_Activate.h"

namespace {

// Checks what optional components do by default and how their holders treat them. The clean-up
// registry runs its functions by slot, and `record` appends what it is given to `calls`, so the
// vector shows which slots ran and in what order. The service tests work inside a Service_Scope
// and reach components through their registered names. Small doubles force the other paths: an
// allocator that can refuse, an activator that counts its calls and a factory whose reactor may be
// closed already.
std::vector<std::pair<void *, void *>> calls;

extern "C" void record(void *object, void *param) {
  calls.emplace_back(object, param);
}

TEST(Cleanup_Func_Registry, SlotsInOrderNullsSkippedExtraObjectsLeft) {
  // `calls` is shared by the whole process, so entries from an earlier run have to go first.
  calls.clear();
  ZOT_Cleanup_Func_Registry registry;
  // 99 is no slot used here, so a registration that forgot to set `slot` would not pass for slot
  // 0.
  size_t slot = 99;
  ASSERT_EQ(0, registry.register_cleanup_function(record, slot));
  EXPECT_EQ(0u, slot);
  // A null function still takes a slot, which keeps slot numbers in step with the order of
  // registration: `record` gets 0 and 2, the null gets 1.
  ASSERT_EQ(0, registry.register_cleanup_function(nullptr, slot));
  EXPECT_EQ(1u, slot);
  ASSERT_EQ(0, registry.register_cleanup_function(record, slot));
  EXPECT_EQ(2u, slot);

  int a = 0, b = 0, c = 0, d = 0;
  QEL_Array_Base<void *> objects(4);
  objects[0] = &a;
  objects[1] = &b;
  objects[2] = &c;
  objects[3] = &d; // no function for this slot
  registry.cleanup(objects);
  // &b is missing because slot 1 holds a null function, and &d because only three slots exist for
  // four objects.
  EXPECT_EQ(
      (std::vector<std::pair<void *, void *>>{{&a, nullptr}, {&c, nullptr}}),
      calls);
}

// An allocator that counts and can be made to fail.
class Failing_Allocator : public QEL_New_Allocator {
public:
  // The size is noted before the refusal, so `sizes` lists failed requests too.
  void *malloc(size_t n) override {
    sizes.push_back(n);
    if (fail) {
      errno = ENOMEM;
      return nullptr;
    }
    return QEL_New_Allocator::malloc(n);
  }
  std::vector<size_t> sizes;
  bool fail = false;
};

TEST(Cleanup_Func_Registry, GrowsExactlyAndFailsWithoutChange) {
  Failing_Allocator allocator;
  {
    // The registry goes on using the allocator for later growth, so the allocator is declared
    // first and outlives it.
    ZOT_Cleanup_Func_Registry registry(&allocator);
    size_t slot = 0;
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(0, registry.register_cleanup_function(record, slot));
    // Storage grows by one element per registration, with no spare room. That is why the fourth
    // registration below must allocate and can be made to fail.
    EXPECT_EQ((std::vector<size_t>{1 * sizeof(QEL_CLEANUP_FUNC),
                                   2 * sizeof(QEL_CLEANUP_FUNC),
                                   3 * sizeof(QEL_CLEANUP_FUNC)}),
              allocator.sizes);
    allocator.fail = true;
    // A failed registration must leave the caller's slot number alone; 77 would be lost if it
    // wrote one.
    slot = 77;
    errno = 0;
    EXPECT_EQ(-1, registry.register_cleanup_function(record, slot));
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ(77u, slot);
    EXPECT_EQ(3u, registry.size());
  }
}

TEST(Codeset_Manager_Factory_Base, IsTheDefaultAndMakesNothing) {
  ZOT_Codeset_Manager_Factory_Base base;
  EXPECT_TRUE(base.is_default());
  EXPECT_EQ(nullptr, base.create());

  qel_test::Service_Scope scope;
  // Registers the base under the name looked up next, so it has to run inside the scope and before
  // find().
  ASSERT_EQ(0, ZOT_Codeset_Manager_Factory_Base::initialize());
  ZOT_Codeset_Manager_Factory_Base *const found =
      scope.find<ZOT_Codeset_Manager_Factory_Base>("ZOT_Codeset");
  ASSERT_NE(nullptr, found);
  EXPECT_TRUE(found->is_default());
}

struct Counting_Callbacks : ZOT_Service_Callbacks {};

} // namespace

// Counts its activations, so that a kept result can be told from a second one. Each call allocates
// a new object.
class Counting_Activate : public ZOT_Services_Activate {
public:
  ZOT_Service_Callbacks *activate_callbacks(ZOT_ORB_Core *) override {
    ++made;
    return new Counting_Callbacks;
  }
  // Static because the framework makes the instance through the factory function and the test
  // holds no pointer to it.
  static int made;
};
int Counting_Activate::made = 0;

QEL_FACTORY_DEFINE(Counting_Activate)

namespace {

// The name is the key: init() finds nothing until a service is registered under it.
QEL_Static_Svc_Descriptor counting_activate = {
    "FT_ClientService_Activate", SVC_OBJ_T, _make_Counting_Activate,
    DELETE_OBJECT | DELETE_SELF, 1};

TEST(Fault_Tolerance_Service, LooksUpOnceAndKeepsTheCallbacks) {
  qel_test::Service_Scope scope;
  ZOT_Fault_Tolerance_Service ft;
  // The failed lookup is not remembered, as the call after scope.add() succeeds on the same
  // holder.
  EXPECT_EQ(nullptr, ft.init(nullptr)); // nothing registered yet

  ASSERT_EQ(0, scope.add(counting_activate));
  ZOT_Service_Callbacks *const first = ft.init(nullptr);
  ASSERT_NE(nullptr, first);
  // The pointer kept from the first call is returned; a second activation would raise `made` to 2.
  EXPECT_EQ(first, ft.init(nullptr));
  EXPECT_EQ(1, Counting_Activate::made);
}

// Makes a select reactor, closed again when `usable` is false, so that get_reactor() meets an
// implementation that exists but is not initialised.
class Select_GUI_Factory : public ZOT::GUIResource_Factory {
public:
  explicit Select_GUI_Factory(bool usable) : usable_(usable) {}

protected:
  QEL_Reactor_Impl *create_reactor_impl() override {
    QEL_Select_Reactor *const impl = new QEL_Select_Reactor;
    if (!usable_)
      impl->close(); // reports itself as not initialised
    return impl;
  }

private:
  bool usable_;
};

TEST(GUIResource_Factory, HandsOutOnlyInitialisedReactorsAndReclaimsItsOwn) {
  Select_GUI_Factory broken(false);
  EXPECT_EQ(nullptr, broken.get_reactor());

  // A factory that made nothing leaves a reactor it is given alone.
  QEL_Reactor foreign;
  Select_GUI_Factory fresh(true);
  // `foreign` lives on the stack, so a factory that deleted whatever it was given would free
  // memory it does not own.
  fresh.reclaim_reactor(&foreign);
  EXPECT_NE(nullptr, foreign.implementation());

  Select_GUI_Factory factory(true);
  QEL_Reactor *const reactor = factory.get_reactor();
  ASSERT_NE(nullptr, reactor);
  EXPECT_TRUE(reactor->implementation()->initialized());
  factory.reclaim_reactor(reactor); // deleted; ASan would see a leak else
}

} // namespace
