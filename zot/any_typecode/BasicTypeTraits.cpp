/*
 * Defines the static members of the BasicTypeTraits specialisations by running the header's type
 * lists through one macro, so a type added to a list is declared and defined together.
 */
#include "zot/any_typecode/BasicTypeTraits.h"

#include "zot/any_typecode/Standard_TypeCodes.h"
#include "zot/any_typecode/TypeCode_Constants.h"

// Filled by this unit's static initialisers from the constants: null until
// the library's initialisers have run.
namespace ZOT {

#define ZOT_TRAITS_TC(T, TC)                                                   \
  const CORBA::TCKind BasicTypeTraits<T>::tckind_value;                        \
  CORBA::TypeCode_ptr BasicTypeTraits<T>::tc_value = CORBA::TC;
// These adapters drop the columns not needed here: X(short, tk_short, _tc_short) ends as tc_value
// = CORBA::_tc_short, and AnySeq pastes to _tc_AnySeq.
#define ZOT_TRAITS_TC_WRAPPED(T, FROM, KIND, TC) ZOT_TRAITS_TC(T, TC)
#define ZOT_TRAITS_TC_COPIED(T, KIND, TC) ZOT_TRAITS_TC(T, TC)
#define ZOT_TRAITS_TC_POINTER(T, P, KIND, TC) ZOT_TRAITS_TC(T, TC)
#define ZOT_TRAITS_TC_SEQUENCE(N) ZOT_TRAITS_TC(CORBA::N, _tc_##N)
ZOT_BASIC_WRAPPED_TYPES(ZOT_TRAITS_TC_WRAPPED)
ZOT_BASIC_COPIED_TYPES(ZOT_TRAITS_TC_COPIED)
ZOT_BASIC_POINTER_TYPES(ZOT_TRAITS_TC_POINTER)
ZOT_BASIC_SEQUENCE_TYPES(ZOT_TRAITS_TC_SEQUENCE)
#undef ZOT_TRAITS_TC_SEQUENCE
#undef ZOT_TRAITS_TC_POINTER
#undef ZOT_TRAITS_TC_COPIED
#undef ZOT_TRAITS_TC_WRAPPED
#undef ZOT_TRAITS_TC

} // namespace ZOT
