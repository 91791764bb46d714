// Stringified references exchanged with omniORB's tools: genior writes a
// reference for an object on 127.0.0.1, this ORB reads it and writes it
// back, and catior reads what this ORB wrote. Skipped where the tools are
// not installed.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/Command_Output.h"
#include "support/ORB_Core_Doubles.h"
#include "zot/CORBA_String.h"
#include "zot/ORB.h"
#include "zot/ORB_Core.h"
#include "zot/ORB_Core_Auto_Ptr.h"
#include "zot/Object.h"

namespace {

using qel_test::have;
using qel_test::output_of;

class OmniORB_Tools : public ::testing::Test {
protected:
  OmniORB_Tools() {
    core_.reset(zot_test::make_core("interop"));
    orb_ = CORBA::ORB::_zot_make_ORB(core_.get());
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
  std::string written;
  ASSERT_TRUE(output_of("genior IDL:Foo:1.0 127.0.0.1 2809 ABCD", written));
  while (!written.empty() && (written.back() == '\n' || written.back() == '\r'))
    written.pop_back();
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

} // namespace
