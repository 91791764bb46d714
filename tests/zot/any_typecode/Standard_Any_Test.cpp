// The operator set of each category, over one representative each: struct,
// sequence, union, user exception, interface, local interface, enum. Every
// representative goes through the same steps.
#include <gtest/gtest.h>

#include <cerrno>

#include "Held_Any.h"
#include "support/Broker_CDR.h"
#include "zot/any_typecode/Standard_Any.h"

namespace {

using qel_test::octet_seq;

// The same number and octets are used for the tagged component in the last test, so there the two
// values differ in type alone.
CORBA::ServiceDetail detail() {
  CORBA::ServiceDetail d;
  d.service_detail_type = 0x01020304U;
  d.service_detail = octet_seq({1, 2, 3, 4, 5});
  return d;
}
// Compares the octets by content, so a copy with a buffer of its own still counts as the same
// value.
bool same(const CORBA::ServiceDetail &a, const CORBA::ServiceDetail &b) {
  return a.service_detail_type == b.service_detail_type &&
         qel_test::bytes_of(a.service_detail) ==
             qel_test::bytes_of(b.service_detail);
}

// Each representative: a sample value, how to put it in by copy and by
// handing it over, and whether extraction returns it.
template <class T> struct Value_Rep {
  // Extraction gives a pointer to const: the value belongs to the Any and the caller does not free
  // it.
  typedef const T *Out;
  // Says that an object handed over by pointer is itself stored, so extraction must return the
  // same address.
  static constexpr bool lends = true;
  // Says that the value can be marshalled, which decides whether the CDR test expects success or
  // refusal.
  static constexpr bool travels = true;
  // The sample is gone when this returns, so what is extracted later must come from a copy made by
  // the Any.
  static void copy_in(CORBA::Any &any) {
    const T sample = T_sample();
    any <<= sample;
  }
  // The Any owns the object after the insertion. The returned pointer serves for comparing
  // addresses and must not be deleted.
  static Out consume_in(CORBA::Any &any) {
    T *const p = new T(T_sample());
    any <<= p;
    return p;
  }
  // Has no general definition: each representative supplies a specialization for its type, and one
  // left out shows up as a link error.
  static T T_sample();
};

struct Detail_Rep : Value_Rep<CORBA::ServiceDetail> {
  static CORBA::TypeCode_ptr tc() { return CORBA::_tc_ServiceDetail; }
  static bool check(Out o) { return o != nullptr && same(*o, detail()); }
};
template <> CORBA::ServiceDetail Value_Rep<CORBA::ServiceDetail>::T_sample() {
  return detail();
}

struct Detail_Seq_Rep : Value_Rep<CORBA::ServiceDetailSeq> {
  static CORBA::TypeCode_ptr tc() { return CORBA::_tc_ServiceDetailSeq; }
  // The second element was left at its defaults, so its octet sequence must come back empty.
  static bool check(Out o) {
    return o != nullptr && o->length() == 2 && same((*o)[0], detail()) &&
           (*o)[1].service_detail.length() == 0;
  }
};
template <>
CORBA::ServiceDetailSeq Value_Rep<CORBA::ServiceDetailSeq>::T_sample() {
  CORBA::ServiceDetailSeq s;
  s.length(2);
  s[0] = detail();
  return s;
}

struct Target_Rep : Value_Rep<GIOP::TargetAddress> {
  static CORBA::TypeCode_ptr tc() { return GIOP::_tc_TargetAddress; }
  // Setting the profile branch selects discriminator 1. Checking it together with the content
  // shows that the right branch was restored.
  static bool check(Out o) {
    return o != nullptr && o->_d() == 1 && o->profile() != nullptr &&
           o->profile()->tag == 7 &&
           qel_test::bytes_of(o->profile()->profile_data) ==
               qel_test::Bytes({9, 8, 7});
  }
};
template <> GIOP::TargetAddress Value_Rep<GIOP::TargetAddress>::T_sample() {
  IOP::TaggedProfile p;
  p.tag = 7;
  p.profile_data = octet_seq({9, 8, 7});
  GIOP::TargetAddress t;
  t.profile(p);
  return t;
}

struct Policy_Error_Rep : Value_Rep<CORBA::PolicyError> {
  static CORBA::TypeCode_ptr tc() { return CORBA::_tc_PolicyError; }
  // A negative reason also shows that the signed short keeps its sign through CDR.
  static bool check(Out o) { return o != nullptr && o->reason == -3; }
};
template <> CORBA::PolicyError Value_Rep<CORBA::PolicyError>::T_sample() {
  return CORBA::PolicyError(-3);
}

// A nil reference is the one Policy that needs no broker behind it.
struct Policy_Rep {
  typedef CORBA::Policy_ptr Out;
  // Both pointers are nil here, so comparing their addresses would prove nothing.
  static constexpr bool lends = false;
  static constexpr bool travels = true;
  static CORBA::TypeCode_ptr tc() { return CORBA::_tc_Policy; }
  static void copy_in(CORBA::Any &any) { any <<= CORBA::Policy::_nil(); }
  static Out consume_in(CORBA::Any &any) {
    CORBA::Policy_ptr p = CORBA::Policy::_nil();
    // For object references the consuming insertion takes the address of the pointer, which sets
    // it apart from the copying form.
    any <<= &p;
    return p;
  }
  static bool check(Out o) { return o == nullptr; }
};

class Any_Test_Current : public CORBA::Current {};

struct Current_Rep {
  typedef CORBA::Current_ptr Out;
  static constexpr bool lends = true;
  // A local interface cannot be marshalled, so this representative takes the refusal path in the
  // CDR test.
  static constexpr bool travels = false;
  // One object is created on first use and kept for the rest of the run, so that check can
  // recognise it by address.
  static CORBA::Current_ptr object() {
    static CORBA::Current_ptr const current = new Any_Test_Current;
    return current;
  }
  static CORBA::TypeCode_ptr tc() { return CORBA::_tc_Current; }
  static void copy_in(CORBA::Any &any) { any <<= object(); }
  static Out consume_in(CORBA::Any &any) {
    // The insertion takes over a reference, so an extra one is made for it. Without it, the Any
    // would in the end release the one that keeps the static object alive.
    CORBA::Current_ptr p = CORBA::Current::_duplicate(object());
    any <<= &p;
    return p;
  }
  static bool check(Out o) { return o == object(); }
};

struct Mode_Rep {
  typedef CORBA::ParameterMode Out;
  // An enum comes out by value, so there is no stored object whose address could be compared.
  static constexpr bool lends = false;
  static constexpr bool travels = true;
  static CORBA::TypeCode_ptr tc() { return CORBA::_tc_ParameterMode; }
  static void copy_in(CORBA::Any &any) { any <<= CORBA::PARAM_INOUT; }
  // There is nothing to hand over for an enum, so this repeats the copying insertion and returns
  // the value expected back.
  static Out consume_in(CORBA::Any &any) {
    copy_in(any);
    return CORBA::PARAM_INOUT;
  }
  static bool check(Out o) { return o == CORBA::PARAM_INOUT; }
};

// The value an output variable holds before an extraction. For the enum it differs from the
// sample, so an untouched variable fails the check. For Policy it equals the nil sample, and there
// the result of the extraction is what counts. The branches need if constexpr, as nullptr does not
// convert to an enum.
template <class Rep> typename Rep::Out none() {
  if constexpr (std::is_same_v<typename Rep::Out, CORBA::ParameterMode>)
    return CORBA::PARAM_OUT;
  else
    return nullptr;
}

template <class Rep> class Standard_Any : public ::testing::Test {};
typedef ::testing::Types<Detail_Rep, Detail_Seq_Rep, Target_Rep,
                         Policy_Error_Rep, Policy_Rep, Current_Rep, Mode_Rep>
    Representatives;
TYPED_TEST_SUITE(Standard_Any, Representatives);

TYPED_TEST(Standard_Any, CopyAndConsumingInsertion) {
  typedef typename TypeParam::Out Out;
  CORBA::Any any;
  TypeParam::copy_in(any);
  EXPECT_EQ(TypeParam::tc(), any._zot_get_typecode());
  Out first = none<TypeParam>();
  ASSERT_TRUE(any >>= first);
  EXPECT_TRUE(TypeParam::check(first));
  Out second = none<TypeParam>();
  ASSERT_TRUE(any >>= second);
  EXPECT_EQ(first, second) << "a second extraction lends the same value";

  // Replaces the value held so far, so first and second must not be used from here on.
  const Out given = TypeParam::consume_in(any);
  Out taken = none<TypeParam>();
  ASSERT_TRUE(any >>= taken);
  EXPECT_TRUE(TypeParam::check(taken));
  if (TypeParam::lends) {
    EXPECT_EQ(given, taken) << "the very object handed over";
  }
}

TYPED_TEST(Standard_Any, FromCdrAndTruncated) {
  typedef typename TypeParam::Out Out;
  CORBA::Any native;
  TypeParam::copy_in(native);
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  // For the local interface this expects the write to fail, and the test goes on with whatever the
  // stream then holds.
  ASSERT_EQ(TypeParam::travels, native.impl()->marshal_value(out));
  ZOT_OutputCDR whole_any;
  EXPECT_EQ(TypeParam::travels, bool(whole_any << native));

  CORBA::Any held = zot_test::held_any(TypeParam::tc(), out);
  Out got = none<TypeParam>();
  ASSERT_EQ(TypeParam::travels, bool(held >>= got));
  if (!TypeParam::travels) {
    EXPECT_EQ(none<TypeParam>(), got);
    // The refused extraction has not turned the octets into a native value.
    EXPECT_TRUE(held.impl()->encoded());
    return;
  }
  EXPECT_TRUE(TypeParam::check(got));
  // A successful extraction replaces the encoded form with the decoded value, while the TypeCode
  // stays the same.
  EXPECT_FALSE(held.impl()->encoded());
  EXPECT_EQ(TypeParam::tc(), held._zot_get_typecode());

  const size_t length = out.total_length();
  ASSERT_GT(length, 0U);
  // One octet short is enough to fail. A service detail takes 4 + 4 + 5 = 13 octets, and at 12 its
  // sequence still announces five octets with four left.
  CORBA::Any cut = zot_test::held_any(TypeParam::tc(), out, length - 1);
  ZOT::Any_Impl *const before = cut.impl();
  got = none<TypeParam>();
  EXPECT_FALSE(cut >>= got) << length;
  EXPECT_EQ(none<TypeParam>(), got);
  // The same implementation object is still in place, so the failed attempt changed nothing in the
  // Any.
  EXPECT_EQ(before, cut.impl());
}

// Another type, even one of the same layout, does not come out.
TYPED_TEST(Standard_Any, AnotherTypeDoesNotExtract) {
  typedef typename TypeParam::Out Out;
  CORBA::Any any;
  // For the service detail representative this is the hardest case: number and octets are
  // identical to its sample, so nothing but the TypeCode can refuse it.
  IOP::TaggedComponent component;
  component.tag = 0x01020304U;
  component.component_data = octet_seq({1, 2, 3, 4, 5});
  any <<= component;
  ZOT::Any_Impl *const before = any.impl();
  Out got = none<TypeParam>();
  EXPECT_FALSE(any >>= got);
  EXPECT_EQ(none<TypeParam>(), got);
  EXPECT_EQ(before, any.impl());
  EXPECT_EQ(IOP::_tc_TaggedComponent, any._zot_get_typecode());
}

} // namespace
