// Wide characters between our ORB and omniORB 4.2.5: wstring and
// sequence<wchar> parameters and results of the Wide interface
// (tests/interop/idl/Wide.idl), our client calling omniORB's server and
// omniORB's client calling our server, over every GIOP version.
//
// omniORB carries wide characters only as UTF-16 and only in GIOP 1.2
// (its transmission wide code sets are "UTF-16(1.2)"). Our ORB negotiates
// no code sets (that library is not part of it), so the two are set up to
// agree: our streams carry 2-octet units (set process-wide), our client
// sends the code-set context a code-set library would send
// (support/UTF16_Codeset_Context.h: omniORB's server refuses wide
// characters without it), and omniORB's client takes UTF-16 for our
// references, which name no code set ("-ORBdefaultWCharCodeSet UTF-16").
// In GIOP 1.1 and 1.0 omniORB refuses wide characters; the tables check
// which side refuses and how.
//
// Skipped when the omniORB peers were not built. Our server serves on a
// std::thread of its harness.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/Child_Process.h"
#include "support/Echo_Peer_Process.h"
#include "support/Echo_Test_Server.h"
#include "support/UTF16_Codeset_Context.h"
#include "support/Wchar_Width.h"
#include "support/Wide_Cases.h"
#include "support/Wide_Skeleton.h"
#include "support/Wide_Stub.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/ORB.h"
#include "zot/types/SystemException.h"

namespace {

using zot_test::Wide_Case;
using zot_test::wide_cases;

const std::vector<std::string> utf16_default = {"-ORBdefaultWCharCodeSet",
                                                "UTF-16"};

bool runnable(const std::string &path) {
  return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

Demo::WChars to_wchars(const std::wstring &text) {
  Demo::WChars chars;
  chars.length(static_cast<CORBA::ULong>(text.size()));
  for (CORBA::ULong i = 0; i < chars.length(); ++i)
    chars[i] = text[i];
  return chars;
}

std::wstring from_wchars(const Demo::WChars &chars) {
  std::wstring text;
  for (CORBA::ULong i = 0; i < chars.length(); ++i)
    text += chars[i];
  return text;
}

class Wide_Interop : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    width_ = std::make_unique<qel_test::Wchar_Width>(2);
    int argc = 1;
    static char name[] = "wide_interop";
    static char *argv[] = {name, nullptr};
    orb_ = CORBA::ORB_init(argc, argv, "wide_interop");
    orb_->orb_core()->service_context_registry().bind(
        zot_test::UTF16_Codeset_Context::CodeSets,
        new zot_test::UTF16_Codeset_Context);
  }
  static void TearDownTestSuite() {
    if (orb_ != nullptr) {
      orb_->destroy();
      CORBA::release(orb_);
    }
    orb_ = nullptr;
    width_.reset();
  }

  static Demo::Wide_var wide(const std::string &reference) {
    CORBA::Object_var obj = orb_->string_to_object(reference.c_str());
    return Demo::Wide::_unchecked_narrow(obj.in());
  }

  static inline CORBA::ORB_ptr orb_ = nullptr;
  static inline std::unique_ptr<qel_test::Wchar_Width> width_;
};

// ------------------------------------------------ our client, omniORB server

class Our_Wide_Client : public Wide_Interop {
protected:
  void SetUp() override {
    if (!runnable(QEL_OMNI_WIDE_SERVER))
      GTEST_SKIP() << "omniORB's Wide server was not built";
    peer_ = std::make_unique<zot_test::Echo_Peer_Process>(QEL_OMNI_WIDE_SERVER,
                                                          utf16_default);
    ASSERT_FALSE(peer_->ior().empty()) << "the omniORB server did not start";
  }
  void TearDown() override {
    if (peer_ == nullptr || peer_->ior().empty())
      return;
    wide(peer_->ior())->shutdown();
    EXPECT_EQ(peer_->wait_exit(), 0);
  }

  std::string corbaloc(const char *version) const {
    return std::string("corbaloc:iiop:") + version +
           "@127.0.0.1:" + std::to_string(peer_->port()) + "/Wide";
  }

  std::unique_ptr<zot_test::Echo_Peer_Process> peer_;
};

TEST_F(Our_Wide_Client, EveryTextComesBackInGiop12) {
  for (const std::string &reference : {peer_->ior(), corbaloc("1.2")}) {
    Demo::Wide_var w = wide(reference);
    for (const Wide_Case &c : wide_cases()) {
      SCOPED_TRACE(std::string(c.name) + " " + reference.substr(0, 30));
      CORBA::WString_var back = w->echo_wstring(c.text.c_str());
      EXPECT_EQ(std::wstring(back.in()), c.text);
      Demo::WChars_var chars = w->echo_wchars(to_wchars(c.text));
      EXPECT_EQ(from_wchars(chars.in()), c.text);
    }
  }
}

// A character beyond the Basic Multilingual Plane has no single 2-octet
// unit: it is refused before anything is sent, in a wstring and in a
// sequence<wchar>, instead of reaching the peer cut to its low 16 bits.
TEST_F(Our_Wide_Client, ACharacterBeyondTwoOctetsIsRefusedNotCut) {
  Demo::Wide_var w = wide(corbaloc("1.2"));
  const std::wstring text = L"smile \U0001F600";
  try {
    CORBA::WString_var back = w->echo_wstring(text.c_str());
    ADD_FAILURE() << "sent, came back as U+" << std::hex
                  << static_cast<unsigned>(back.in()[6]);
  } catch (const CORBA::MARSHAL &ex) {
    EXPECT_EQ(ex.completed(), CORBA::COMPLETED_NO);
  }
  try {
    Demo::WChars_var back = w->echo_wchars(to_wchars(text));
    ADD_FAILURE() << "sent, came back as U+" << std::hex
                  << static_cast<unsigned>(back[6]);
  } catch (const CORBA::MARSHAL &ex) {
    EXPECT_EQ(ex.completed(), CORBA::COMPLETED_NO);
  }
  // The connection serves on.
  CORBA::WString_var back = w->echo_wstring(L"after");
  EXPECT_EQ(std::wstring(back.in()), L"after");
}

// What an older GIOP version does to one call: the system exception our
// client sees (its minor code and completion), or none.
struct Refusal_Case {
  const char *version;
  const char *operation;
  const char *text;      // a case of wide_cases()
  const char *exception; // null: the call succeeds
  CORBA::ULong minor;
};

const Refusal_Case refusal_cases[] = {
    // omniORB has no wide transmission code set for GIOP 1.1: its server
    // refuses a wstring with BAD_PARAM, "wchar transmission code set not
    // in service context", before the operation runs.
    {"1.1", "echo_wstring", "ASCII", "BAD_PARAM", 0x4F4D0017},
    {"1.1", "echo_wstring", "empty", "BAD_PARAM", 0x4F4D0017},
    {"1.1", "echo_wchars", "ASCII", "BAD_PARAM", 0x4F4D0017},
    // ... but an empty sequence holds no wide character to refuse.
    {"1.1", "echo_wchars", "empty", nullptr, 0},
    // GIOP 1.0 has no wide characters at all: "wchar data sent by GIOP
    // 1.0 client".
    {"1.0", "echo_wstring", "ASCII", "MARSHAL", 0x4F4D0005},
    {"1.0", "echo_wstring", "empty", "MARSHAL", 0x4F4D0005},
    {"1.0", "echo_wchars", "ASCII", "MARSHAL", 0x4F4D0005},
    {"1.0", "echo_wchars", "empty", nullptr, 0},
};

const std::wstring &text_named(const char *name) {
  for (const Wide_Case &c : wide_cases())
    if (std::string(c.name) == name)
      return c.text;
  static const std::wstring none;
  return none;
}

TEST_F(Our_Wide_Client, OlderGiopVersionsAreRefusedByTheServer) {
  for (const Refusal_Case &c : refusal_cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.operation + " " + c.text);
    Demo::Wide_var w = wide(corbaloc(c.version));
    const std::wstring &text = text_named(c.text);
    try {
      if (std::string(c.operation) == "echo_wstring") {
        CORBA::WString_var back = w->echo_wstring(text.c_str());
        EXPECT_EQ(std::wstring(back.in()), text);
      } else {
        Demo::WChars_var back = w->echo_wchars(to_wchars(text));
        EXPECT_EQ(from_wchars(back.in()), text);
      }
      EXPECT_EQ(c.exception, nullptr) << "no exception";
    } catch (const CORBA::SystemException &ex) {
      ASSERT_NE(c.exception, nullptr) << ex._name();
      EXPECT_STREQ(ex._name(), c.exception);
      EXPECT_EQ(ex.minor(), c.minor);
      EXPECT_EQ(ex.completed(), CORBA::COMPLETED_NO);
    }
  }
}

// ------------------------------------------------ omniORB client, our server

class Wide_Servant : public POA_Demo::Wide {
public:
  CORBA::WChar *echo_wstring(const CORBA::WChar *s) override {
    return CORBA::wstring_dup(s);
  }
  Demo::WChars *echo_wchars(const Demo::WChars &s) override {
    return new Demo::WChars(s);
  }
  void shutdown() override { ++shutdowns; }
  std::atomic<int> shutdowns{0};
};

class Omni_Wide_Client : public Wide_Interop {
protected:
  void SetUp() override {
    if (!runnable(QEL_OMNI_WIDE_CLIENT))
      GTEST_SKIP() << "omniORB's Wide client was not built";
    ASSERT_TRUE(server_.opened());
    server_.add("wide", &servant_);
  }

  // omniORB's client with `options`, then the reference and the command;
  // its exit status and standard output.
  static std::string run(std::vector<std::string> options,
                         const std::string &reference, int &status) {
    options.push_back(reference);
    options.push_back("table");
    return qel_test::run_program(QEL_OMNI_WIDE_CLIENT, options, status);
  }

  std::string corbaloc(const char *version) {
    return std::string("corbaloc:iiop:") + version +
           "@127.0.0.1:" + std::to_string(server_.port()) + "/wide";
  }

  Wide_Servant servant_; // outlives the server that serves it
  zot_test::Echo_Test_Server server_;
};

TEST_F(Omni_Wide_Client, EveryTextComesBackInGiop12) {
  const std::string ior = server_.ior("wide", Demo::Wide::repository_id);
  ASSERT_FALSE(ior.empty());
  for (const std::string &reference : {ior, corbaloc("1.2")}) {
    SCOPED_TRACE(reference.substr(0, 30));
    std::vector<std::string> options = utf16_default;
    options.insert(options.end(), {"-ORBmaxGIOPVersion", "1.2"});
    int status = -1;
    const std::string output = run(options, reference, status);
    EXPECT_EQ(status, 0) << output;
  }
}

// In older versions omniORB's client refuses by itself, before anything
// reaches our server, unless it is forced to a wide code set it does not
// have for that version.
TEST_F(Omni_Wide_Client, OlderGiopVersionsAreRefusedByTheClient) {
  const struct {
    const char *version;
    bool forced; // "-ORBdefaultWCharCodeSet UTF-16"
    const char *refusal;
  } cases[] = {
      // Our references name no code set: "wchar not supported".
      {"1.1", false, "INV_OBJREF minor 0x4f4d0001"},
      {"1.0", false, "INV_OBJREF minor 0x4f4d0001"},
      {"1.0", true, "INV_OBJREF minor 0x4f4d0001"},
      // Forced, omniORB writes a wstring as GIOP 1.2 does (an empty one
      // with count 0) and refuses our reply, which has the GIOP 1.1 form
      // (count 1: the terminating unit), as an odd octet count
      // (MARSHAL_InvalidWCharSize).
      {"1.1", true, "MARSHAL minor 0x4154002f"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.forced ? " forced" : ""));
    std::vector<std::string> options;
    if (c.forced)
      options = utf16_default;
    options.insert(options.end(), {"-ORBmaxGIOPVersion", c.version});
    int status = -1;
    const std::string output = run(options, corbaloc(c.version), status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find(c.refusal), std::string::npos) << output;
  }
}

} // namespace
