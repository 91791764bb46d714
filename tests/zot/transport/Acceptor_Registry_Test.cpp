// The acceptor registry reading endpoint strings: which acceptors
// it opens with what address, version and options, and the exception and
// minor code of every refusal, through a recording protocol of the ORB.

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "qel/Service_Gestalt.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/Broker_CDR.h"
#include "support/Log_Capture.h"
#include "support/ORB_Core_Doubles.h"
#include "zot/transport/Acceptor.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/transport/Protocol_Factory.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/types/SystemException.h"

namespace {

// What the recording acceptors were asked, in order.
struct Opened {
  // Names the method the registry called, so an address that fell back to the default endpoint is
  // told apart from one opened by name.
  std::string how; // "open" or "default"
  int major;
  int minor;
  std::string address;
  std::string options; // "<none>" for null
  bool operator==(const Opened &o) const {
    return how == o.how && major == o.major && minor == o.minor &&
           address == o.address && options == o.options;
  }
};

// Lets a failed comparison print both lists of calls in readable form instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Opened &o) {
  return os << o.how << " " << o.major << "." << o.minor << " <" << o.address
            << "> <" << o.options << ">";
}

// State shared by the test and the acceptors it never sees directly. The counters add up over the
// acceptors made since the last reset, and the three switches choose how the protocol and its
// acceptors misbehave.
struct Script {
  std::vector<Opened> opened;
  int closed = 0;
  int deleted = 0;
  bool make_none = false;
  bool explicit_only = false;
  bool default_fails = false;
};

// The registry obtains its acceptors through the protocol, so a test has no way to hand them a
// log; this single static instance is where both sides meet. It outlives each test and therefore
// has to be reset.
Script &script() {
  static Script s;
  return s;
}

// Building a std::string from null is undefined, and mapping null to "" would hide whether the
// registry passed no options or empty ones.
std::string text(const char *s) {
  return s != nullptr ? s : "<none>";
}

class Recording_Acceptor : public ZOT_Acceptor {
public:
  Recording_Acceptor() : ZOT_Acceptor(0x7E57) {}
  ~Recording_Acceptor() override { ++script().deleted; }
  // The call is recorded before it can fail, so a refused address still counts as one attempt:
  // "busy:1" leaves one entry in the log and returns -1.
  int open(ZOT_ORB_Core *, QEL_Reactor *, int major, int minor,
           const char *address, const char *options) override {
    script().opened.push_back(
        Opened{"open", major, minor, text(address), text(options)});
    if (std::string(address) == "busy:1") {
      // The refusal test expects this errno value inside the minor code of the exception.
      errno = EADDRINUSE;
      return -1;
    }
    return 0;
  }
  int open_default(ZOT_ORB_Core *, QEL_Reactor *, int major, int minor,
                   const char *options) override {
    script().opened.push_back(
        Opened{"default", major, minor, "", text(options)});
    if (script().default_fails) {
      // Unlike the failure in open(), this errno is not expected to show in the minor code: the
      // refusal test wants plain 0x5A4F0680.
      errno = EADDRNOTAVAIL;
      return -1;
    }
    return 0;
  }
  int close() override {
    ++script().closed;
    return 0;
  }
  int create_profile(const ZOT::ObjectKey &, ZOT_MProfile &,
                     CORBA::Short) override {
    return -1;
  }
  int is_collocated(const ZOT_Endpoint *) override { return 0; }
  // Two rather than one, so that a sum of endpoints cannot be mistaken for a count of acceptors:
  // two acceptors must give 4.
  CORBA::ULong endpoint_count() override { return 2; }
  int object_key(IOP::TaggedProfile &, ZOT::ObjectKey &) override { return -1; }
};

class Recording_Protocol : public ZOT_Protocol_Factory {
public:
  Recording_Protocol() : ZOT_Protocol_Factory(0x7E57) {}
  int init(int, char *[]) override { return 0; }
  int match_prefix(const QEL_String_Base<char> &prefix) override {
    return prefix.c_str() != nullptr && strcasecmp(prefix.c_str(), "test") == 0;
  }
  const char *prefix() const override { return "test"; }
  // Splits addresses from options: "hostA:2000/" gives the address "hostA:2000" and, with nothing
  // after the slash, null options.
  char options_delimiter() const override { return '/'; }
  // Each call gives a new heap object that the registry has to delete, which the deleted counter
  // checks. Null stands for failed creation.
  ZOT_Acceptor *make_acceptor() override {
    return script().make_none ? nullptr : new Recording_Acceptor;
  }
  ZOT_Connector *make_connector() override { return nullptr; }
  int requires_explicit_endpoint() const override {
    return script().explicit_only ? 1 : 0;
  }
};

class Recording_Resources : public ZOT_Default_Resource_Factory {
public:
  Recording_Resources() : item_("test") {
    item_.factory(&protocol_);
    set_.insert(&item_);
  }
  ZOT_ProtocolFactorySet *get_protocol_factories() override { return &set_; }

private:
  // Declared ahead of item_ and set_, which are given pointers to it and to each other;
  // destruction runs in reverse, so the set goes first and the protocol last.
  Recording_Protocol protocol_;
  ZOT_Protocol_Item item_;
  ZOT_ProtocolFactorySet set_;
};

} // namespace

QEL_FACTORY_DEFINE(Recording_Resources)

namespace {

class Acceptor_Registry : public ::testing::Test {
protected:
  Acceptor_Registry() {
    // Counts and switches left by an earlier test would otherwise carry over through the static.
    script() = Script();
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(16, true, true));
    static QEL_Static_Svc_Descriptor resources = {
        "Resource_Factory", SVC_OBJ_T, _make_Recording_Resources,
        DELETE_OBJECT | DELETE_SELF, 1};
    // The factory is registered before the core is made from this gestalt, so that the core finds
    // the recording protocol instead of the usual ones.
    EXPECT_EQ(0, gestalt->process_directive(resources, true));
    core_.reset(zot_test::make_core("acceptors", gestalt));
  }

  ZOT_ORB_Core_Auto_Ptr core_;
  // Declared after core_, so it is destroyed first and its acceptors are closed while the core
  // still exists.
  ZOT_Acceptor_Registry registry_;
};

TEST_F(Acceptor_Registry,
       EndpointStringsOpenTheirAddressesWithVersionAndOptions) {
  struct Case {
    std::vector<const char *> specs;
    std::vector<Opened> opened;
  };
  // A version belongs to its own address and defaults to 1.2, whereas options apply to each
  // address in the string. Empty entries are skipped: ",,1.0@h:1," opens just h:1. With no address
  // at all, or a version alone as in "1.1@", the default endpoint is opened.
  const Case cases[] = {
      {{"test://"}, {{"default", 1, 2, "", "<none>"}}},
      {{"TEST://1.1@hostA:2000"}, {{"open", 1, 1, "hostA:2000", "<none>"}}},
      {{"test://hostA:2000,hostB:2001/portspan=3"},
       {{"open", 1, 2, "hostA:2000", "portspan=3"},
        {"open", 1, 2, "hostB:2001", "portspan=3"}}},
      {{"test://hostA:2000/"}, {{"open", 1, 2, "hostA:2000", "<none>"}}},
      {{"test://,,1.0@h:1,"}, {{"open", 1, 0, "h:1", "<none>"}}},
      {{"test://1.1@/reuse_addr=0"}, {{"default", 1, 1, "", "reuse_addr=0"}}},
      {{"test://a:1", "test://b:2/x=1"},
       {{"open", 1, 2, "a:1", "<none>"}, {"open", 1, 2, "b:2", "x=1"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.specs[0]);
    script() = Script();
    {
      // The inner scope ends the registry's life before the closed and deleted counts are read,
      // since its destructor does that work.
      ZOT_Acceptor_Registry registry;
      ZOT_ORB_Parameters::Endpoint_Set set;
      for (const char *s : c.specs)
        set.enqueue_tail(ZOT_ORB_Parameters::String(s));
      EXPECT_EQ(0, registry.open(core_.get(), nullptr, set, false));
      EXPECT_EQ(c.opened, script().opened);
      EXPECT_EQ(c.opened.size(), registry.size());
      EXPECT_EQ(2 * c.opened.size(), registry.endpoint_count());
    }
    EXPECT_EQ(static_cast<int>(c.opened.size()), script().closed);
    EXPECT_EQ(static_cast<int>(c.opened.size()), script().deleted);
  }
}

TEST_F(Acceptor_Registry, IgnoringAddressesOpensDefaultsWithTheirVersions) {
  ZOT_ORB_Parameters::Endpoint_Set set;
  // Two addresses still give two acceptors: the first keeps its 1.1, the second gets 1.2, and the
  // host names are dropped.
  set.enqueue_tail(
      ZOT_ORB_Parameters::String("test://1.1@hostA:2000,hostB/x=1"));
  EXPECT_EQ(0, registry_.open(core_.get(), nullptr, set, true));
  const std::vector<Opened> expected = {{"default", 1, 1, "", "x=1"},
                                        {"default", 1, 2, "", "x=1"}};
  EXPECT_EQ(expected, script().opened);
  EXPECT_NE(nullptr, registry_.get_acceptor(0x7E57));
  EXPECT_EQ(nullptr, registry_.get_acceptor(0));
}

// A registry is opened once: a second open, whatever it names, opens
// nothing, reports it, and leaves the first acceptors serving.
TEST_F(Acceptor_Registry, ASecondOpenIsRefusedAndOpensNothing) {
  struct Case {
    const char *what;
    std::vector<const char *> first;
    std::vector<const char *> second; // empty: the defaults
  };
  const Case cases[] = {
      {"an address after an address", {"test://a:1"}, {"test://b:2"}},
      {"defaults after an address", {"test://a:1"}, {}},
      {"an address after the defaults", {}, {"test://b:2"}},
      {"the same address again", {"test://a:1"}, {"test://a:1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    script() = Script();
    ZOT_Acceptor_Registry registry;
    ZOT_ORB_Parameters::Endpoint_Set first, second;
    for (const char *s : c.first)
      first.enqueue_tail(ZOT_ORB_Parameters::String(s));
    for (const char *s : c.second)
      second.enqueue_tail(ZOT_ORB_Parameters::String(s));
    ASSERT_EQ(0, registry.open(core_.get(), nullptr, first, false));
    // A copy, because the log itself must be compared with its earlier state after the refused
    // opens.
    const std::vector<Opened> opened = script().opened;
    ASSERT_EQ(1u, registry.size());
    // Cleared so that EALREADY can come only from the call that follows, not from an earlier one.
    errno = 0;
    EXPECT_EQ(-1, registry.open(core_.get(), nullptr, second, false));
    EXPECT_EQ(EALREADY, errno);
    errno = 0;
    EXPECT_EQ(-1, registry.open_default(core_.get(), nullptr, nullptr));
    EXPECT_EQ(EALREADY, errno);
    EXPECT_EQ(opened, script().opened);
    EXPECT_EQ(1u, registry.size());
    // The registry is still in scope here, so a close or delete counted now would mean that a
    // refused open had torn down the first acceptor.
    EXPECT_EQ(0, script().closed);
    EXPECT_EQ(0, script().deleted);
    EXPECT_NE(nullptr, registry.get_acceptor(0x7E57));
  }
}

TEST_F(Acceptor_Registry, RefusalsRaiseWithTheirMinorCodes) {
  qel_test::Log_Capture capture;
  // Holds a pointer to capture, which is declared first and so outlives it.
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  qel_test::Debug_Level level(1);
  struct Case {
    const char *what;
    std::vector<const char *> specs;
    void (*prepare)();
    const char *repo_id;
    CORBA::ULong minor;
    // Attempts recorded, not successes: an acceptor that was asked and failed counts as 1.
    size_t opened;
    const char *logged;
  };
  const Case cases[] = {
      {"no protocol separator",
       {"test://a:1", "hostA:2000"},
       [] {},
       "IDL:omg.org/CORBA/BAD_PARAM:1.0",
       0x5A4F0691,
       0,
       "Invalid endpoint string: <hostA:2000>."},
      {"unknown protocol",
       {"tcp://hostA"},
       [] {},
       "IDL:omg.org/CORBA/BAD_PARAM:1.0",
       0x5A4F0691,
       0,
       "no usable transport protocol was found."},
      {"an address that does not open",
       {"test://busy:1"},
       [] {},
       "IDL:omg.org/CORBA/BAD_PARAM:1.0",
       CORBA::SystemException::_zot_minor_code(0x680, EADDRINUSE),
       1,
       "Unable to open acceptor for <busy:1>"},
      {"a default address that does not open",
       {"test://"},
       [] { script().default_fails = true; },
       "IDL:omg.org/CORBA/INTERNAL:1.0",
       0x5A4F0680,
       1,
       "Unable to open default acceptor for <test>"},
      {"no acceptor made",
       {"test://a:1"},
       [] { script().make_none = true; },
       "IDL:omg.org/CORBA/NO_MEMORY:1.0",
       0x5A4F068C,
       0,
       "unable to create an acceptor for <a:1>."},
      {"no default endpoint and none given",
       {},
       [] { script().explicit_only = true; },
       "IDL:omg.org/CORBA/INTERNAL:1.0",
       0x5A4F0680,
       0,
       "No default endpoints opened."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    script() = Script();
    // Has to follow the reset, which would switch its setting off again.
    c.prepare();
    ZOT_Acceptor_Registry registry;
    ZOT_ORB_Parameters::Endpoint_Set set;
    for (const char *s : c.specs)
      set.enqueue_tail(ZOT_ORB_Parameters::String(s));
    try {
      registry.open(core_.get(), nullptr, set, false);
      // Does not end the test, so the attempts and the log are still checked when no exception
      // came.
      ADD_FAILURE() << "no exception";
    } catch (const CORBA::SystemException &ex) {
      EXPECT_STREQ(c.repo_id, ex._rep_id());
      EXPECT_EQ(c.minor, ex.minor());
      EXPECT_EQ(CORBA::COMPLETED_NO, ex.completed());
    }
    EXPECT_EQ(c.opened, script().opened.size());
    bool seen = false;
    // The capture is not emptied between cases, so each case needs a text of its own; a shared one
    // could be satisfied by an earlier case's message.
    for (const std::string &t : capture.texts)
      seen = seen || t.find(c.logged) != std::string::npos;
    EXPECT_TRUE(seen) << capture.last();
  }
}

} // namespace
