// References exchanged with omniORB 4.2.5, decoded into IIOP profiles
// (not kept as raw octets): the reference an omniORB server prints and the
// one genior writes are read into IIOP profiles with omniORB's components
// and written back octet for octet; catior reads a reference this ORB
// built from its own profile: type id, host, port, key and components.
// Skipped where omniORB's programs are not installed or built.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/Command_Output.h"
#include "support/Echo_Peer_Process.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Profile_Doubles.h"
#include "zot/types/CORBA_String.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/policies/Object.h"
#include "zot/invocation/Stub.h"

namespace {

using qel_test::have;
using qel_test::output_of;

// Holds one ORB per test, built on a core of its own. The members' order matters: reader_ is in
// place before the core is made and goes after it, and the destructor body ends the ORB while
// core_ still exists.
class OmniORB_References : public ::testing::Test {
protected:
  OmniORB_References() {
    core_.reset(zot_test::make_core("omni-references"));
    orb_ = CORBA::ORB::_zot_make_ORB(core_.get());
  }
  ~OmniORB_References() override {
    // destroy() shuts the ORB down, while release() only drops this reference, so both are needed.
    // They also run for a skipped test, as the fixture was already constructed.
    orb_->destroy();
    CORBA::release(orb_);
  }
  void SetUp() override {
    // Skipping in SetUp() keeps the test body from running, so the tests need no check of their
    // own for these programs.
    if (!have("genior") || !have("catior"))
      GTEST_SKIP() << "omniORB's genior and catior are not installed";
  }

  zot_test::Tag0_Reader reader_;
  ZOT_ORB_Core_Auto_Ptr core_;
  CORBA::ORB_ptr orb_ = nullptr;
};

TEST_F(OmniORB_References, AnOmniORBServersReferenceIsWrittenBackIdentical) {
#ifndef QEL_OMNI_ECHO_SERVER
  GTEST_SKIP() << "omniORB's Echo server is not built";
#else
  zot_test::Echo_Peer_Process server(QEL_OMNI_ECHO_SERVER);
  ASSERT_FALSE(server.ior().empty()) << "the server printed no reference";
  CORBA::Object_var obj(orb_->string_to_object(server.ior().c_str()));
  ASSERT_FALSE(CORBA::is_nil(obj.in()));
  ZOT_Stub *const stub = obj->_stubobj();
  ASSERT_NE(nullptr, stub);
  EXPECT_STREQ("IDL:Demo/Echo:1.0", stub->type_id());
  // The cast gives null if the profile was kept as an unknown one, so passing it shows that the
  // body was really decoded.
  auto *const iiop =
      dynamic_cast<ZOT_IIOP_Profile *>(stub->base_profiles().get_profile(0));
  ASSERT_NE(nullptr, iiop);
  EXPECT_STREQ("127.0.0.1", iiop->head().host());
  EXPECT_EQ(4u, iiop->object_key().length()); // "Echo"
  CORBA::ULong orb_type = 0;
  EXPECT_TRUE(iiop->tagged_components().get_orb_type(orb_type));
  EXPECT_EQ(0x41545400u, orb_type);

  CORBA::String_var ours(orb_->object_to_string(obj.in()));
  // The string holds the whole encoding in hex, so a component lost, reordered or padded
  // differently would show here.
  EXPECT_EQ(server.ior(), ours.in());
#endif
}

TEST_F(OmniORB_References, AGeniorReferenceIsDecodedAndWrittenBackIdentical) {
  std::string written;
  ASSERT_TRUE(output_of("genior IDL:Foo:1.0 127.0.0.1 2809 ABCD", written));
  // The command's output ends in a line break that object_to_string() does not produce; left in,
  // it would break the exact comparison at the end.
  while (!written.empty() && (written.back() == '\n' || written.back() == '\r'))
    written.pop_back();
  CORBA::Object_var obj(orb_->string_to_object(written.c_str()));
  ASSERT_FALSE(CORBA::is_nil(obj.in()));
  ZOT_Stub *const stub = obj->_stubobj();
  ASSERT_NE(nullptr, stub);
  EXPECT_STREQ("IDL:Foo:1.0", stub->type_id());
  ASSERT_EQ(1u, stub->base_profiles().profile_count());
  auto *const iiop =
      dynamic_cast<ZOT_IIOP_Profile *>(stub->base_profiles().get_profile(0));
  ASSERT_NE(nullptr, iiop);
  EXPECT_STREQ("127.0.0.1", iiop->head().host());
  EXPECT_EQ(2809, iiop->head().port());
  EXPECT_EQ(4u, iiop->object_key().length());
  CORBA::ULong orb_type = 0;
  ASSERT_TRUE(iiop->tagged_components().get_orb_type(orb_type));
  EXPECT_EQ(0x41545400u, orb_type); // omniORB's
  const CONV_FRAME::CodeSetComponentInfo *code_sets = nullptr;
  // Only the presence of the component is checked here; the byte comparison below covers its
  // content.
  EXPECT_TRUE(iiop->tagged_components().get_code_sets(code_sets));

  CORBA::String_var ours(orb_->object_to_string(obj.in()));
  EXPECT_EQ(written, ours.in());
}

TEST_F(OmniORB_References, CatiorDecodesAReferenceBuiltHere) {
  ZOT::ObjectKey key;
  // The length must be set before the octets are assigned, since indexing does not grow the
  // sequence. The middle octet is unprintable, which makes catior show it as an escape.
  key.length(3);
  key[0] = 'k';
  key[1] = 0x01;
  key[2] = 'y';
  auto *const profile =
      new ZOT_IIOP_Profile("127.0.0.1", 40123, key, QEL_INET_Addr(),
                           ZOT_GIOP_Message_Version(1, 2), core_.get());
  // Components are added while the profile is still at hand, before the list takes over the
  // reference and the object is turned into a string.
  profile->tagged_components().set_orb_type(0x5A4F0000);
  CONV_FRAME::CodeSetComponentInfo code_sets;
  code_sets.ForCharData.native_code_set = 0x00010001;  // ISO-8859-1
  code_sets.ForWcharData.native_code_set = 0x00010109; // UTF-16
  profile->tagged_components().set_code_sets(code_sets);
  ZOT_MProfile profiles(1);
  ASSERT_EQ(0, profiles.give_profile(profile));
  // The object takes the stub, and the _var releases the object, so nothing here is deleted by
  // hand.
  CORBA::Object_var obj(new CORBA::Object(
      new ZOT_Stub("IDL:Test/Echo:1.0", profiles, core_.get())));
  CORBA::String_var ior(orb_->object_to_string(obj.in()));

  std::string shown;
  // A stringified reference is "IOR:" and hex digits, so it can go on the command line without
  // quoting.
  ASSERT_TRUE(output_of(std::string("catior ") + ior.in(), shown));
  EXPECT_NE(std::string::npos, shown.find("Type ID: \"IDL:Test/Echo:1.0\""))
      << shown;
  // The doubled backslash makes this search for the four characters \x01 as catior prints them,
  // not for the octet itself.
  EXPECT_NE(std::string::npos,
            shown.find("IIOP 1.2 127.0.0.1 40123 \"k\\x01y\""))
      << shown;
  EXPECT_NE(std::string::npos, shown.find("TAG_ORB_TYPE")) << shown;
  // catior prints names for the numeric code sets set above, so finding both names shows that the
  // component's content was understood and not just its tag.
  EXPECT_NE(std::string::npos, shown.find("ISO-8859-1")) << shown;
  EXPECT_NE(std::string::npos, shown.find("UTF-16")) << shown;
}

} // namespace
