// The "corbaname:" parser: the naming context found through "corbaloc:",
// the check that it is an extended naming context, and the name resolved
// in it; every system exception on the way gives nil. First with a local
// context, then through a started ORB with a naming context on 127.0.0.1.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Service_Gestalt.h"
#include "support/Arg_Vector.h"
#include "support/GIOP_Script_Server.h"
#include "support/Log_Capture.h"
#include "support/ORB_Core_Doubles.h"
#include "zot/url/CORBALOC_Parser.h"
#include "zot/url/CORBANAME_Parser.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"

namespace {

// A local object that answers _is_a for one repository id, or raises.
class Typed_Object : public zot_test::Local_Root {
public:
  explicit Typed_Object(const char *id, bool raise = false)
      : id_(id), raise_(raise) {}
  CORBA::Boolean _is_a(const char *id) override {
    if (raise_)
      throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
    return id_ == id;
  }

private:
  std::string id_;
  bool raise_;
};

const char naming_id[] = "IDL:omg.org/CosNaming/NamingContextExt:1.0";

// Resolves names without a remote call: records them and answers with a
// fixed object, or raises.
class Recording_Parser : public ZOT_CORBANAME_Parser {
public:
  CORBA::Object_ptr
  parse_string_dynamic_request_helper(CORBA::Object_ptr context,
                                      QEL_String_Base<char> &name) override {
    contexts.push_back(context);
    names.push_back(name.c_str());
    if (raise)
      throw CORBA::COMM_FAILURE(0, CORBA::COMPLETED_MAYBE);
    return CORBA::Object::_duplicate(answer);
  }
  std::vector<CORBA::Object_ptr> contexts;
  std::vector<std::string> names;
  CORBA::Object_ptr answer = nullptr;
  bool raise = false;
};

class CORBANAME : public ::testing::Test {
protected:
  CORBANAME() {
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(16, true, true));
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory, true);
    gestalt->process_directive(qel_svc_desc_ZOT_CORBALOC_Parser, true);
    gestalt->process_directive(qel_svc_desc_ZOT_CORBANAME_Parser, true);
    core_.reset(zot_test::make_core("corbaname", gestalt));
    orb_ = CORBA::ORB::_zot_make_ORB(core_.get());
    core_->parser_registry().open(core_.get());
    // Unknown names are unknown at once, without a multicast discovery.
    core_->orb_params()->default_init_ref("");
    reg("NameService", naming_);
    reg("Plain", plain_);
    reg("Raising", raising_);
    parser_.answer = bound_;
  }
  ~CORBANAME() override {
    orb_->destroy();
    CORBA::release(orb_);
    for (CORBA::Object_ptr o : {naming_, plain_, raising_, bound_})
      CORBA::release(o);
  }
  void reg(const char *id, CORBA::Object_ptr obj) {
    core_->object_ref_table().register_initial_reference(id, obj);
  }
  CORBA::Object_ptr parse(const char *text) {
    return parser_.parse_string(text, orb_);
  }

  ZOT_ORB_Core_Auto_Ptr core_;
  CORBA::ORB_ptr orb_ = nullptr;
  CORBA::Object_ptr naming_ = new Typed_Object(naming_id);
  CORBA::Object_ptr plain_ = new Typed_Object("IDL:Other:1.0");
  CORBA::Object_ptr raising_ = new Typed_Object(naming_id, true);
  CORBA::Object_ptr bound_ = new zot_test::Local_Root;
  Recording_Parser parser_;
};

TEST_F(CORBANAME, ThePrefixIsCaseSensitive) {
  EXPECT_TRUE(parser_.match_prefix("corbaname::h#a"));
  EXPECT_FALSE(parser_.match_prefix("CORBANAME::h#a"));
  EXPECT_FALSE(parser_.match_prefix("corbaloc::h/a"));
}

// Without a name, or with nothing after '#', the context itself.
TEST_F(CORBANAME, WithoutANameTheNamingContextItself) {
  for (const char *text :
       {"corbaname:rir:", "corbaname:rir:#", "corbaname:rir:/NameService#"}) {
    SCOPED_TRACE(text);
    CORBA::Object_var obj = parse(text);
    EXPECT_EQ(naming_, obj.in());
  }
  EXPECT_TRUE(parser_.names.empty());
  // Through the ORB, which finds the parser in the registry.
  CORBA::Object_var obj = orb_->string_to_object("corbaname:rir:");
  EXPECT_EQ(naming_, obj.in());
}

// Split at the first '#': the rest, '#' included, is the name.
TEST_F(CORBANAME, TheNameIsResolvedInTheContext) {
  CORBA::Object_var obj = parse("corbaname:rir:#a.kind/b#c");
  EXPECT_EQ(bound_, obj.in());
  ASSERT_EQ(1u, parser_.names.size());
  EXPECT_EQ("a.kind/b#c", parser_.names[0]);
  EXPECT_EQ(naming_, parser_.contexts[0]);
}

TEST_F(CORBANAME, FailuresGiveNil) {
  struct Case {
    const char *text;
    const char *log; // "" for no line
  };
  const Case cases[] = {
      {"corbaname:rir:Plain#a", "Cannot narrow Naming Service: "
                                "CORBANAME_Parser\n"},
      {"corbaname:rir:Raising#a", ""},
      {"corbaname:foo:x#a", ""}, // corbaloc's BAD_PARAM
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    qel_test::Quiet_Log quiet;
    CORBA::Object_var obj = parse(c.text);
    EXPECT_TRUE(CORBA::is_nil(obj.in()));
    EXPECT_EQ(c.log, quiet.text());
  }
  parser_.raise = true;
  CORBA::Object_var obj = parse("corbaname:rir:#a");
  EXPECT_TRUE(CORBA::is_nil(obj.in()));
  EXPECT_EQ(1u, parser_.names.size());
}

// Only system exceptions are swallowed.
TEST_F(CORBANAME, AnUnknownInitialReferenceIsRaised) {
  EXPECT_THROW(parse("corbaname:rir:/Nobody#a"), CORBA::ORB::InvalidName);
}

} // namespace

namespace {

using qel_test::giop::Message;
using zot_test::GIOP_Script_Server;
using zot_test::Reply_Body;
using zot_test::Script_Reply;

// A naming context on 127.0.0.1 (a scripted GIOP server, answering from
// its own std::thread): it is an extended naming context when `is_one`,
// and resolves every name to an object of its own at key "bound".
class Remote_Context {
public:
  explicit Remote_Context(bool is_one)
      : server_([this, is_one](const Message &m) {
          Script_Reply reply;
          if (m.operation == "_is_a")
            reply.body = Reply_Body().octet(is_one ? 1 : 0).octets();
          else if (m.operation == "resolve_str")
            reply.body = Reply_Body()
                             .iiop_reference("IDL:Bound:1.0", "127.0.0.1",
                                             {server_.port()}, "bound")
                             .octets();
          else
            reply.body = zot_test::system_exception_body(
                "IDL:omg.org/CORBA/BAD_OPERATION:1.0", 0, 1);
          if (m.operation != "_is_a" && m.operation != "resolve_str")
            reply.status = 2;
          return reply;
        }) {}

  std::string url(const char *name) const {
    std::string text = "corbaname::127.0.0.1:" + std::to_string(server_.port());
    if (name != nullptr)
      text += std::string("#") + name;
    return text;
  }
  std::vector<std::string> operations() const {
    std::vector<std::string> out;
    for (const Message &m : server_.received())
      out.push_back(m.operation);
    return out;
  }

private:
  GIOP_Script_Server server_;
};

// A started ORB: the default parsers and the IIOP protocol.
class CORBANAME_Remote : public ::testing::Test {
protected:
  CORBANAME_Remote() {
    static int count = 0;
    qel_test::Arg_Vector args{"corbaname", "-ORBid",
                              "corbaname" + std::to_string(++count)};
    int argc = args.argc();
    orb_ = CORBA::ORB_init(argc, args.argv());
  }
  ~CORBANAME_Remote() override {
    orb_->destroy();
    CORBA::release(orb_);
  }
  // The reference's key, or "" for nil.
  std::string key_of(CORBA::Object_ptr obj) {
    if (CORBA::is_nil(obj) || obj->_stubobj() == nullptr)
      return "";
    const ZOT::ObjectKey &key =
        obj->_stubobj()->base_profiles().get_profile(0)->object_key();
    return std::string(reinterpret_cast<const char *>(key.get_buffer()),
                       key.length());
  }

  CORBA::ORB_ptr orb_ = nullptr;
};

TEST_F(CORBANAME_Remote, TheNameIsResolvedByTheNamingContext) {
  Remote_Context context(true);
  CORBA::Object_var bound = orb_->string_to_object(context.url("a/b").c_str());
  EXPECT_EQ("bound", key_of(bound.in()));
  EXPECT_EQ((std::vector<std::string>{"_is_a", "resolve_str"}),
            context.operations());
}

TEST_F(CORBANAME_Remote, WithoutANameTheContextItself) {
  Remote_Context context(true);
  CORBA::Object_var obj = orb_->string_to_object(context.url(nullptr).c_str());
  EXPECT_EQ("NameService", key_of(obj.in()));
  EXPECT_EQ((std::vector<std::string>{"_is_a"}), context.operations());
}

TEST_F(CORBANAME_Remote, NotANamingContextGivesNil) {
  Remote_Context context(false);
  qel_test::Quiet_Log quiet;
  CORBA::Object_var obj = orb_->string_to_object(context.url("a").c_str());
  EXPECT_TRUE(CORBA::is_nil(obj.in()));
  EXPECT_EQ("Cannot narrow Naming Service: CORBANAME_Parser\n", quiet.text());
}

} // namespace
