// The object-URL parsers an ORB core finds by name, and the "corbaloc:"
// parser reached through CORBA::ORB::string_to_object.

#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Service_Gestalt.h"
#include "support/Expect_Raises.h"
#include "support/ORB_Core_Doubles.h"
#include "zot/url/CORBALOC_Parser.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/IOR_Parser.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/Parser_Registry.h"
#include "zot/types/SystemException.h"

// Takes every string that begins with "x:".
class X_Parser : public ZOT_IOR_Parser {
public:
  bool match_prefix(const char *ior) const override {
    return ior[0] == 'x' && ior[1] == ':';
  }
  CORBA::Object_ptr parse_string(const char *, CORBA::ORB_ptr) override {
    return new zot_test::Local_Root;
  }
};
QEL_FACTORY_DEFINE(X_Parser)

namespace {

QEL_Static_Svc_Descriptor x_parser_descriptor = {
    "DLL_Parser", SVC_OBJ_T, _make_X_Parser, DELETE_OBJECT | DELETE_SELF, 0};
// A service under a parser's name that is no parser.
QEL_Static_Svc_Descriptor not_a_parser = {
    "MCAST_Parser", SVC_OBJ_T, zot_test::_make_Test_Lane_Manager_Factory,
    DELETE_OBJECT | DELETE_SELF, 0};

using zot_test::expect_raises;

// A core whose gestalt holds the "corbaloc:" parser, a test parser under
// the first default name and a service that is no parser.
class Parsers : public ::testing::Test {
protected:
  Parsers() {
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(16, true, true));
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory, true);
    gestalt->process_directive(qel_svc_desc_ZOT_CORBALOC_Parser, true);
    gestalt->process_directive(x_parser_descriptor, true);
    gestalt->process_directive(not_a_parser, true);
    core_.reset(zot_test::make_core("parsers", gestalt));
    orb_ = CORBA::ORB::_zot_make_ORB(core_.get());
  }
  ~Parsers() override {
    orb_->destroy();
    CORBA::release(orb_);
  }

  ZOT_ORB_Core_Auto_Ptr core_;
  CORBA::ORB_ptr orb_ = nullptr;
};

// Parsers keep the resource factory's order; names that give no parser are
// left out.
TEST_F(Parsers, TheRegistryHoldsTheParsersFoundInOrder) {
  ZOT_Parser_Registry &registry = core_->parser_registry();
  EXPECT_EQ(nullptr, registry.match_parser("corbaloc::h/K")); // not open
  ASSERT_EQ(0, registry.open(core_.get()));
  EXPECT_EQ(2u, registry.parser_count());
  EXPECT_NE(nullptr, dynamic_cast<X_Parser *>(registry.match_parser("x:1")));
  EXPECT_NE(nullptr, dynamic_cast<ZOT_CORBALOC_Parser *>(
                         registry.match_parser("corbaloc::h/K")));
  for (const char *text : {"CORBALOC::h/K", "corbaloc", "IOR:00", "mcast:x"})
    EXPECT_EQ(nullptr, registry.match_parser(text)) << text;
}

TEST_F(Parsers, StringToObjectAsksTheParsersFirst) {
  ASSERT_EQ(0, core_->parser_registry().open(core_.get()));
  CORBA::Object_ptr obj = orb_->string_to_object("x:anything");
  EXPECT_TRUE(obj->_is_local());
  CORBA::release(obj);
}

TEST_F(Parsers, TheRirFormResolvesAnInitialReference) {
  ASSERT_EQ(0, core_->parser_registry().open(core_.get()));
  core_->orb_params()->default_init_ref("");
  CORBA::Object_ptr naming = new zot_test::Local_Root;
  ASSERT_EQ(0, core_->object_ref_table().register_initial_reference(
                   "NameService", naming));
  for (const char *text :
       {"corbaloc:rir:", "corbaloc:rir:/", "corbaloc:rir:NameService",
        "corbaloc:rir:/NameService"}) {
    SCOPED_TRACE(text);
    CORBA::Object_ptr obj = orb_->string_to_object(text);
    EXPECT_EQ(naming, obj);
    CORBA::release(obj);
  }
  for (const char *text : {"corbaloc:rir:nameservice", "corbaloc:rir://"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(orb_->string_to_object(text), CORBA::ORB::InvalidName);
  }
  CORBA::release(naming);
}

// The rir form is resolve_initial_references: "-ORBInitRef" and the
// core's own objects count, not only registered references; a reference
// that names itself ends as an unknown name instead of recursing.
TEST_F(Parsers, TheRirFormResolvesAsResolveInitialReferencesDoes) {
  ASSERT_EQ(0, core_->parser_registry().open(core_.get()));
  // No multicast discovery for the unknown names below.
  core_->orb_params()->default_init_ref("");
  const auto init_ref = [this](const char *id, const char *url) {
    core_->init_ref_map().insert(std::make_pair(
        ZOT_ORB_Parameters::String(id), ZOT_ORB_Parameters::String(url)));
  };
  init_ref("Given", "x:given");
  init_ref("Self", "corbaloc:rir:/Self");
  CORBA::Object_var given = orb_->string_to_object("corbaloc:rir:/Given");
  EXPECT_TRUE(given->_is_local());
  CORBA::Object_var manager =
      orb_->string_to_object("corbaloc:rir:/ORBPolicyManager");
  CORBA::Object_var direct =
      orb_->resolve_initial_references("ORBPolicyManager");
  EXPECT_EQ(direct.in(), manager.in());
  EXPECT_THROW(orb_->string_to_object("corbaloc:rir:/Self"),
               CORBA::ORB::InvalidName);
  core_->orb_params()->default_init_ref("corbaloc:rir:");
  EXPECT_THROW(orb_->string_to_object("corbaloc:rir:/Nobody"),
               CORBA::ORB::InvalidName);
}

// No protocol has a connector here: every address is unknown.
TEST_F(Parsers, AnAddressNoProtocolReadsIsABadParam) {
  ASSERT_EQ(0, core_->parser_registry().open(core_.get()));
  for (const char *text : {"corbaloc:foo:x/Key", "corbaloc:", "corbaloc:/"}) {
    SCOPED_TRACE(text);
    expect_raises<CORBA::BAD_PARAM>(0x4F4D000Au,
                                    [&] { orb_->string_to_object(text); });
  }
}

std::string canonical(const char *address) {
  QEL_String_Base<char> text;
  ZOT_CORBALOC_Parser::make_canonical(address, std::strlen(address), text);
  return text.c_str();
}

TEST(CORBALOC_Parser, OnlyIiopAddressesAreMadeCanonical) {
  struct Case {
    const char *address, *canonical;
  } const cases[] = {
      {":myhost", "myhost:2809"},
      {":myhost:9999", "myhost:9999"},
      {"iiop:1.1@myhost:9999", "1.1@myhost:9999"},
      {"iiop:1.2@myhost", "1.2@myhost:2809"},
      {"iiop:myhost:", "myhost:"},
      {"IIOP:myhost", "myhost"},
      {"iioploc:myhost", "myhost"},
      {"foo:x", "x"},
      {"nocolon", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.canonical, canonical(c.address)) << c.address;
}

TEST(CORBALOC_Parser, AnEmptyHostIsThisHost) {
  char name[65] = {};
  ASSERT_EQ(0, gethostname(name, sizeof name - 1));
  EXPECT_EQ(std::string(name) + ":2809", canonical(":"));
  EXPECT_EQ("1.0@" + std::string(name) + ":1", canonical("iiop:1.0@:1"));
}

} // namespace
