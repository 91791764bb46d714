// Code-set negotiation on the client's road, with a code-set library of
// the test's own registered as "ZOT_Codeset" (in the process's own
// configuration, where the ORB looks; this program holds no other test):
// the ORB takes one manager from it at start-up and keeps it, and the
// resolver asks that manager to choose a transport's code sets while the
// transport has none yet. The scripted server at the other end serves
// from a std::thread of its own. (A resolver that took a manager from the
// resource factory at each resolution leaked one per call and chose
// nothing.)

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/GIOP_Script_Server.h"
#include "qel/Service_Config.h"
#include "zot/orb/Codeset_Manager.h"
#include "zot/orb/Codeset_Manager_Factory_Base.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/invocation/Stub.h"

namespace {

std::atomic<int> managers_made{0};
std::atomic<int> managers_gone{0};
std::atomic<int> choices{0};

struct Counting_Manager : ZOT_Codeset_Manager {
  ~Counting_Manager() override { ++managers_gone; }
  void add_codeset_component(ZOT_Tagged_Components &) const override {}
  void choose_transport_codesets(ZOT_Profile &,
                                 ZOT_Transport &transport) override {
    ++choices;
    transport.translators_set(true);
  }
  void read_codeset_context(ZOT_ServerRequest &) override {}
  void open(ZOT_ORB_Core &) override {}
  ZOT_Codeset_Descriptor_Base *char_descriptor() override { return nullptr; }
  ZOT_Codeset_Descriptor_Base *wchar_descriptor() override { return nullptr; }
};

class Counting_Codeset_Factory : public ZOT_Codeset_Manager_Factory_Base {
public:
  ZOT_Codeset_Manager *create() override {
    ++managers_made;
    return new Counting_Manager;
  }
  bool is_default() const override { return false; }
};

} // namespace

QEL_FACTORY_DEFINE(Counting_Codeset_Factory)

namespace {

QEL_Static_Svc_Descriptor counting_codesets = {"ZOT_Codeset", SVC_OBJ_T,
                                               _make_Counting_Codeset_Factory,
                                               DELETE_OBJECT | DELETE_SELF, 1};

TEST(Codeset_Choice, OneKeptManagerChoosesOncePerTransport) {
  ASSERT_EQ(0, QEL_Service_Config::current()->process_directive(
                   counting_codesets, true));
  zot_test::GIOP_Script_Server server(
      [](const qel_test::giop::Message &) { return zot_test::Script_Reply(); });
  int argc = 1;
  static char name[] = "codeset_choice";
  static char *argv[] = {name, nullptr};
  CORBA::ORB_ptr orb = CORBA::ORB_init(argc, argv, "codeset_choice");
  ASSERT_NE(orb->orb_core()->codeset_manager(), nullptr);
  CORBA::Object_var obj =
      orb->string_to_object(server.corbaloc("1.2", "key").c_str());
  // Three resolutions on one endpoint: one transport, cached between.
  for (int i = 0; i < 3; ++i) {
    ZOT::Profile_Transport_Resolver resolver(obj.in(), obj->_stubobj());
    resolver.resolve(nullptr);
    ASSERT_NE(resolver.transport(), nullptr);
  }
  EXPECT_EQ(managers_made.load(), 1);
  EXPECT_EQ(choices.load(), 1);
  obj = CORBA::Object::_nil();
  orb->destroy();
  CORBA::release(orb);
  EXPECT_EQ(managers_gone.load(), managers_made.load());
}

} // namespace
