// The servant base: reference counting, the CORBA::Object operations
// every servant answers, and the built-in skeletons reached through the
// servant's operation table and synchronous dispatch.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"

#include "support/Broker_CDR.h"
#include "support/Child_Process.h"
#include "support/Fresh_Process.h"
#include "support/Own_ORB.h"
#include "support/Test_Service.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/IFR_Client_Adapter.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Dynamic_Hash_OpTable.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

namespace {

using qel_test::Bytes;

const ZOT_operation_db_entry builtins[] = {
    {"_is_a", &ZOT_ServantBase::_is_a_skel, nullptr},
    {"_non_existent", &ZOT_ServantBase::_non_existent_skel, nullptr},
    {"_component", &ZOT_ServantBase::_component_skel, nullptr},
    {"_repository_id", &ZOT_ServantBase::_repository_id_skel, nullptr},
    {"_interface", &ZOT_ServantBase::_interface_skel, nullptr},
};

ZOT_Operation_Table &builtin_table() {
  static ZOT_Dynamic_Hash_OpTable table(builtins, 5, 16, nullptr);
  return table;
}

// A servant of no interface of its own: only the built-in operations.
class Plain_Servant : public ZOT_ServantBase {
public:
  explicit Plain_Servant(bool *deleted = nullptr) : deleted_(deleted) {
    optable_ = &builtin_table();
  }
  Plain_Servant(const Plain_Servant &) = default;
  ~Plain_Servant() override {
    if (deleted_ != nullptr)
      *deleted_ = true;
  }
  void _dispatch(ZOT_ServerRequest &request, void *upcall) override {
    synchronous_upcall_dispatch(request, upcall, this);
  }
  const char *_interface_repository_id() const override {
    return "IDL:Test/Plain:1.0";
  }

private:
  bool *deleted_;
};

TEST(Servant_Base, ReferenceCountDeletesWithTheLastReference) {
  bool deleted = false;
  Plain_Servant *servant = new Plain_Servant(&deleted);
  EXPECT_EQ(1u, servant->_refcount_value());
  servant->_add_ref();
  servant->_remove_ref();
  EXPECT_FALSE(deleted);
  EXPECT_EQ(1u, servant->_refcount_value());

  // A copy is a new servant with its own count and the same table.
  servant->_add_ref();
  Plain_Servant copy(*servant);
  EXPECT_EQ(1u, copy._refcount_value());
  ZOT_Skeleton skel = nullptr;
  EXPECT_EQ(0, copy._find("_is_a", skel, 5));
  EXPECT_EQ(&ZOT_ServantBase::_is_a_skel, skel);
  servant->_remove_ref();

  servant->_remove_ref();
  EXPECT_TRUE(deleted);
}

TEST(Servant_Base, AnOperationNameWithANulInsideFindsNothing) {
  Plain_Servant servant;
  // As the wire gives it: "_is_a", a NUL, then more, counted whole.
  static const char name[] = "_is_a\0tail";
  ZOT_Skeleton skel = nullptr;
  EXPECT_EQ(-1, servant._find(name, skel, sizeof name - 1));
  ZOT_Collocated_Skeleton direct = nullptr;
  EXPECT_EQ(-1, servant._find(name, direct, ZOT::ZOT_CS_DIRECT_STRATEGY,
                              sizeof name - 1));
  // The first part alone, counted as such, is the operation it names.
  EXPECT_EQ(0, servant._find(name, skel, 5));
  EXPECT_EQ(0, servant._find(name, direct, ZOT::ZOT_CS_DIRECT_STRATEGY, 5));
}

TEST(Servant_Base, IsAMatchesOnlyTheWholeObjectId) {
  Plain_Servant servant;
  const struct {
    const char *id;
    bool is_a;
  } cases[] = {
      {"IDL:omg.org/CORBA/Object:1.0", true},
      {"IDL:omg.org/CORBA/Object:1", false},
      {"IDL:omg.org/CORBA/Object:1.1", false},
      {"IDL:omg.org/CORBA/Object:1.0 ", false},
      {"IDL:Test/Plain:1.0", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.is_a, servant._is_a(c.id)) << (c.id ? c.id : "(null)");

  EXPECT_FALSE(servant._non_existent());
  EXPECT_EQ(nullptr, servant._get_component());
  CORBA::String_var id = servant._repository_id();
  EXPECT_STREQ("IDL:Test/Plain:1.0", id.in());
  try {
    servant._get_interface();
    ADD_FAILURE() << "no INTF_REPOS";
  } catch (const CORBA::INTF_REPOS &ex) {
    EXPECT_EQ(0u, ex.minor());
  }
  // A direct collocated call without a target object finds no servant.
  CORBA::Object_var forward;
  bool forwarded = false;
  try {
    servant._collocated_dispatch(nullptr, forward.out(), forwarded, nullptr, 0,
                                 "_is_a", 5, ZOT::Collocation_Strategy(2));
    ADD_FAILURE() << "no BAD_OPERATION";
  } catch (const CORBA::BAD_OPERATION &ex) {
    EXPECT_EQ(0x4F4D0002u, ex.minor());
  }
  EXPECT_FALSE(forwarded);
}

Bytes string_body(const char *s) {
  ZOT_OutputCDR cdr;
  EXPECT_TRUE(cdr << s);
  return qel_test::written(cdr);
}
Bytes boolean_body(bool b) {
  ZOT_OutputCDR cdr;
  EXPECT_TRUE(cdr << CORBA::Boolean(b));
  return qel_test::written(cdr);
}
Bytes nil_body() {
  ZOT_OutputCDR cdr;
  EXPECT_TRUE(cdr << static_cast<const CORBA::Object *>(nullptr));
  return qel_test::written(cdr);
}

// Each built-in operation dispatched to a plain servant: the reply body it
// writes, or the exception that reaches the (collocated) caller; a oneway
// loses its exception; an unknown name raises before anything is read.
TEST(Servant_Base, BuiltInSkeletonsThroughDispatch) {
  CORBA::ORB_var orb = zot_test::own_orb("servant_base");
  const struct {
    const char *operation;
    Bytes input;
    bool twoway;
    Bytes body;
    const char *raised;
    CORBA::ULong minor;
  } cases[] = {
      {"_is_a", string_body("IDL:omg.org/CORBA/Object:1.0"), true,
       boolean_body(true), nullptr, 0},
      {"_is_a", string_body("IDL:Test/Plain:1.0"), true, boolean_body(false),
       nullptr, 0},
      {"_is_a",
       {0, 0, 0, 0x40, 'I'},
       true,
       {},
       "IDL:omg.org/CORBA/MARSHAL:1.0",
       0},
      {"_non_existent", {}, true, boolean_body(false), nullptr, 0},
      {"_repository_id",
       {},
       true,
       string_body("IDL:Test/Plain:1.0"),
       nullptr,
       0},
      {"_component", {}, true, nil_body(), nullptr, 0},
      {"_interface",
       {},
       true,
       {},
       "IDL:omg.org/CORBA/INTF_REPOS:1.0",
       0x4F4D0001},
      {"_interface", {}, false, {}, nullptr, 0},
      {"_is_",
       string_body("x"),
       true,
       {},
       "IDL:omg.org/CORBA/BAD_OPERATION:1.0",
       0},
      {"_is_ab",
       string_body("x"),
       false,
       {},
       "IDL:omg.org/CORBA/BAD_OPERATION:1.0",
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.operation) + (c.twoway ? " twoway" : " oneway"));
    Plain_Servant servant;
    qel_test::Broker_Input input(c.input);
    ZOT_OutputCDR output;
    ZOT_ServerRequest request(nullptr, input.cdr(), output, nullptr,
                              orb->orb_core());
    request.operation(c.operation,
                      static_cast<CORBA::ULong>(std::strlen(c.operation)));
    request.response_expected(c.twoway);
    const size_t unread = input.cdr().length();
    std::string raised;
    CORBA::ULong minor = 0;
    try {
      servant._dispatch(request, nullptr);
    } catch (const CORBA::SystemException &ex) {
      raised = ex._rep_id();
      minor = ex.minor();
    }
    EXPECT_EQ(c.raised != nullptr ? c.raised : "", raised);
    EXPECT_EQ(c.minor, minor);
    EXPECT_EQ(c.body, qel_test::written(output));
    if (raised == "IDL:omg.org/CORBA/BAD_OPERATION:1.0") {
      EXPECT_EQ(unread, input.cdr().length()) << "read before the lookup";
    }
  }
  orb->destroy();
}

// The default POA is the default ORB's Root POA.
TEST(Servant_Base, DefaultPOAIsTheRootPOA) {
  CORBA::ORB_var orb = zot_test::own_orb("default_poa");
  Plain_Servant servant;
  PortableServer::POA_var poa = servant._default_POA();
  ASSERT_FALSE(CORBA::is_nil(poa.in()));
  CORBA::Object_var root = ZOT_ORB_Core_instance()->root_poa();
  EXPECT_EQ(root.in(), static_cast<CORBA::Object_ptr>(poa.in()));
  orb->destroy();
}

// Outside an upcall a stub comes through the default POA, which activates
// the servant implicitly once: a second stub names the same object. The
// stub's servant ORB is the stub's own ORB, and the stub is the caller's.
TEST(Servant_Base, CreateStubActivatesOnceThroughTheDefaultPOA) {
  // The test's ORB must be the process's default one: no test before may
  // have left one.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  CORBA::ORB_var orb = zot_test::own_orb("create_stub");
  Plain_Servant *const servant = new Plain_Servant;
  ZOT_Stub *const first = servant->_create_stub();
  ZOT_Stub *const second = servant->_create_stub();
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(orb.in(), first->servant_orb());
  EXPECT_EQ(first->orb_core(), orb->orb_core());
  EXPECT_EQ(
      qel_test::bytes_of(first->base_profiles().get_profile(0)->object_key()),
      qel_test::bytes_of(second->base_profiles().get_profile(0)->object_key()));
  EXPECT_EQ(2u, servant->_refcount_value()) << "activated more than once";
  first->_decr_refcnt();
  second->_decr_refcnt();
  orb->destroy();
  servant->_remove_ref();
}

// An interface repository client adapter standing where that library's
// would: it hands out a marker definition and writes a word for it, or
// fails the write when told.
class Recording_IFR : public ZOT_IFR_Client_Adapter {
public:
  static inline int marker = 0;
  static inline bool write_fails = false;
  static inline std::string asked_for;
  static inline int released = 0;

  CORBA::Boolean insert_interface_def(ZOT_OutputCDR &cdr,
                                      CORBA::InterfaceDef_ptr def) override {
    EXPECT_EQ(definition(), def);
    return !write_fails && cdr.write_ulong(0xABCD);
  }
  void release_interface_def(CORBA::InterfaceDef_ptr def) override {
    EXPECT_EQ(definition(), def);
    ++released;
  }
  CORBA::InterfaceDef_ptr get_interface(CORBA::ORB_ptr,
                                        const char *repo_id) override {
    asked_for = repo_id;
    return definition();
  }
  CORBA::Object_ptr get_remote_interface(CORBA::Object_ptr) override {
    return nullptr;
  }
  void create_operation_list(CORBA::ORB_ptr, CORBA::OperationDef_ptr,
                             CORBA::NVList_ptr &) override {}

  static CORBA::InterfaceDef_ptr definition() {
    return reinterpret_cast<CORBA::InterfaceDef_ptr>(&marker);
  }
};

// With an interface repository client, "_interface" writes the servant's
// definition into the reply and disposes of it, or raises MARSHAL when the
// write fails (the definition is disposed of all the same). The adapter's
// name is process-wide: a child process.
TEST(Servant_Base, InterfaceWithARepositoryClient) {
  EXPECT_EQ(
      0, qel_test::run_in_child([] {
        ZOT_ORB_Core::ifr_client_adapter_name("Test_IFR_Adapter");
        CORBA::ORB_var orb = zot_test::own_orb("interface");
        QEL_Service_Config::current()->process_directive(
            zot_test::service_descriptor<Recording_IFR>("Test_IFR_Adapter"));
        for (const bool fails : {false, true}) {
          SCOPED_TRACE(fails ? "write fails" : "written");
          Recording_IFR::write_fails = fails;
          Recording_IFR::released = 0;
          Plain_Servant servant;
          qel_test::Broker_Input input(Bytes{});
          ZOT_OutputCDR output;
          ZOT_ServerRequest request(nullptr, input.cdr(), output, nullptr,
                                    orb->orb_core());
          request.operation("_interface", 10);
          request.response_expected(true);
          std::string raised;
          try {
            servant._dispatch(request, nullptr);
          } catch (const CORBA::SystemException &ex) {
            raised = ex._rep_id();
          }
          EXPECT_EQ(fails ? "IDL:omg.org/CORBA/MARSHAL:1.0" : "", raised);
          EXPECT_EQ(1, Recording_IFR::released);
          EXPECT_EQ("IDL:Test/Plain:1.0", Recording_IFR::asked_for);
          ZOT_OutputCDR expected;
          if (!fails) {
            EXPECT_TRUE(expected.write_ulong(0xABCD));
          }
          EXPECT_EQ(qel_test::written(expected), qel_test::written(output));
        }
        orb->destroy();
        return ::testing::Test::HasFailure() ? 1 : 0;
      }));
}

// Inside an upcall of this servant the stub names the request's very
// object (its key), with no activation; a record of another servant does
// not count.
TEST(Servant_Base, CreateStubInsideAnUpcallNamesTheRequestsObject) {
  CORBA::ORB_var orb = zot_test::own_orb("create_stub_upcall");
  CORBA::Object_var object = orb->resolve_initial_references("RootPOA");
  ZOT_Root_POA *const root = dynamic_cast<ZOT_Root_POA *>(object.in());
  ASSERT_NE(nullptr, root);
  Plain_Servant *const servant = new Plain_Servant;
  ZOT::ObjectKey key;
  key.length(5);
  for (CORBA::ULong i = 0; i < 5; ++i)
    key[i] = static_cast<CORBA::Octet>('a' + i);
  {
    ZOT::Portable_Server::POA_Current_Impl record;
    record.setup(root, key);
    record.servant(servant);
    ZOT_Stub *const own = servant->_create_stub();
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(
        qel_test::bytes_of(key),
        qel_test::bytes_of(own->base_profiles().get_profile(0)->object_key()));
    EXPECT_EQ(orb.in(), own->servant_orb());
    EXPECT_EQ(1u, servant->_refcount_value()) << "activated";
    own->_decr_refcnt();

    record.servant(nullptr);
    ZOT_Stub *const other = servant->_create_stub();
    EXPECT_NE(qel_test::bytes_of(key),
              qel_test::bytes_of(
                  other->base_profiles().get_profile(0)->object_key()));
    EXPECT_EQ(2u, servant->_refcount_value()) << "not activated";
    other->_decr_refcnt();
    record.teardown();
  }
  orb->destroy();
  servant->_remove_ref();
}

} // namespace
