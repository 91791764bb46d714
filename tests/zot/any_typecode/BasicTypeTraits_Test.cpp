// The basic type traits: each type's kind and TypeCode constant, and the
// conversion from what an extraction gives to the held value.

#include <gtest/gtest.h>

#include "zot/any_typecode/BasicTypeTraits.h"
#include "zot/any_typecode/Standard_TypeCodes.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

// Checks one type's traits against its expected kind and constant. The constant is compared by
// address, so a different TypeCode object describing the same type would fail.
template <class T>
void expect_traits(CORBA::TCKind kind, CORBA::TypeCode_ptr tc,
                   const char *name) {
  EXPECT_EQ(kind, ZOT::BasicTypeTraits<T>::tckind_value) << name;
  EXPECT_EQ(tc, ZOT::BasicTypeTraits<T>::tc_value) << name;
  // Two null pointers would pass the comparison above, so null is ruled out separately. A failed
  // ASSERT_NE leaves this helper only, and the caller goes on to the next type.
  ASSERT_NE(nullptr, ZOT::BasicTypeTraits<T>::tc_value) << name;
}

TEST(BasicTypeTraits, every_type_names_its_kind_and_constant) {
// Each ZOT_BASIC_*_TYPES list applies the macro it is given to its entries, so a type added to a
// list is checked here too. The three macros differ only in the parameters their list passes; FROM
// and P are accepted and left unused.
#define ZOT_TEST_WRAPPED(T, FROM, KIND, TC)                                    \
  expect_traits<T>(CORBA::KIND, CORBA::TC, #T);
#define ZOT_TEST_COPIED(T, KIND, TC)                                           \
  expect_traits<T>(CORBA::KIND, CORBA::TC, #T);
#define ZOT_TEST_POINTER(T, P, KIND, TC)                                       \
  expect_traits<T>(CORBA::KIND, CORBA::TC, #T);
  ZOT_BASIC_WRAPPED_TYPES(ZOT_TEST_WRAPPED)
  ZOT_BASIC_COPIED_TYPES(ZOT_TEST_COPIED)
  ZOT_BASIC_POINTER_TYPES(ZOT_TEST_POINTER)
#undef ZOT_TEST_POINTER
#undef ZOT_TEST_COPIED
#undef ZOT_TEST_WRAPPED
}

// A sequence's constant is an alias of the sequence, yet its kind is the
// sequence's.
TEST(BasicTypeTraits, a_sequence_is_of_kind_sequence_with_its_own_constant) {
  EXPECT_EQ(CORBA::_tc_LongSeq, ZOT::BasicTypeTraits<CORBA::LongSeq>::tc_value);
  // The literal pins the number itself, which a comparison of two enumerators would not do if the
  // enumeration were renumbered.
  EXPECT_EQ(19, ZOT::BasicTypeTraits<CORBA::LongSeq>::tckind_value);
  EXPECT_EQ(CORBA::tk_alias, CORBA::_tc_LongSeq->kind());
#define ZOT_TEST_SEQUENCE(N)                                                   \
  expect_traits<CORBA::N>(CORBA::tk_sequence, CORBA::_tc_##N, #N);
  ZOT_BASIC_SEQUENCE_TYPES(ZOT_TEST_SEQUENCE)
#undef ZOT_TEST_SEQUENCE
}

TEST(BasicTypeTraits, convert_unwraps_copies_or_passes_the_pointer) {
  CORBA::Boolean b = true;
  EXPECT_TRUE(ZOT::BasicTypeTraits<bool>::convert(QEL_InputCDR::to_boolean(b)));
  CORBA::Octet o = 0xA5;
  EXPECT_EQ(0xA5, ZOT::BasicTypeTraits<unsigned char>::convert(
                      QEL_InputCDR::to_octet(o)));
  CORBA::Char c = 'q';
  EXPECT_EQ('q', ZOT::BasicTypeTraits<char>::convert(QEL_InputCDR::to_char(c)));
  CORBA::WChar w = L'\x263A';
  EXPECT_EQ(L'\x263A',
            ZOT::BasicTypeTraits<wchar_t>::convert(QEL_InputCDR::to_wchar(w)));
  EXPECT_EQ(-3, ZOT::BasicTypeTraits<int>::convert(-3));
  char text[] = "t";
  // With char pointers EXPECT_EQ compares addresses and not text, so a copy of the string would
  // fail here.
  EXPECT_EQ(text, ZOT::BasicTypeTraits<char *>::convert(text));
  CORBA::LongSeq seq;
  EXPECT_EQ(&seq, ZOT::BasicTypeTraits<CORBA::LongSeq>::convert(&seq));
}

} // namespace
