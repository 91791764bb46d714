// Stringified references exchanged with omniORB's tools: genior writes a
// reference for an object on 127.0.0.1, this ORB reads it and writes it
// back, and catior reads what this ORB wrote, also for references made
// from "corbaloc:" URLs. Skipped where the tools are not installed.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/Command_Output.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Test_IIOP_Connector.h"
#include "zot/url/CORBALOC_Parser.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/policies/Object.h"

namespace {

using qel_test::have;
using qel_test::output_of;

// What genior writes for "IDL:Foo:1.0" at 127.0.0.1:2809, key "ABCD",
// without the line end; empty when it fails.
std::string genior_foo() {
  std::string written;
  if (!output_of("genior IDL:Foo:1.0 127.0.0.1 2809 ABCD", written))
    return std::string();
  while (!written.empty() && (written.back() == '\n' || written.back() == '\r'))
    written.pop_back();
  return written;
}

class OmniORB_Tools : public ::testing::Test {
protected:
  // The lanes read IIOP addresses, for the URL forms.
  OmniORB_Tools() {
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(16, true, true));
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory, true);
    gestalt->process_directive(qel_svc_desc_ZOT_CORBALOC_Parser, true);
    gestalt->process_directive(zot_test::test_iiop_factory(), true);
    core_.reset(zot_test::make_core("interop", gestalt));
    orb_ = CORBA::ORB::_zot_make_ORB(core_.get());
    zot_test::load_protocols(*core_, gestalt.get());
    core_->parser_registry().open(core_.get());
  }
  ~OmniORB_Tools() override {
    orb_->destroy();
    CORBA::release(orb_);
  }
  void SetUp() override {
    if (!have("genior") || !have("catior"))
      GTEST_SKIP() << "omniORB's genior and catior are not installed";
  }

  ZOT_ORB_Core_Auto_Ptr core_;
  CORBA::ORB_ptr orb_ = nullptr;
};

TEST_F(OmniORB_Tools, AReferenceGeniorWroteComesBackAsCatiorReadsIt) {
  const std::string written = genior_foo();
  ASSERT_FALSE(written.empty());
  CORBA::Object_ptr obj = orb_->string_to_object(written.c_str());
  ASSERT_FALSE(CORBA::is_nil(obj));
  CORBA::String_var ours(orb_->object_to_string(obj));
  CORBA::release(obj);
  EXPECT_EQ(written, ours.in()); // both little-endian, lower-case hex

  std::string shown;
  ASSERT_TRUE(output_of(std::string("catior ") + ours.in(), shown));
  EXPECT_NE(std::string::npos, shown.find("Type ID: \"IDL:Foo:1.0\"")) << shown;
  EXPECT_NE(std::string::npos, shown.find("IIOP 1.2 127.0.0.1 2809 \"ABCD\""))
      << shown;
}

TEST_F(OmniORB_Tools, CatiorReadsOurNilReference) {
  CORBA::String_var nil(orb_->object_to_string(nullptr));
  std::string shown;
  ASSERT_TRUE(output_of(std::string("catior ") + nil.in(), shown));
  EXPECT_NE(std::string::npos, shown.find("nil object reference")) << shown;
}

// A corbaloc URL becomes an IOR that omniORB reads with the same version,
// address and key (the key's escapes decoded).
TEST_F(OmniORB_Tools, CatiorReadsAReferenceMadeFromACorbalocUrl) {
  struct Case {
    const char *url;
    const char *shown;
  };
  const Case cases[] = {
      {"corbaloc:iiop:1.2@127.0.0.1:2809/NameService",
       "IIOP 1.2 127.0.0.1 2809 \"NameService\""},
      {"corbaloc::127.0.0.1:10013/a%2Fb", "IIOP 1.0 127.0.0.1 10013 \"a/b\""},
      {"corbaloc:iiop:1.1@127.0.0.1:1,iiop:127.0.0.2:2/K",
       "IIOP 1.1 127.0.0.1 1 \"K\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    CORBA::Object_var obj = orb_->string_to_object(c.url);
    ASSERT_FALSE(CORBA::is_nil(obj.in()));
    CORBA::String_var ior(orb_->object_to_string(obj.in()));
    std::string shown;
    ASSERT_TRUE(output_of(std::string("catior ") + ior.in(), shown));
    EXPECT_NE(std::string::npos, shown.find(c.shown)) << shown;
  }
}

// The URL form of a reference omniORB wrote reads back to the same
// address and key.
TEST_F(OmniORB_Tools, AGeniorReferenceWrittenAsAUrlReadsBack) {
  const std::string written = genior_foo();
  ASSERT_FALSE(written.empty());
  CORBA::Object_var obj = orb_->string_to_object(written.c_str());
  ASSERT_FALSE(CORBA::is_nil(obj.in()));
  orb_->_use_omg_ior_format(false);
  CORBA::String_var url(orb_->object_to_string(obj.in()));
  orb_->_use_omg_ior_format(true);
  EXPECT_STREQ("corbaloc:iiop:1.2@127.0.0.1:2809/ABCD", url.in());
  CORBA::Object_var back = orb_->string_to_object(url.in());
  CORBA::String_var ior(orb_->object_to_string(back.in()));
  std::string shown;
  ASSERT_TRUE(output_of(std::string("catior ") + ior.in(), shown));
  EXPECT_NE(std::string::npos, shown.find("IIOP 1.2 127.0.0.1 2809 \"ABCD\""))
      << shown;
}

} // namespace
