// The object adapter's life and locks: no adapter without maps, the
// process's transient POA name size against later adapters' options,
// POA_Guard's refusals, collocation queries that swallow key faults, and
// close. This program replaces the non-throwing allocation functions.

#include <cerrno>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/Failing_Nothrow_New.h"
#include "support/Own_ORB.h"
#include "support/POA_ORB.h"
#include "zot/invocation/Stub.h"
#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Object_Adapter_Factory.h"
#include "zot/portable_server/POA_Guard.h"
#include "zot/portable_server/Servant_Dispatcher.h"

namespace {

using zot_test::POA_ORB;
namespace PS = PortableServer;

class Bare_ORB : public ::testing::Test {
protected:
  Bare_ORB() : orb_(zot_test::own_orb("adapter")) {}
  ~Bare_ORB() override { orb_->destroy(); }

  ZOT_ORB_Core &core() { return *orb_->orb_core(); }
  std::unique_ptr<ZOT_Object_Adapter> made_adapter() {
    ZOT_Object_Adapter_Factory factory;
    return std::unique_ptr<ZOT_Object_Adapter>(
        dynamic_cast<ZOT_Object_Adapter *>(factory.create(&core())));
  }

  CORBA::ORB_var orb_;
};

TEST_F(Bare_ORB, NoAdapterWithoutMaps) {
  const ZOT_Object_Adapter::Parameters &params =
      core().server_factory()->active_object_map_creation_parameters();
  // The hint strategy, its map, the persistent map, the transient map
  // (their containers' own allocations come between).
  int without_maps = 0;
  for (int k = 0; k < 12; ++k) {
    qel_test::fail_after(k);
    errno = 0;
    ZOT_Object_Adapter adapter(params, core());
    const int error = errno;
    qel_test::fail_after(-1);
    if (adapter.has_maps())
      continue;
    ++without_maps;
    EXPECT_EQ(ENOMEM, error);
    try {
      adapter.open();
      ADD_FAILURE() << "opened without maps";
    } catch (const CORBA::NO_MEMORY &ex) {
      EXPECT_EQ(0U, ex.minor());
    }
  }
  EXPECT_EQ(4, without_maps);
  // The factory, failing at each allocation in turn, gives an adapter
  // with maps or none at all.
  int refused = 0;
  for (int k = 0; k < 40; ++k) {
    qel_test::fail_after(k);
    errno = 0;
    std::unique_ptr<ZOT_Object_Adapter> adapter = made_adapter();
    qel_test::fail_after(-1);
    if (adapter == nullptr) {
      EXPECT_EQ(ENOMEM, errno) << k;
      ++refused;
    } else {
      EXPECT_TRUE(adapter->has_maps()) << k;
    }
  }
  EXPECT_GE(refused, 4);
}

// A Root POA whose destruction can be marked begun.
class Marked_POA : public ZOT_Root_POA {
public:
  using ZOT_Root_POA::ZOT_Root_POA;
  void destruction_begun(bool begun) { cleanup_in_progress_ = begun; }
};

class Marking_Dispatcher : public ZOT_Default_Servant_Dispatcher {
public:
  ZOT_Root_POA *create_Root_POA(const QEL_String_Base<char> &name,
                                PS::POAManager *manager,
                                const ZOT_POA_Policy_Set &policies,
                                QEL_Lock &lock, QEL_Thread_Mutex &thread_lock,
                                ZOT_ORB_Core &orb_core,
                                ZOT_Object_Adapter *adapter) override {
    made = new Marked_POA(name, manager, policies, nullptr, lock, thread_lock,
                          orb_core, adapter);
    return made;
  }
  Marked_POA *made = nullptr;
};

TEST_F(Bare_ORB, POAGuardRefusesAPOABeingDestroyedUnlessUnchecked) {
  std::unique_ptr<ZOT_Object_Adapter> adapter = made_adapter();
  ASSERT_NE(nullptr, adapter);
  Marking_Dispatcher *dispatcher = new Marking_Dispatcher;
  adapter->servant_dispatcher(dispatcher);
  adapter->open();
  Marked_POA &root = *dispatcher->made;
  ASSERT_EQ(&root, adapter->root_poa());

  { ZOT::Portable_Server::POA_Guard guard(root); }
  root.destruction_begun(true);
  try {
    ZOT::Portable_Server::POA_Guard guard(root);
    ADD_FAILURE() << "guarded a POA being destroyed";
  } catch (const CORBA::BAD_INV_ORDER &ex) {
    EXPECT_EQ(0x5A4F0880U, ex.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, ex.completed());
  }
  // The refusing guard left the lock free.
  ASSERT_EQ(0, adapter->lock().tryacquire());
  adapter->lock().release();
  { ZOT::Portable_Server::POA_Guard unchecked(root, false); }
  root.destruction_begun(false);

  adapter->close(0);
  EXPECT_EQ(nullptr, adapter->root_poa());
  CORBA::Object_var none = adapter->root();
  EXPECT_TRUE(CORBA::is_nil(none.in()));
  adapter->close(0); // nothing left to close
}

// A reference whose keys are foreign, or ours but broken, has no
// collocated servant; the lookup's faults stay inside.
TEST_F(Bare_ORB, CollocationQueriesFindNoServantForForeignOrBrokenKeys) {
  POA_ORB orb;
  ASSERT_TRUE(orb.ready());
  const char *const references[] = {
      "corbaloc:iiop:127.0.0.1:9/foreign",
      "corbaloc:iiop:127.0.0.1:9/%14%01%0F%00XST",             // bad flag
      "corbaloc:iiop:127.0.0.1:9/%14%01%0F%00NUP%FF%FF%FF%FF", // endless name
      "corbaloc:iiop:127.0.0.1:9/%14%01%0F%00NST12345678",     // no such POA
  };
  for (const char *text : references) {
    SCOPED_TRACE(text);
    CORBA::Object_var object = orb.orb()->string_to_object(text);
    ZOT_Stub *stub = object->_stubobj();
    ASSERT_NE(nullptr, stub);
    EXPECT_EQ(nullptr,
              orb.adapter().get_collocated_servant(stub->base_profiles()));
    EXPECT_EQ(1, orb.adapter().initialize_collocated_object(stub));
    EXPECT_TRUE(stub->is_collocated());
    EXPECT_EQ(nullptr, stub->collocated_servant());
    ASSERT_EQ(0, orb.adapter().lock().tryacquire());
    orb.adapter().lock().release();
  }
}

} // namespace
