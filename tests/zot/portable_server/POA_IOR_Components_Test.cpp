// Tagged components a POA keeps for its references: the ones for every
// profile and the ones for the profiles of one tag reach the profiles of
// each reference the POA makes afterwards (read back from the stringified
// reference by a reader that shares no code with the broker, and shown by
// omniORB's catior), no other POA's, and a tag no profile has refuses the
// reference, as do a GIOP 1.0 profile and an ORB whose references carry
// no components.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Command_Output.h"
#include "support/Expect_Raises.h"
#include "support/GIOP_Reference_Reader.h"
#include "support/Map_Servant.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/invocation/Unknown_Profile.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/portable_server/Default_Acceptor_Filter.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/standard/ObjectKey.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;
namespace giop = qel_test::giop;

namespace {

// Tags of this test's own; no ORB knows them.
constexpr IOP::ComponentId every_tag = 0x5A4F7E01;
constexpr IOP::ComponentId iiop_only_tag = 0x5A4F7E02;
constexpr IOP::ComponentId other_only_tag = 0x5A4F7E03;
// A profile tag no protocol of the broker has.
constexpr IOP::ProfileId other_profile_tag = 0x5A4F7E99;
constexpr CORBA::ULong no_such_profile_minor = 0x4F4D001D; // OMG minor 29
// EINVAL: the profile, or the ORB's settings, take no components.
constexpr CORBA::ULong no_components_minor = 0x5A4F0011;

IOP::TaggedComponent component(IOP::ComponentId tag, const std::string &data) {
  IOP::TaggedComponent made;
  made.tag = tag;
  made.component_data.length(static_cast<CORBA::ULong>(data.size()));
  for (CORBA::ULong i = 0; i < made.component_data.length(); ++i)
    made.component_data[i] = static_cast<CORBA::Octet>(data[i]);
  return made;
}

// A component as the reader finds it: tag and data as text.
struct Seen_Component {
  uint32_t tag;
  std::string data;
  bool operator==(const Seen_Component &o) const {
    return tag == o.tag && data == o.data;
  }
};

std::string text_of(const giop::Octets &octets) {
  return std::string(octets.begin(), octets.end());
}

// The components of one IIOP profile body (an encapsulation: version,
// host, port, key, then the components); `ok` false when it cannot be
// read to its end.
std::vector<Seen_Component> iiop_components(const giop::Octets &body,
                                            bool &ok) {
  std::vector<Seen_Component> seen;
  ok = !body.empty();
  if (!ok)
    return seen;
  giop::Cursor c(body, body[0] != 0);
  c.pos(1);
  const uint8_t major = c.u8();
  const uint8_t minor = c.u8();
  c.string(); // host
  c.u16();    // port
  c.sequence();
  ok = c.ok() && major == 1 && minor >= 1;
  const uint32_t count = ok ? c.u32() : 0;
  for (uint32_t i = 0; c.ok() && i < count; ++i) {
    const uint32_t tag = c.u32();
    seen.push_back({tag, text_of(c.sequence())});
  }
  ok = ok && c.ok() && c.pos() == body.size();
  return seen;
}

// The profiles of a stringified reference, read octet by octet.
std::vector<giop::Profile> profiles_of(const std::string &ior) {
  giop::Octets octets;
  const std::string hex = ior.substr(4); // after "IOR:"
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    octets.push_back(
        static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  if (octets.empty())
    return {};
  giop::Cursor c(octets, octets[0] != 0);
  c.pos(1);
  std::string type_id;
  std::vector<giop::Profile> profiles = c.ior(type_id);
  return c.ok() ? profiles : std::vector<giop::Profile>();
}

size_t count_of(const std::vector<Seen_Component> &seen,
                const Seen_Component &wanted) {
  size_t n = 0;
  for (const Seen_Component &s : seen)
    n += s == wanted ? 1 : 0;
  return n;
}

size_t count_of(const ZOT_Profile &profile, IOP::ComponentId tag) {
  const IOP::MultipleComponentProfile &list =
      profile.tagged_components().components();
  size_t n = 0;
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    n += list[i].tag == tag ? 1 : 0;
  return n;
}

// The acceptors' profiles, then one of a tag no protocol has.
class Mixed_Tags_Filter : public ZOT_Default_Acceptor_Filter {
public:
  explicit Mixed_Tags_Filter(ZOT_ORB_Core *core) : core_(core) {}
  int fill_profile(const ZOT::ObjectKey &key, ZOT_MProfile &mprofile,
                   ZOT_Acceptor **begin, ZOT_Acceptor **end,
                   CORBA::Short priority) override {
    if (ZOT_Default_Acceptor_Filter::fill_profile(key, mprofile, begin, end,
                                                  priority) == -1)
      return -1;
    ZOT_Profile *const other =
        new ZOT_Unknown_Profile(other_profile_tag, core_);
    const int added = mprofile.add_profile(other);
    other->_decr_refcnt();
    return added == -1 ? -1 : 0;
  }

private:
  ZOT_ORB_Core *core_;
};

class POA_IOR_Components_Test : public ::testing::Test {
protected:
  void SetUp() override {
    // Two acceptors, a profile each.
    orb_ = zot_test::own_orb("poa_components",
                             {"-ORBListenEndpoints",
                              "iiop://127.0.0.1:0;iiop://127.0.0.1:0",
                              "-ORBUseSharedProfile", "0"});
    root_ = zot_test::Root_POA(orb_.in(), zot_test::Root_POA::holding);
    tagged_ = root_->create_POA("tagged", PS::POAManager::_nil(),
                                CORBA::PolicyList());
    plain_ =
        root_->create_POA("plain", PS::POAManager::_nil(), CORBA::PolicyList());
  }
  void TearDown() override {
    tagged_ = PS::POA::_nil();
    plain_ = PS::POA::_nil();
    root_.reset();
    orb_->destroy();
  }

  static ZOT_Root_POA &impl(PS::POA_ptr poa) {
    return *dynamic_cast<ZOT_Root_POA *>(poa);
  }
  std::string ior_of(CORBA::Object_ptr reference) {
    CORBA::String_var text = orb_->object_to_string(reference);
    return text.in();
  }

  CORBA::ORB_var orb_;
  zot_test::Root_POA root_;
  PS::POA_var tagged_;
  PS::POA_var plain_;
  zot_test::Map_Servant servant_;
};

TEST_F(POA_IOR_Components_Test,
       SavedComponentsReachEveryProfileOfTheReferencesThePOAMakes) {
  impl(tagged_.in()).save_ior_component(component(every_tag, "every"));
  impl(tagged_.in())
      .save_ior_component_and_profile_id(component(iiop_only_tag, "iiop"),
                                         IOP::TAG_INTERNET_IOP);
  PS::ObjectId_var id = tagged_->activate_object(&servant_);
  PS::ObjectId_var plain_id = plain_->activate_object(&servant_);
  struct Row {
    const char *what;
    CORBA::Object_var reference;
    bool carries;
  };
  Row rows[] = {
      {"create_reference", tagged_->create_reference("IDL:T:1.0"), true},
      {"id_to_reference", tagged_->id_to_reference(id.in()), true},
      {"servant_to_reference", tagged_->servant_to_reference(&servant_), true},
      {"another POA's reference", plain_->id_to_reference(plain_id.in()),
       false},
      {"the Root POA's reference", root_->create_reference("IDL:T:1.0"), false},
  };
  const Seen_Component every{every_tag, "every"};
  const Seen_Component iiop_only{iiop_only_tag, "iiop"};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<giop::Profile> profiles =
        profiles_of(ior_of(row.reference.in()));
    ASSERT_EQ(2u, profiles.size());
    for (const giop::Profile &profile : profiles) {
      EXPECT_EQ(IOP::TAG_INTERNET_IOP, profile.tag);
      bool ok = false;
      const std::vector<Seen_Component> seen =
          iiop_components(profile.data, ok);
      EXPECT_TRUE(ok);
      EXPECT_EQ(row.carries ? 1u : 0u, count_of(seen, every));
      EXPECT_EQ(row.carries ? 1u : 0u, count_of(seen, iiop_only));
    }
  }
  tagged_->deactivate_object(id.in());
  plain_->deactivate_object(plain_id.in());
}

// A reference whose profiles have two tags: a component for one tag goes
// into the profiles of that tag only, one for every profile into all.
TEST_F(POA_IOR_Components_Test, APerTagComponentGoesOnlyToProfilesOfItsTag) {
  ZOT_Root_POA &poa = impl(tagged_.in());
  poa.save_ior_component(component(every_tag, "every"));
  poa.save_ior_component_and_profile_id(component(iiop_only_tag, "iiop"),
                                        IOP::TAG_INTERNET_IOP);
  poa.save_ior_component_and_profile_id(component(other_only_tag, "other"),
                                        other_profile_tag);
  ZOT_ORB_Core *const core = orb_->orb_core();
  Mixed_Tags_Filter filter(core);
  const std::unique_ptr<ZOT::ObjectKey> key(
      poa.create_object_key(PS::ObjectId()));
  ASSERT_NE(nullptr, key);
  ZOT_Stub *const stub =
      poa.create_stub_object(*key, "IDL:T:1.0", new CORBA::PolicyList, &filter,
                             *core->lane_resources()->acceptor_registry());
  ASSERT_NE(nullptr, stub);
  const ZOT_MProfile &profiles = stub->base_profiles();
  ASSERT_EQ(3u, profiles.profile_count());
  for (CORBA::ULong i = 0; i < profiles.profile_count(); ++i) {
    const ZOT_Profile &profile = *profiles.get_profile(i);
    const bool iiop = profile.tag() == IOP::TAG_INTERNET_IOP;
    SCOPED_TRACE(iiop ? "IIOP profile" : "other profile");
    EXPECT_EQ(1u, count_of(profile, every_tag));
    EXPECT_EQ(iiop ? 1u : 0u, count_of(profile, iiop_only_tag));
    EXPECT_EQ(iiop ? 0u : 1u, count_of(profile, other_only_tag));
  }
  stub->_decr_refcnt();
}

TEST_F(POA_IOR_Components_Test, AComponentForATagNoProfileHasIsRefused) {
  ZOT_Root_POA &poa = impl(tagged_.in());
  poa.save_ior_component_and_profile_id(component(other_only_tag, "other"),
                                        other_profile_tag);
  zot_test::Map_Servant tagged_servant;
  PS::ObjectId_var tagged_id = tagged_->activate_object(&tagged_servant);
  PS::ObjectId_var id = plain_->activate_object(&servant_);
  CORBA::Object_var plain = plain_->id_to_reference(id.in());
  ZOT_MProfile iiop_profiles(plain->_stubobj()->base_profiles());
  ZOT_MProfile none;
  struct Row {
    const char *what;
    std::function<void()> call;
  };
  const Row rows[] = {
      {"create_reference",
       [&] { CORBA::Object_var r = tagged_->create_reference("IDL:T:1.0"); }},
      {"create_reference again (the list is kept)",
       [&] { CORBA::Object_var r = tagged_->create_reference("IDL:T:1.0"); }},
      {"servant_to_reference",
       [&] {
         CORBA::Object_var r = tagged_->servant_to_reference(&tagged_servant);
       }},
      {"adding to IIOP profiles only",
       [&] {
         ZOT_Root_POA::add_ior_component_to_profile(
             iiop_profiles, component(other_only_tag, "x"), other_profile_tag);
       }},
      {"adding to a list without profiles",
       [&] {
         ZOT_Root_POA::add_ior_component_to_profile(
             none, component(other_only_tag, "x"), IOP::TAG_INTERNET_IOP);
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    zot_test::expect_raises<CORBA::BAD_PARAM>(no_such_profile_minor, row.call);
  }
  // Nothing was added on the way to the refusal.
  for (CORBA::ULong i = 0; i < iiop_profiles.profile_count(); ++i)
    EXPECT_EQ(0u, count_of(*iiop_profiles.get_profile(i), other_only_tag));
  // The other POAs make references as before.
  CORBA::Object_var root_made = root_->create_reference("IDL:T:1.0");
  EXPECT_FALSE(CORBA::is_nil(root_made.in()));
  tagged_->deactivate_object(tagged_id.in());
  plain_->deactivate_object(id.in());
}

// A GIOP 1.0 profile has no room for components, and an ORB told to
// leave them out (or to write references as URLs) adds none: a POA that
// saved one makes no reference at all from then on, while a POA without
// components still does.
TEST(POA_IOR_Components, WhereComponentsCannotGoEveryReferenceIsRefused) {
  struct Case {
    const char *what;
    std::vector<std::string> options;
    bool url_style = false; // _use_omg_ior_format(false) after ORB_init
  };
  const Case cases[] = {
      {"a GIOP 1.0 endpoint",
       {"-ORBListenEndpoints", "iiop://1.0@127.0.0.1:0"}},
      {"a GIOP 1.0 endpoint beside a 1.2 one",
       {"-ORBListenEndpoints", "iiop://1.0@127.0.0.1:0;iiop://127.0.0.1:0",
        "-ORBUseSharedProfile", "0"}},
      {"-ORBStdProfileComponents 0",
       {"-ORBListenEndpoints", "iiop://127.0.0.1:0", "-ORBStdProfileComponents",
        "0"}},
      {"-ORBObjRefStyle URL",
       {"-ORBListenEndpoints", "iiop://127.0.0.1:0", "-ORBObjRefStyle", "URL"}},
      {"_use_omg_ior_format(false)",
       {"-ORBListenEndpoints", "iiop://127.0.0.1:0"},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CORBA::ORB_var orb = zot_test::own_orb("poa_no_components", c.options);
    zot_test::Root_POA root(orb.in(), zot_test::Root_POA::holding);
    PS::POA_var tagged =
        root->create_POA("tagged", PS::POAManager::_nil(), CORBA::PolicyList());
    if (c.url_style)
      orb->_use_omg_ior_format(false);
    dynamic_cast<ZOT_Root_POA &>(*tagged.in())
        .save_ior_component(component(every_tag, "every"));
    zot_test::Map_Servant servant;
    PS::ObjectId_var id = tagged->activate_object(&servant);
    const std::function<void()> calls[] = {
        [&] { CORBA::Object_var r = tagged->create_reference("IDL:T:1.0"); },
        [&] { CORBA::Object_var r = tagged->create_reference("IDL:T:1.0"); },
        [&] { CORBA::Object_var r = tagged->id_to_reference(id.in()); },
    };
    for (const std::function<void()> &call : calls)
      zot_test::expect_raises<CORBA::BAD_PARAM>(no_components_minor, call);
    CORBA::Object_var plain = root->create_reference("IDL:T:1.0");
    EXPECT_FALSE(CORBA::is_nil(plain.in()));
    tagged->deactivate_object(id.in());
    tagged = PS::POA::_nil();
    root.reset();
    orb->destroy();
  }
}

TEST_F(POA_IOR_Components_Test, OmniORBsCatiorShowsTheComponents) {
  if (!qel_test::have("catior"))
    GTEST_SKIP() << "omniORB's catior is not installed";
  impl(tagged_.in()).save_ior_component(component(every_tag, "every"));
  impl(tagged_.in())
      .save_ior_component_and_profile_id(component(iiop_only_tag, "iiop"),
                                         IOP::TAG_INTERNET_IOP);
  CORBA::Object_var made = tagged_->create_reference("IDL:T:1.0");
  std::string shown;
  ASSERT_TRUE(qel_test::output_of("catior " + ior_of(made.in()), shown));
  EXPECT_NE(std::string::npos, shown.find("Type ID: \"IDL:T:1.0\"")) << shown;
  // catior names a component it does not know by its tag, in decimal,
  // once in each of the two profiles.
  for (const IOP::ComponentId tag : {every_tag, iiop_only_tag}) {
    const std::string line = "Unknown component tag " + std::to_string(tag);
    const size_t first = shown.find(line);
    ASSERT_NE(std::string::npos, first) << shown;
    const size_t second = shown.find(line, first + line.size());
    EXPECT_NE(std::string::npos, second) << shown;
    EXPECT_EQ(std::string::npos, shown.find(line, second + line.size()))
        << shown;
  }
}

} // namespace
