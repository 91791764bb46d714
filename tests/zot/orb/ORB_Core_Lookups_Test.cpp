// How the ORB core finds its collaborators: default services cached on
// first use, the object adapter and optional components loaded by a
// directive, and the per-gestalt record of replaceable names.

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Barrier.h"
#include "support/Idle_Initializer_Registry.h"
#include "support/Child_Process.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Service_Scope.h"
#include "support/Stderr_Capture.h"
#include "zot/orb/Adapter.h"
#include "zot/orb/Client_Strategy_Factory.h"
#include "zot/orb/Default_Client_Strategy_Factory.h"
#include "zot/orb/GUIResource_Factory.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/ORBInitializer_Registry_Adapter.h"
#include "zot/orb/ORB_Core_Static_Resources.h"
#include "zot/orb/Valuetype_Adapter.h"
#include "zot/orb/Valuetype_Adapter_Factory.h"

namespace {

// The service name inside the directive must be the one the fixture gives to poa_factory_name,
// since the core is told to look the factory up under that name and to run the directive to get
// it.
const std::string fixture_directive =
    "dynamic Fixture_Adapter_Factory Service_Object * " +
    std::string(ZOT_FIXTURE_DIR) +
    "/zot_fx_poa:_make_Fixture_Adapter_Factory() \"\"";

// A core whose object adapter factory comes from the fixture library. The
// test keeps the gestalt, and with it the library, until after the core.
class Fixture_POA : public ::testing::Test {
protected:
  // Both parameters are set before a test can call root_poa(), which is when the factory is looked
  // up. The name and the directive go together: the one is searched for, the other loads it.
  Fixture_POA() : gestalt_(new QEL_Service_Gestalt(16, true, true)) {
    core_.reset(zot_test::make_core("poa", gestalt_));
    core_->orb_params()->poa_factory_name("Fixture_Adapter_Factory");
    core_->orb_params()->poa_factory_directive(fixture_directive.c_str());
  }
  // Spells out the order the fixture depends on. The members alone would give it too, because
  // core_ is declared after gestalt_ and so is destroyed first; keep them in that order.
  ~Fixture_POA() override { core_.reset(); }

  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt_;
  ZOT_ORB_Core_Auto_Ptr core_;
};

TEST_F(Fixture_POA, TheRootPoaIsMadeOnceThroughTheDirective) {
  // Asking for the adapter does not load it: the answer stays null until a root_poa() call has
  // made one.
  EXPECT_EQ(nullptr, core_->poa_adapter());
  CORBA::Object_var first = core_->root_poa();
  ASSERT_NE(nullptr, first.in());
  EXPECT_EQ(1u, core_->adapter_registry().adapters_count());
  // No second lookup: a factory that cannot be found changes nothing now.
  core_->orb_params()->poa_factory_name("Nowhere");
  core_->orb_params()->poa_factory_directive("");
  CORBA::Object_var second = core_->root_poa();
  EXPECT_EQ(first.in(), second.in());
  EXPECT_EQ(1u, core_->adapter_registry().adapters_count());
  ZOT_Adapter *const adapter = core_->poa_adapter();
  ASSERT_NE(nullptr, adapter);
  EXPECT_STREQ("RootPOA", adapter->name());
  EXPECT_EQ(adapter, core_->poa_adapter());
}

// The barrier holds the four threads until all have started, so that their first calls to
// root_poa() overlap as closely as the scheduler allows. One adapter in the registry and four
// equal pointers show that a single thread made it and the others waited for or found the result.
TEST_F(Fixture_POA, FourFirstCallsAtOnceMakeOneAdapter) {
  QEL_Barrier start(4);
  // The vector has its full size before a thread starts and never grows, so the reference each
  // thread holds to its own element stays valid and no two threads write to the same one.
  std::vector<CORBA::Object_ptr> roots(4, nullptr);
  std::vector<std::thread> callers;
  for (CORBA::Object_ptr &root : roots)
    callers.emplace_back([&] {
      start.wait();
      root = core_->root_poa();
    });
  for (std::thread &t : callers)
    t.join();
  EXPECT_EQ(1u, core_->adapter_registry().adapters_count());
  // Each call handed out a reference of its own, even though the pointers are equal, so there are
  // four releases. Afterwards roots[0] is only compared as an address, not used as an object.
  for (CORBA::Object_ptr root : roots) {
    EXPECT_EQ(roots[0], root);
    CORBA::release(root);
  }
  EXPECT_NE(nullptr, roots[0]);
}

// Neither the name nor the library in the directive exists. The failure comes back as a nil
// reference, not as an exception, and leaves no half-made adapter in the registry.
TEST(ORB_Core_Lookups, WithoutAnAdapterLibraryTheRootPoaIsNil) {
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("no poa"));
  core->orb_params()->poa_factory_name("Nowhere");
  core->orb_params()->poa_factory_directive(
      "dynamic Nowhere Service_Object * zot_no_such_library:_make_None() "
      "\"\"");
  CORBA::Object_var root = core->root_poa();
  EXPECT_EQ(nullptr, root.in());
  EXPECT_EQ(0u, core->adapter_registry().adapters_count());
}

// Two cores share one gestalt. The first looks for its client factory before the service is
// registered and keeps the null answer. The second first asks after the registration and finds it,
// so the remembered miss belongs to the core and not to the gestalt.
TEST(ORB_Core_Lookups, AMissIsCachedLikeAFind) {
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
      new QEL_Service_Gestalt(16, true, true));
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("cached", gestalt));
  EXPECT_EQ(nullptr, core->client_factory());
  ASSERT_EQ(0, gestalt->process_directive(
                   qel_svc_desc_ZOT_Default_Client_Strategy_Factory, true));
  EXPECT_EQ(nullptr, core->client_factory()); // the miss stands

  ZOT_ORB_Core_Auto_Ptr later(zot_test::make_core("later", gestalt));
  ZOT_Client_Strategy_Factory *const found = later->client_factory();
  EXPECT_NE(nullptr, found);
  EXPECT_EQ(found, later->client_factory());
}

// Loaders of libraries this system does not supply.
TEST(ORB_Core_Lookups, MissingOptionalComponentsLeaveTheirObjectNil) {
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("optional"));
  // Pairs a loader with the slot it would fill, so that one loop can check both the call and its
  // result. A new optional component needs only another row in the table.
  struct Loader {
    void (ZOT_ORB_Core::*resolve)();
    ZOT_ORB_Core::Optional_Object object;
  };
  const Loader loaders[] = {
      {&ZOT_ORB_Core::resolve_compression_manager_i,
       ZOT_ORB_Core::COMPRESSION_MANAGER},
      {&ZOT_ORB_Core::resolve_dynanyfactory_i, ZOT_ORB_Core::DYNANY_FACTORY},
      {&ZOT_ORB_Core::resolve_iormanipulation_i,
       ZOT_ORB_Core::IOR_MANIPULATION},
      {&ZOT_ORB_Core::resolve_monitor_i, ZOT_ORB_Core::MONITOR},
      {&ZOT_ORB_Core::resolve_ior_table_i, ZOT_ORB_Core::IOR_TABLE},
      {&ZOT_ORB_Core::resolve_async_ior_table_i, ZOT_ORB_Core::ASYNC_IOR_TABLE},
  };
  for (const Loader &loader : loaders) {
    EXPECT_NO_THROW((core.get()->*loader.resolve)());
    EXPECT_EQ(nullptr, core->optional_object(loader.object));
  }
  EXPECT_EQ(0u, core->adapter_registry().adapters_count());
}

// Unlike the loaders above, this one reports a missing library by raising. The status is -1 until
// the lambda's result replaces it: 0 means InvalidName was raised and the slot stayed nil, 1 that
// nothing was raised, 2 that it was raised but the slot was filled.
TEST(ORB_Core_Lookups, AMissingTypeCodeFactoryIsLoggedAndRaisesInvalidName) {
  int status = -1;
  const std::string log = qel_test::stderr_of(
      [] {
        ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("typecodes"));
        try {
          core->resolve_typecodefactory_i();
        } catch (const CORBA::ORB::InvalidName &) {
          return core->optional_object(ZOT_ORB_Core::TYPECODE_FACTORY) ==
                         nullptr
                     ? 0
                     : 2;
        }
        return 1;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos,
            log.find("Unable to instantiate a TypeCodeFactory_Loader\n"))
      << log;
}

// Value factories kept by id, as the valuetype library keeps them.
class Map_Valuetype_Adapter : public ZOT_Valuetype_Adapter {
public:
  // The swap puts the new factory in the slot and hands the old one back through the same
  // parameter. For a new id the map makes a null slot first, so the caller gets null and 0; for a
  // known id it gets the displaced factory and 1.
  int value_factory_rebind(const char *id,
                           CORBA::ValueFactory &factory) override {
    CORBA::ValueFactory &slot = factories_[id];
    const bool had = slot != nullptr;
    std::swap(slot, factory);
    return had ? 1 : 0;
  }
  // An id that is not registered gives -1. Only the entry goes; the factory pointer itself is not
  // touched.
  int value_factory_unbind(const char *id) override {
    return factories_.erase(id) == 1 ? 0 : -1;
  }
  // Uses find and not the subscript, which would insert a null entry for every unknown id asked
  // about.
  CORBA::ValueFactory value_factory_find(const char *id) override {
    auto found = factories_.find(id);
    return found != factories_.end() ? found->second : nullptr;
  }
  CORBA::TypeCode_ptr most_derived_type(CORBA::ValueBase *) override {
    return nullptr;
  }

private:
  std::map<std::string, CORBA::ValueFactory> factories_;
};

class Map_Valuetype_Adapter_Factory : public ZOT_Valuetype_Adapter_Factory {
public:
  ZOT_Valuetype_Adapter *create() override { return new Map_Valuetype_Adapter; }
};

} // namespace

// Stands outside the unnamed namespace, which is closed before it and reopened after it. It
// supplies _make_Map_Valuetype_Adapter_Factory, which the service descriptor below refers to.
QEL_FACTORY_DEFINE(Map_Valuetype_Adapter_Factory)

namespace {

TEST(ORB_Core_Lookups, ValueFactoriesGoThroughTheValuetypeAdapter) {
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("values"));
  {
    qel_test::Service_Scope empty; // no adapter in the thread's gestalt
    // This failure is not remembered: the same core finds an adapter further down, once another
    // scope has registered one. The client factory's miss, by contrast, stands.
    EXPECT_THROW(core->valuetype_adapter(), CORBA::INTERNAL);
  }
  qel_test::Service_Scope scope;
  // The service has to carry this exact name, which is the default that the core searches for when
  // no other has been set.
  QEL_Static_Svc_Descriptor adapters = {"Valuetype_Adapter_Factory", SVC_OBJ_T,
                                        _make_Map_Valuetype_Adapter_Factory,
                                        DELETE_OBJECT | DELETE_SELF, 1};
  ASSERT_EQ(0, scope.add(adapters));
  // The two addresses are mere markers with no object behind them. That works because the map
  // adapter stores, swaps and returns the pointers without following them.
  auto *const first = reinterpret_cast<CORBA::ValueFactory>(0x10);
  auto *const second = reinterpret_cast<CORBA::ValueFactory>(0x20);
  // Registering returns what was displaced: null for the first factory, then the first when the
  // second takes its place.
  EXPECT_EQ(nullptr, core->register_value_factory("IDL:V:1.0", first));
  EXPECT_EQ(first, core->register_value_factory("IDL:V:1.0", second));
  EXPECT_EQ(second, core->lookup_value_factory("IDL:V:1.0"));
  core->unregister_value_factory("IDL:V:1.0");
  EXPECT_EQ(nullptr, core->lookup_value_factory("IDL:V:1.0"));
  core->shutdown(true); // deletes the adapter, made in this scope's library
}

// Each call has its own try block, so the second is made even though the first raised, and the
// count must reach 2. The casts choose the overload; the null pointers themselves do not matter,
// as the search for the adapter fails first.
TEST(ORB_Core_Lookups, InterceptorsWithoutTheirAdapterAreRefused) {
  int status = -1;
  const std::string log = qel_test::stderr_of(
      [] {
        ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("interceptors"));
        int raised = 0;
        try {
          core->add_interceptor(
              static_cast<PortableInterceptor::ClientRequestInterceptor *>(
                  nullptr));
        } catch (const CORBA::INTERNAL &) {
          ++raised;
        }
        try {
          core->add_interceptor(
              static_cast<PortableInterceptor::IORInterceptor *>(nullptr));
        } catch (const CORBA::INTERNAL &) {
          ++raised;
        }
        return raised == 2 ? 0 : 1;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos,
            log.find("ERROR: ORB Core unable to find the Client Request "
                     "Interceptor Adapter Factory instance"))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("ERROR: ORB Core unable to find the IORInterceptor "
                     "Adapter Factory instance"))
      << log;
}

TEST(ORB_Core_Lookups, TheInitializerRegistryIsTheRegisteredService) {
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
      new QEL_Service_Gestalt(16, true, true));
  QEL_Static_Svc_Descriptor registry = zot_test::idle_initializer_registry();
  ASSERT_EQ(0, gestalt->process_directive(registry, true));
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("initializers", gestalt));
  // The plain accessor only reports what is cached, hence null here. The call ending in _i does
  // the lookup and fills the cache, after which both give the same pointer.
  EXPECT_EQ(nullptr, core->orbinitializer_registry());
  ZOT::ORBInitializer_Registry_Adapter *const found =
      core->orbinitializer_registry_i();
  // The cast checks the object's real type, so some other registry standing in for the registered
  // one would fail here.
  EXPECT_NE(nullptr,
            dynamic_cast<zot_test::Idle_Initializer_Registry *>(found));
  EXPECT_EQ(found, core->orbinitializer_registry());
}

TEST(ORB_Core_Lookups, InitialReferencesListTheFixedRegisteredAndConfigured) {
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("names"));
  // The caller owns the returned list, so the lambda wraps it at once and copies the names into
  // strings before the list is deleted.
  const auto names = [&core] {
    std::unique_ptr<CORBA::ORB_ObjectIdList> list(
        core->list_initial_references());
    std::vector<std::string> out;
    for (CORBA::ULong i = 0; i < list->length(); ++i)
      out.emplace_back((*list)[i].in());
    return out;
  };
  const std::vector<std::string> fixed = {
      "NameService",        "TradingService",
      "ImplRepoService",    "RootPOA",
      "POACurrent",         "InterfaceRepository",
      "ORBPolicyManager",   "PolicyCurrent",
      "IORManipulation",    "IORTable",
      "DynAnyFactory",      "TypeCodeFactory",
      "CompressionManager", "Monitor"};
  EXPECT_EQ(fixed, names());
  core->init_ref_map()["Configured"] = "corbaloc::host:1/Configured";
  CORBA::Object_var registered = new zot_test::Local_Root;
  ASSERT_EQ(0, core->object_ref_table().register_initial_reference(
                   "Registered", registered.in()));
  // The order is part of what is checked: the fixed names, then those registered at run time, then
  // those from the initial reference map.
  std::vector<std::string> expected = fixed;
  expected.push_back("Registered");
  expected.push_back("Configured");
  EXPECT_EQ(expected, names());
  core->shutdown(true); // empties the registered references
  // One reference is left, the one held by the variable above, which shows that shutdown released
  // the table's own.
  EXPECT_EQ(1u, registered->_refcount_value());
}

// Reports its deletion through a flag that belongs to the test. The flag must outlive the factory,
// so the test declares its flags outside the thread whose record owns the factories.
class Watched_GUI_Factory : public ZOT::GUIResource_Factory {
public:
  explicit Watched_GUI_Factory(bool &gone) : gone_(gone) {}
  ~Watched_GUI_Factory() override { gone_ = true; }

protected:
  QEL_Reactor_Impl *create_reactor_impl() override { return nullptr; }

private:
  bool &gone_;
};

// The work is done on a thread of its own so that the thread's end can be observed: the first
// factory goes when it is replaced, the second only when the thread and its record are gone.
TEST(ORB_Core_Lookups, AThreadsGuiFactoryIsReplacedAndTheOldOneDeleted) {
  bool first_gone = false, second_gone = false;
  std::thread([&] {
    auto *const first = new Watched_GUI_Factory(first_gone);
    ZOT_ORB_Core::set_gui_resource_factory(first);
    EXPECT_EQ(first, ZOT_ORB_Core::gui_resource_factory());
    ZOT_ORB_Core::set_gui_resource_factory(
        new Watched_GUI_Factory(second_gone));
    EXPECT_TRUE(first_gone);
    EXPECT_FALSE(second_gone);
    // A thread started from here sees no factory, so the setting is not inherited from the thread
    // that started it.
    std::thread([] {
      EXPECT_EQ(nullptr, ZOT_ORB_Core::gui_resource_factory());
    }).join();
  }).join();
  EXPECT_TRUE(second_gone); // went with its thread's record
}

// Runs in a child process because it changes names that hold for the whole process and would
// otherwise reach other tests.
TEST(ORB_Core_Static_Resources, AGestaltStartsFromTheProcessNames) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              ZOT_ORB_Core::dynamic_adapter_name("Process_Adapter");
              // A null name yields the default name again, whereas the empty string further down
              // is kept as an empty name.
              ZOT_ORB_Core::valuetype_adapter_factory_name(nullptr);
              QEL_CHILD_CHECK(std::string("Valuetype_Adapter_Factory") ==
                              ZOT_ORB_Core::valuetype_adapter_factory_name());
              {
                // The new gestalt begins with the process's names as they are now. A change made
                // inside the scope goes to the gestalt's own record, so the process's name is
                // still there once the scope ends.
                qel_test::Service_Scope scope;
                QEL_CHILD_CHECK(std::string("Process_Adapter") ==
                                ZOT_ORB_Core::dynamic_adapter_name());
                ZOT_ORB_Core::dynamic_adapter_name("");
                QEL_CHILD_CHECK(std::string() ==
                                ZOT_ORB_Core::dynamic_adapter_name());
                QEL_CHILD_CHECK(ZOT_ORB_Core_Static_Resources::instance() ==
                                scope.find<ZOT_ORB_Core_Static_Resources>(
                                    "ZOT_ORB_Core_Static_Resources"));
              }
              QEL_CHILD_CHECK(std::string("Process_Adapter") ==
                              ZOT_ORB_Core::dynamic_adapter_name());
              return 0;
            }));
}

} // namespace
