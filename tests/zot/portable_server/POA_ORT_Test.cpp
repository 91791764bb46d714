// A POA's object-reference-template adapter, from a factory a configuration
// registers (no library of the broker does): made once on first use and
// activated with the server id, the ORB id, the POA's names and the POA;
// making the POA's references; kept when its activation raises; reporting
// the adapter states of a destroyed subtree and given back at the end. The
// services are the process's: every case runs in a child.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Service_Config.h"
#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/Child_Process.h"
#include "support/Root_POA.h"
#include "support/Stderr_Capture.h"
#include "zot/orb/IORInterceptor_Adapter.h"
#include "zot/orb/IORInterceptor_Adapter_Factory.h"
#include "zot/orb/ORB.h"
#include "zot/portable_server/ORT_Adapter.h"
#include "zot/portable_server/ORT_Adapter_Factory.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

// The outside library's template: here, the POA path it was made for.
namespace PortableInterceptor {
class ObjectReferenceTemplate {
public:
  std::string path;
};
class ObjectReferenceFactory {};
} // namespace PortableInterceptor

namespace PS = PortableServer;
namespace PI = PortableInterceptor;

namespace {

// Everything the doubles saw, in order, one line each.
std::vector<std::string> events;
bool fail_activation = false;

std::string path_of(const CORBA::StringSeq &names) {
  std::string path;
  for (CORBA::ULong i = 0; i < names.length(); ++i)
    path += (i == 0 ? "" : "/") + std::string(names[i]);
  return path;
}

class Recording_ORT_Adapter : public ZOT::ORT_Adapter {
public:
  void activate(const char *server_id, const char *orb_id,
                const CORBA::StringSeq &adapter_name,
                PS::POA_ptr poa) override {
    template_.path = path_of(adapter_name);
    CORBA::String_var name = poa->the_name();
    events.push_back("activate " + std::string(server_id) + " " + orb_id + " " +
                     template_.path + " poa " + name.in());
    if (fail_activation)
      throw CORBA::INTERNAL(5, CORBA::COMPLETED_NO);
  }
  CORBA::Object_ptr make_object(const char *type_id,
                                const PS::ObjectId &id) override {
    events.push_back("make " + template_.path + " " + type_id + " " +
                     std::to_string(id.length()));
    return CORBA::Object::_nil();
  }
  PI::ObjectReferenceTemplate *get_adapter_template() override {
    return &template_;
  }
  void release(PI::ObjectReferenceTemplate *t) override {
    events.push_back("release " + t->path);
  }
  void set_obj_ref_factory(PI::ObjectReferenceFactory *) override {
    events.push_back("factory " + template_.path);
  }

private:
  PI::ObjectReferenceTemplate template_;
};

class Recording_ORT_Factory : public ZOT::ORT_Adapter_Factory {
public:
  ZOT::ORT_Adapter *create() override {
    events.push_back("create");
    return new Recording_ORT_Adapter;
  }
  void destroy(ZOT::ORT_Adapter *adapter) override {
    const std::string path = adapter->get_adapter_template() != nullptr
                                 ? adapter->get_adapter_template()->path
                                 : std::string();
    events.push_back("destroy " + path);
    delete adapter;
  }
};

// The ORB's IOR interceptors, as the POA reports to them.
class Recording_IOR_Adapter : public ZOT_IORInterceptor_Adapter {
public:
  void add_interceptor(PI::IORInterceptor *) override {}
  void destroy_interceptors() override {}
  void establish_components(ZOT_Root_POA *poa) override {
    events.push_back("establish " + std::string(poa->name().c_str()));
  }
  void components_established(PI::IORInfo *) override {
    events.push_back("established");
  }
  void adapter_state_changed(const PI::ObjectReferenceTemplateSeq &templates,
                             PI::AdapterState state) override {
    std::string line = "state " + std::to_string(state);
    for (CORBA::ULong i = 0; i < templates.length(); ++i)
      line += " " + templates[i]->path;
    events.push_back(line);
  }
  void adapter_manager_state_changed(const char *, PI::AdapterState) override {}
};

class Recording_IOR_Factory : public ZOT_IORInterceptor_Adapter_Factory {
public:
  // The core keeps what it is given without deleting it.
  ZOT_IORInterceptor_Adapter *create() override { return &adapter_; }

private:
  Recording_IOR_Adapter adapter_;
};

} // namespace

QEL_FACTORY_DEFINE(Recording_ORT_Factory)
QEL_FACTORY_DEFINE(Recording_IOR_Factory)

namespace {

// Registers both doubles in the process's configuration; false when it
// cannot.
bool register_doubles() {
  static QEL_Static_Svc_Descriptor ort = {"ORT_Adapter_Factory", SVC_OBJ_T,
                                          _make_Recording_ORT_Factory,
                                          DELETE_OBJECT | DELETE_SELF, 0};
  static QEL_Static_Svc_Descriptor ior = {
      "IORInterceptor_Adapter_Factory", SVC_OBJ_T, _make_Recording_IOR_Factory,
      DELETE_OBJECT | DELETE_SELF, 0};
  return QEL_Service_Config::global()->process_directive(ort, true) == 0 &&
         QEL_Service_Config::global()->process_directive(ior, true) == 0;
}

// A server ORB with the id `orb_id` and its Root POA.
struct Server {
  explicit Server(const char *orb_id)
      : orb(CORBA::ORB_init(argc, argv_for(orb_id))),
        root(orb.in(), zot_test::Root_POA::holding) {}
  ~Server() {
    root.reset();
    orb->destroy();
  }
  char **argv_for(const char *orb_id) {
    args = {"ort",
            "-ORBid",
            orb_id,
            "-ORBServerId",
            "srv",
            "-ORBListenEndpoints",
            "iiop://127.0.0.1:0"};
    for (std::string &a : args)
      argv.push_back(&a[0]);
    argc = static_cast<int>(argv.size());
    return argv.data();
  }
  PS::POA_ptr child(PS::POA_ptr parent, const char *name) {
    return parent->create_POA(name, PS::POAManager::_nil(),
                              CORBA::PolicyList());
  }

  std::vector<std::string> args;
  std::vector<char *> argv;
  int argc = 0;
  CORBA::ORB_var orb;
  zot_test::Root_POA root;
};

ZOT_Root_POA &impl(PS::POA_ptr poa) {
  return *dynamic_cast<ZOT_Root_POA *>(poa);
}

// The child's verdict on a case: 0 when every check held.
int verdict() {
  return ::testing::Test::HasFailure() ? 1 : 0;
}

TEST(POA_ORT, AdapterMadeOnceOnFirstUseMakesThePOAsReferences) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              if (!register_doubles())
                return 2;
              Server server("ort_orb");
              PS::POA_var a = server.child(server.root.in(), "A");
              PS::POA_var b = server.child(a.in(), "B");
              // Built, but no adapter yet.
              EXPECT_EQ((std::vector<std::string>{
                            "establish RootPOA", "establish A", "establish B"}),
                        events);
              events.clear();
              CORBA::Object_var r1 = b->create_reference("IDL:T:1.0");
              CORBA::Object_var r2 = b->create_reference("IDL:T:1.0");
              // The adapter's reference is the one handed out.
              EXPECT_TRUE(CORBA::is_nil(r1.in()));
              EXPECT_EQ((std::vector<std::string>{
                            "create", "activate srv ort_orb RootPOA/A/B poa B",
                            "make RootPOA/A/B IDL:T:1.0 4",
                            "make RootPOA/A/B IDL:T:1.0 4"}),
                        events);
              ZOT::ORT_Adapter *const adapter = impl(b.in()).ORT_adapter();
              EXPECT_NE(nullptr, adapter);
              EXPECT_EQ(adapter, impl(b.in()).ORT_adapter());
              events.clear();
              PI::ObjectReferenceFactory factory;
              impl(b.in()).set_obj_ref_factory(&factory);
              impl(b.in()).components_established(nullptr);
              std::unique_ptr<CORBA::StringSeq> names(
                  impl(server.root.in()).adapter_name_i());
              EXPECT_EQ("RootPOA", path_of(*names));
              EXPECT_EQ((std::vector<std::string>{"factory RootPOA/A/B",
                                                  "established"}),
                        events);
              return verdict();
            }));
}

// Destroying A (child B) reports B's parent being destroyed, then each
// POA's end with its template, and gives each adapter back; A's adapter is
// made for its report.
TEST(POA_ORT, DestructionReportsStatesAndGivesTheAdaptersBack) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              if (!register_doubles())
                return 2;
              Server server("ort_destroy");
              PS::POA_var a = server.child(server.root.in(), "A");
              PS::POA_var b = server.child(a.in(), "B");
              CORBA::Object_var r = b->create_reference("IDL:T:1.0");
              events.clear();
              a->destroy(false, false);
              EXPECT_EQ((std::vector<std::string>{
                            "state 3 RootPOA/A/B", "release RootPOA/A/B",
                            "state 4 RootPOA/A/B", "release RootPOA/A/B",
                            "destroy RootPOA/A/B", "create",
                            "activate srv ort_destroy RootPOA/A poa A",
                            "state 4 RootPOA/A", "release RootPOA/A",
                            "destroy RootPOA/A"}),
                        events);
              EXPECT_EQ(4, impl(a.in()).adapter_state());
              EXPECT_EQ(4, impl(b.in()).adapter_state());
              // Done once: a second destroy reports nothing.
              events.clear();
              a->destroy(false, false);
              EXPECT_TRUE(events.empty());
              return verdict();
            }));
}

TEST(POA_ORT, AnAdapterWhoseActivationRaisesIsLoggedAndKept) {
  int status = -1;
  const std::string log = qel_test::stderr_of(
      [] {
        if (!register_doubles())
          return 2;
        Server server("ort_fail");
        PS::POA_var a = server.child(server.root.in(), "A");
        fail_activation = true;
        events.clear();
        CORBA::Object_var r1 = a->create_reference("IDL:T:1.0");
        CORBA::Object_var r2 = a->create_reference("IDL:T:1.0");
        EXPECT_EQ(
            (std::vector<std::string>{
                "create", "activate srv ort_fail RootPOA/A poa A",
                "make RootPOA/A IDL:T:1.0 4", "make RootPOA/A IDL:T:1.0 4"}),
            events);
        // The Root POA's adapter, made as the ORB ends, activates.
        fail_activation = false;
        return verdict();
      },
      &status);
  EXPECT_EQ(0, status) << log;
  // Once: the adapter kept is not activated again.
  const std::string line =
      "Cannot initialize the object_reference_template_adapter\n";
  const size_t at = log.find(line);
  EXPECT_NE(std::string::npos, at) << log;
  EXPECT_EQ(std::string::npos, log.find(line, at + 1)) << log;
  EXPECT_NE(std::string::npos, log.find("IDL:omg.org/CORBA/INTERNAL:1.0"))
      << log;
}

// The factory's name is the process's: POAs built after a change look for
// the new name, and without a factory the POA makes its references itself.
TEST(POA_ORT, POAsBuiltAfterARenameLookForTheNewName) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              if (!register_doubles())
                return 2;
              Server server("ort_rename");
              PS::POA_var before = server.child(server.root.in(), "Before");
              ZOT_Root_POA::ort_adapter_factory_name("Other_Factory");
              PS::POA_var after = server.child(server.root.in(), "After");
              EXPECT_NE(nullptr, impl(before.in()).ORT_adapter());
              EXPECT_EQ(nullptr, impl(after.in()).ORT_adapter());
              CORBA::Object_var r = after->create_reference("IDL:T:1.0");
              EXPECT_FALSE(CORBA::is_nil(r.in()));
              return verdict();
            }));
}

} // namespace
