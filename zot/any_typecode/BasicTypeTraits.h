#ifndef ZOT_ANY_TYPECODE_BASICTYPETRAITS_H
#define ZOT_ANY_TYPECODE_BASICTYPETRAITS_H

// What generic code needs to describe, insert and extract any basic IDL
// type (and the standard sequences of them) through one template:
//   tckind_value  the TypeCode kind (19 for every sequence, although its
//                 TypeCode constant is an alias of the sequence);
//   tc_value      the library's TypeCode constant, set when the library is
//                 loaded (null before); never released through it;
//   convert(x)    the held value for the value extracted: the wrapped value
//                 of a to_ wrapper, a copy of a scalar, the same pointer
//                 otherwise.

#include "qel/InputCDR.h"
#include "zot/types/AnyTypeCode_Adapter.h"
#include "zot/policies/Object.h"
#include "zot/standard/TCKind.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/AnySeq.h"
#include "zot/any_typecode/Standard_Any.h"
#include "zot/any_typecode/TypeCode.h"

namespace ZOT {

template <typename T> struct BasicTypeTraits;

} // namespace ZOT

// The kinds, one list each: the wrapped ones (T, the wrapper given to
// convert, kind, TypeCode), the copied scalars (T, kind, TypeCode), the
// pointers (T, the pointer given to convert, kind, TypeCode), the
// sequences (name).
#define ZOT_BASIC_WRAPPED_TYPES(X)                                             \
  X(bool, QEL_InputCDR::to_boolean, tk_boolean, _tc_boolean)                   \
  X(unsigned char, QEL_InputCDR::to_octet, tk_octet, _tc_octet)                \
  X(char, QEL_InputCDR::to_char, tk_char, _tc_char)                            \
  X(wchar_t, QEL_InputCDR::to_wchar, tk_wchar, _tc_wchar)

#define ZOT_BASIC_COPIED_TYPES(X)                                              \
  X(short, tk_short, _tc_short)                                                \
  X(unsigned short, tk_ushort, _tc_ushort)                                     \
  X(int, tk_long, _tc_long)                                                    \
  X(unsigned int, tk_ulong, _tc_ulong)                                         \
  X(long long, tk_longlong, _tc_longlong)                                      \
  X(unsigned long long, tk_ulonglong, _tc_ulonglong)                           \
  X(float, tk_float, _tc_float)                                                \
  X(double, tk_double, _tc_double)                                             \
  X(QEL_CDR::LongDouble, tk_longdouble, _tc_longdouble)

// T, the pointer given to convert, kind, TypeCode.
#define ZOT_BASIC_POINTER_TYPES(X)                                             \
  X(char *, char *, tk_string, _tc_string)                                     \
  X(wchar_t *, wchar_t *, tk_wstring, _tc_wstring)                             \
  X(CORBA::Any, CORBA::Any *, tk_any, _tc_any)                                 \
  X(CORBA::Object *, CORBA::Object *, tk_objref, _tc_Object)                   \
  X(CORBA::TypeCode *, CORBA::TypeCode *, tk_TypeCode, _tc_TypeCode)

#define ZOT_BASIC_SEQUENCE_TYPES(X)                                            \
  ZOT_BASIC_SEQUENCES(X)                                                       \
  X(AnySeq)

namespace ZOT {

#define ZOT_TRAITS_WRAPPED(T, FROM, KIND, TC)                                  \
  template <> struct BasicTypeTraits<T> {                                      \
    static const CORBA::TCKind tckind_value = CORBA::KIND;                     \
    static CORBA::TypeCode_ptr tc_value;                                       \
    static T convert(const FROM &x) { return x.ref_; }                         \
  };
ZOT_BASIC_WRAPPED_TYPES(ZOT_TRAITS_WRAPPED)
#undef ZOT_TRAITS_WRAPPED

#define ZOT_TRAITS_COPIED(T, KIND, TC)                                         \
  template <> struct BasicTypeTraits<T> {                                      \
    static const CORBA::TCKind tckind_value = CORBA::KIND;                     \
    static CORBA::TypeCode_ptr tc_value;                                       \
    static T convert(const T &x) { return x; }                                 \
  };
ZOT_BASIC_COPIED_TYPES(ZOT_TRAITS_COPIED)
#undef ZOT_TRAITS_COPIED

#define ZOT_TRAITS_POINTER(T, P, KIND, TC)                                     \
  template <> struct BasicTypeTraits<T> {                                      \
    static const CORBA::TCKind tckind_value = CORBA::KIND;                     \
    static CORBA::TypeCode_ptr tc_value;                                       \
    static P convert(P x) { return x; }                                        \
  };
ZOT_BASIC_POINTER_TYPES(ZOT_TRAITS_POINTER)
#undef ZOT_TRAITS_POINTER

#define ZOT_TRAITS_SEQUENCE(N)                                                 \
  template <> struct BasicTypeTraits<CORBA::N> {                               \
    static const CORBA::TCKind tckind_value = CORBA::tk_sequence;              \
    static CORBA::TypeCode_ptr tc_value;                                       \
    static CORBA::N *convert(CORBA::N *x) { return x; }                        \
  };
ZOT_BASIC_SEQUENCE_TYPES(ZOT_TRAITS_SEQUENCE)
#undef ZOT_TRAITS_SEQUENCE

} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_BASICTYPETRAITS_H
