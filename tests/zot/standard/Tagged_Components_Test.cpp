// Tagged components: unique tags replaced and others appended, the ORB
// type and code sets cached from their encapsulations (in either byte
// order), removal, the list's CDR form, taking over component data, and
// the policies component written from and read into a policy list.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/Broker_CDR.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/policies/Policies_Component_T.h"
#include "zot/standard/Tagged_Components.h"

namespace {

using qel_test::Bytes;

IOP::TaggedComponent component(IOP::ComponentId tag, const Bytes &data) {
  IOP::TaggedComponent c;
  c.tag = tag;
  c.component_data = qel_test::octet_seq(data);
  return c;
}

Bytes data_of(const IOP::TaggedComponent &c) {
  return qel_test::bytes_of(c.component_data);
}

std::vector<IOP::ComponentId> tags_of(const ZOT_Tagged_Components &tc) {
  std::vector<IOP::ComponentId> tags;
  for (CORBA::ULong i = 0; i < tc.components().length(); ++i)
    tags.push_back(tc.components()[i].tag);
  return tags;
}

TEST(Tagged_Components, UniqueTagsAreReplacedOthersAppended) {
  ZOT_Tagged_Components tc;
  tc.set_component(component(2, {1}));
  tc.set_component(component(2, {2}));
  tc.set_component(component(3, {3}));
  tc.set_component(component(3, {4}));
  tc.set_component(component(0x5A4F5402, {5}));
  tc.set_component(component(0x5A4F5402, {6}));
  EXPECT_EQ(std::vector<IOP::ComponentId>({2, 3, 3, 0x5A4F5402}), tags_of(tc));
  EXPECT_EQ(Bytes({2}), data_of(tc.components()[0]));
  EXPECT_EQ(Bytes({3}), data_of(tc.components()[1]));
  EXPECT_EQ(Bytes({4}), data_of(tc.components()[2]));
  EXPECT_EQ(Bytes({6}), data_of(tc.components()[3]));
  for (IOP::ComponentId tag :
       {0u, 1u, 2u, 5u, 6u, 12u, 27u, 28u, 100u, 101u, 102u, 0x5A4F5402u})
    EXPECT_TRUE(ZOT_Tagged_Components::unique_tag(tag)) << tag;
  for (IOP::ComponentId tag : {3u, 4u, 7u, 99u, 0x5A4F5401u})
    EXPECT_FALSE(ZOT_Tagged_Components::unique_tag(tag)) << tag;

  IOP::TaggedComponent wanted;
  wanted.tag = 3;
  EXPECT_EQ(1, tc.get_component(wanted));
  EXPECT_EQ(Bytes({3}), data_of(wanted));
  IOP::TaggedComponent absent = component(9, {7, 7});
  EXPECT_EQ(0, tc.get_component(absent));
  EXPECT_EQ(Bytes({7, 7}), data_of(absent));
}

TEST(Tagged_Components, TheOrbTypeIsCachedAndEncapsulated) {
  ZOT_Tagged_Components tc;
  CORBA::ULong orb_type = 7;
  EXPECT_FALSE(tc.get_orb_type(orb_type));
  EXPECT_EQ(7u, orb_type);
  tc.set_orb_type(0x5A4F5400);
  ASSERT_TRUE(tc.get_orb_type(orb_type));
  EXPECT_EQ(0x5A4F5400u, orb_type);
  ASSERT_EQ(1u, tc.components().length());
  const Bytes data = data_of(tc.components()[0]);
  ASSERT_EQ(8u, data.size());
  EXPECT_EQ(QEL_CDR::BYTE_ORDER_NATIVE, data[0]);
  EXPECT_EQ(Bytes({0x00, 0x54, 0x4F, 0x5A}),
            Bytes(data.begin() + 4, data.end()));
  tc.set_orb_type(1);
  EXPECT_EQ(1u, tc.components().length());
}

TEST(Tagged_Components, DecodingCachesKnownComponentsInEitherOrder) {
  // A list holding a big-endian ORB type, a little-endian code-sets
  // component and an unknown one.
  const Bytes code_sets = {1,    0, 0, 0, 1, 0, 1, 0, // char native
                           1,    0, 0, 0, 9, 0, 0, 0, // one conversion set
                           0x09, 1, 1, 0,             // wchar native
                           0,    0, 0, 0};            // no conversion sets
  ZOT_OutputCDR out;
  IOP::MultipleComponentProfile list;
  list.length(3);
  list[0] = component(0, {0, 0xEE, 0xEE, 0xEE, 0x5A, 0x4F, 0x54, 0x00});
  list[1] = component(1, code_sets);
  list[2] = component(33, {1, 2, 3});
  ASSERT_TRUE(out << list);
  qel_test::Broker_Input in(qel_test::written(out));
  ZOT_Tagged_Components tc;
  ASSERT_EQ(1, tc.decode(in.cdr()));
  CORBA::ULong orb_type = 0;
  ASSERT_TRUE(tc.get_orb_type(orb_type));
  EXPECT_EQ(0x5A4F5400u, orb_type);
  const CONV_FRAME::CodeSetComponentInfo *ci = nullptr;
  ASSERT_TRUE(tc.get_code_sets(ci));
  EXPECT_EQ(0x00010001u, ci->ForCharData.native_code_set);
  ASSERT_EQ(1u, ci->ForCharData.conversion_code_sets.length());
  EXPECT_EQ(9u, ci->ForCharData.conversion_code_sets[0]);
  EXPECT_EQ(0x00010109u, ci->ForWcharData.native_code_set);
  EXPECT_EQ(3u, tc.components().length());

  // Encoded again, the list is what came in.
  ZOT_OutputCDR again;
  ASSERT_TRUE(tc.encode(again));
  EXPECT_EQ(qel_test::written(out), qel_test::written(again));

  // Decoding clears the cache first; a malformed known entry stays in the
  // list, its value unknown.
  IOP::MultipleComponentProfile other;
  other.length(2);
  other[0] = component(0, {1, 0, 0});
  other[1] = component(1, {});
  ZOT_OutputCDR out2;
  EXPECT_TRUE(out2 << other);
  qel_test::Broker_Input in2(qel_test::written(out2));
  ASSERT_EQ(1, tc.decode(in2.cdr()));
  EXPECT_FALSE(tc.get_orb_type(orb_type));
  EXPECT_FALSE(tc.get_code_sets(ci));
  EXPECT_EQ(2u, tc.components().length());

  // A count beyond the data.
  qel_test::Broker_Input bad(Bytes{0, 0, 0, 9, 0, 0, 0, 0});
  EXPECT_EQ(0, tc.decode(bad.cdr()));
}

TEST(Tagged_Components, RemovingKnownAndOtherTags) {
  ZOT_Tagged_Components tc;
  tc.set_orb_type(0x5A4F5400);
  tc.set_component(component(4, {1}));
  tc.set_component(component(8, {2}));
  tc.set_component(component(4, {3}));
  tc.set_component(component(4, {4}));
  EXPECT_EQ(1u, tc.remove_component(0));
  CORBA::ULong orb_type = 0;
  EXPECT_FALSE(tc.get_orb_type(orb_type));
  EXPECT_EQ(3u, tc.remove_component(4));
  EXPECT_EQ(std::vector<IOP::ComponentId>({0, 8}), tags_of(tc));
  EXPECT_EQ(Bytes({2}), data_of(tc.components()[1]));
  EXPECT_EQ(0u, tc.remove_component(4));
  // The ORB-type entry is still written.
  ZOT_OutputCDR out;
  tc.encode(out);
  qel_test::Broker_Input in(qel_test::written(out));
  IOP::MultipleComponentProfile back;
  ASSERT_TRUE(in.cdr() >> back);
  EXPECT_EQ(2u, back.length());
  EXPECT_EQ(0u, back[0].tag);
}

TEST(Tagged_Components, CodeSetsAndDataAreTakenOverWhenOwned) {
  ZOT_Tagged_Components tc;
  CONV_FRAME::CodeSetComponentInfo ci;
  ci.ForCharData.native_code_set = 0x05010001;
  ci.ForCharData.conversion_code_sets.length(2);
  ci.ForCharData.conversion_code_sets[0] = 1;
  ci.ForCharData.conversion_code_sets[1] = 2;
  const CONV_FRAME::CodeSetId *const buffer =
      ci.ForCharData.conversion_code_sets.get_buffer();
  tc.set_code_sets(ci);
  EXPECT_EQ(0u, ci.ForCharData.conversion_code_sets.length());
  const CONV_FRAME::CodeSetComponentInfo *cached = nullptr;
  ASSERT_TRUE(tc.get_code_sets(cached));
  EXPECT_EQ(buffer, cached->ForCharData.conversion_code_sets.get_buffer());
  CONV_FRAME::CodeSetComponentInfo copy;
  ASSERT_TRUE(tc.get_code_sets(copy));
  EXPECT_EQ(2u, copy.ForCharData.conversion_code_sets.length());

  IOP::TaggedComponent owned = component(3, {1, 2, 3});
  const CORBA::Octet *const data = owned.component_data.get_buffer();
  tc.set_component(owned);
  EXPECT_EQ(data, tc.components()[1].component_data.get_buffer());
  EXPECT_EQ(0u, owned.component_data.length());
  CORBA::Octet mine[2] = {4, 5};
  IOP::TaggedComponent borrowed;
  borrowed.tag = 3;
  borrowed.component_data.replace(2, 2, mine, false);
  tc.set_component(borrowed);
  EXPECT_NE(mine, tc.components()[2].component_data.get_buffer());
  EXPECT_EQ(Bytes({4, 5}), data_of(tc.components()[2]));
  EXPECT_EQ(2u, borrowed.component_data.length());
}

// A policy double: a type and one unsigned long for its value; a type of
// 99 cannot read its value.
class Test_Policy {
public:
  explicit Test_Policy(CORBA::ULong type, CORBA::ULong value = 0)
      : type_(type), value_(value) {}
  CORBA::ULong policy_type() const { return type_; }
  bool _zot_encode(ZOT_OutputCDR &cdr) const { return cdr << value_; }
  bool _zot_decode(ZOT_InputCDR &cdr) { return type_ != 99 && (cdr >> value_); }
  CORBA::ULong value() const { return value_; }
  static int live;

private:
  CORBA::ULong type_;
  CORBA::ULong value_;
};
int Test_Policy::live = 0;

} // namespace

namespace ZOT {
template <> struct Objref_Traits<Test_Policy> {
  static Test_Policy *nil() { return nullptr; }
  static void release(Test_Policy *p) {
    if (p != nullptr)
      --Test_Policy::live;
    delete p;
  }
};
} // namespace ZOT

namespace {

// A policy list double: each element owns what is assigned to it.
class Policy_List {
public:
  class Element {
  public:
    Element &operator=(Test_Policy *p) {
      p_.reset(p);
      return *this;
    }
    Test_Policy *operator->() const { return p_.get(); }

  private:
    std::shared_ptr<Test_Policy> p_;
  };
  CORBA::ULong length() const { return static_cast<CORBA::ULong>(v_.size()); }
  void length(CORBA::ULong n) { v_.resize(n); }
  Element &operator[](CORBA::ULong i) { return v_[i]; }
  const Element &operator[](CORBA::ULong i) const { return v_[i]; }

private:
  std::vector<Element> v_;
};

Test_Policy *create(CORBA::ULong type) {
  if (type == 7)
    return nullptr; // not supported
  ++Test_Policy::live;
  return new Test_Policy(type);
}

TEST(Policies_Component, WrittenFromAListAndReadBackSkippingUnsupported) {
  Policy_List written;
  written.length(3);
  written[0] = new Test_Policy(7, 70);
  written[1] = new Test_Policy(3, 30);
  written[2] = new Test_Policy(99, 990);
  IOP::TaggedComponent c;
  ASSERT_TRUE(ZOT::make_policies_component(written, c));
  EXPECT_EQ(IOP::TAG_POLICIES, c.tag);
  const Bytes data = data_of(c);
  // Byte order, count 3, then (type, encapsulation of 5+3 octets) each.
  ASSERT_EQ(4u + 4u + 3 * (4 + 4 + 8), data.size());
  EXPECT_EQ(QEL_CDR::BYTE_ORDER_NATIVE, data[0]);
  EXPECT_EQ(3, data[4]);

  // Type 7 is not supported, 99 cannot read its value: one policy comes.
  Policy_List read;
  ZOT::read_policies_component<Test_Policy>(c, read, &create);
  ASSERT_EQ(1u, read.length());
  EXPECT_EQ(3u, read[0]->policy_type());
  EXPECT_EQ(30u, read[0]->value());
  EXPECT_EQ(1, Test_Policy::live); // the refused one was released

  // Empty data: nothing, no exception. A sequence cut short: INV_OBJREF.
  ZOT::read_policies_component<Test_Policy>(component(2, {}), read, &create);
  EXPECT_EQ(1u, read.length());
  EXPECT_THROW(ZOT::read_policies_component<Test_Policy>(
                   component(2, {1, 0, 0, 0, 5, 0, 0, 0}), read, &create),
               CORBA::INV_OBJREF);

  // Stored as a unique component: a later one replaces it.
  ZOT_Tagged_Components tc;
  tc.set_component(c);
  tc.set_component(c);
  EXPECT_EQ(1u, tc.components().length());
}

} // namespace
