#ifndef ZOT_ANY_TYPECODE_ANY_H
#define ZOT_ANY_TYPECODE_ANY_H

// CORBA::Any: one value of any IDL type with the TypeCode that describes
// it. The Any is a pointer to a shared, reference-counted value holder
// (ZOT::Any_Impl): copying an Any shares the holder, inserting a value
// replaces it.
//
// Ownership follows the C++ mapping. Insertion of a value or a const
// reference copies it; insertion of a pointer (T*, or T** for references)
// takes it over. Extraction into a pointer (strings, TypeCodes, constructed
// types as const T*) borrows the value: it stays valid while the Any keeps
// its holder, and the caller must not free it. Extraction of a basic value
// copies it out. A failed extraction returns false and leaves the Any as it
// was; a failed insertion (no memory) sets errno to ENOMEM and leaves it as
// it was too.
//
// CORBA::LongLong is `long long`, so a plain `long` matches no insertion:
// `any <<= 5L` does not compile. Say which IDL type is meant.

#include <string>

#include "qel/InputCDR.h"
#include "qel/OutputCDR.h"
#include "zot/types/CORBA_Fwd.h"
#include "zot/any_typecode/TypeCode.h"

namespace ZOT {
class Any_Impl;
}

namespace CORBA {

class ValueBase;
class AbstractBase;

class Any {
public:
  Any() = default;
  // Shares the holder of `rhs`.
  Any(const Any &rhs);
  Any &operator=(const Any &rhs);
  ~Any();

  // The characters, wide characters, octets and booleans, told apart from
  // the integers.
  void operator<<=(QEL_OutputCDR::from_boolean x);
  void operator<<=(QEL_OutputCDR::from_char x);
  void operator<<=(QEL_OutputCDR::from_wchar x);
  void operator<<=(QEL_OutputCDR::from_octet x);
  // A string of at most `bound_` characters (0: unbounded): a longer one
  // leaves the Any unchanged. Copied unless `nocopy_`.
  void operator<<=(QEL_OutputCDR::from_string x);
  void operator<<=(QEL_OutputCDR::from_wstring x);

  Boolean operator>>=(QEL_InputCDR::to_boolean x) const;
  Boolean operator>>=(QEL_InputCDR::to_char x) const;
  Boolean operator>>=(QEL_InputCDR::to_wchar x) const;
  Boolean operator>>=(QEL_InputCDR::to_octet x) const;
  // Borrows a string whose bound is exactly `bound_`.
  Boolean operator>>=(QEL_InputCDR::to_string x) const;
  Boolean operator>>=(QEL_InputCDR::to_wstring x) const;

  // Any object reference, whatever its interface: a new reference.
  struct to_object {
    explicit to_object(Object_ptr &obj) : ref_(obj) {}
    Object_ptr &ref_;
  };
  struct to_value {
    explicit to_value(ValueBase *&base) : ref_(base) {}
    ValueBase *&ref_;
  };
  struct to_abstract_base {
    explicit to_abstract_base(AbstractBase *&base) : ref_(base) {}
    AbstractBase *&ref_;
  };
  Boolean operator>>=(to_object x) const;
  Boolean operator>>=(to_value x) const;
  Boolean operator>>=(to_abstract_base x) const;

  // Takes over the caller's reference to `impl` (null empties the Any).
  void replace(ZOT::Any_Impl *impl);
  ZOT::Any_Impl *impl() const { return impl_; }

  // A new reference; the null TypeCode when empty.
  TypeCode_ptr type() const;
  // The same, borrowed.
  TypeCode_ptr _zot_get_typecode() const;
  // Re-labels the value with an equivalent TypeCode; CORBA::BAD_TYPECODE
  // for another one or an empty Any.
  void type(TypeCode_ptr tc);
  // Re-labels without the test; an empty Any gets an empty CDR-held value
  // (errno ENOMEM, and still empty, when it cannot be allocated).
  void _zot_set_typecode(TypeCode_ptr tc);
  // 1 (little-endian) unless the value is kept in CDR form.
  int _zot_byte_order() const;

  Boolean checked_to_object(Object_ptr &obj) const;
  Boolean checked_to_value(ValueBase *&value) const;
  Boolean checked_to_abstract_base(AbstractBase *&obj) const;

  // Deletes an Any (an Any held in an Any); null is ignored.
  static void _zot_any_destructor(void *x);

private:
  // Extraction may swap in a decoded holder, also on a const Any.
  mutable ZOT::Any_Impl *impl_ = nullptr;

  friend class ZOT::Any_Impl;
};

// Owns a heap-allocated Any.
class Any_var {
public:
  Any_var() = default;
  Any_var(Any *p) : ptr_(p) {}
  // A new Any sharing the other's value; null when the other holds none or
  // no memory is left (errno ENOMEM).
  Any_var(const Any_var &rhs);
  ~Any_var() { delete ptr_; }
  Any_var &operator=(Any *p);
  Any_var &operator=(const Any_var &rhs);

  Any *operator->() { return ptr_; }
  const Any *operator->() const { return ptr_; }
  const Any &in() const { return *ptr_; }
  Any &inout() { return *ptr_; }
  // Frees the Any held so far.
  Any *&out();
  // Gives the Any up to the caller.
  Any *_retn();
  Any *ptr() const { return ptr_; }

private:
  Any *ptr_ = nullptr;
};

// The basic types: copied in, copied out.
void operator<<=(Any &any, Short x);
void operator<<=(Any &any, UShort x);
void operator<<=(Any &any, Long x);
void operator<<=(Any &any, ULong x);
void operator<<=(Any &any, LongLong x);
void operator<<=(Any &any, ULongLong x);
void operator<<=(Any &any, Float x);
void operator<<=(Any &any, Double x);
void operator<<=(Any &any, const LongDouble &x);
Boolean operator>>=(const Any &any, Short &x);
Boolean operator>>=(const Any &any, UShort &x);
Boolean operator>>=(const Any &any, Long &x);
Boolean operator>>=(const Any &any, ULong &x);
Boolean operator>>=(const Any &any, LongLong &x);
Boolean operator>>=(const Any &any, ULongLong &x);
Boolean operator>>=(const Any &any, Float &x);
Boolean operator>>=(const Any &any, Double &x);
Boolean operator>>=(const Any &any, LongDouble &x);

// Unbounded strings, copied in. A null string is kept as null (errno
// EINVAL) and written as "".
void operator<<=(Any &any, const char *x);
void operator<<=(Any &any, const WChar *x);
void operator<<=(Any &any, const std::string &x);
void operator<<=(Any &any, const std::wstring &x);
// Take nothing over: no effect.
void operator<<=(Any &any, std::string *x);
void operator<<=(Any &any, std::wstring *x);
// Borrowed; null first.
Boolean operator>>=(const Any &any, const char *&x);
Boolean operator>>=(const Any &any, const WChar *&x);
// Assigned only when a string came back.
Boolean operator>>=(const Any &any, std::string &x);
Boolean operator>>=(const Any &any, std::wstring &x);

// An Any in an Any: the copying form shares the value of `x`.
void operator<<=(Any &any, const Any &x);
void operator<<=(Any &any, Any *x);
Boolean operator>>=(const Any &any, const Any *&x);

// TypeCodes and object references: the plain pointer is duplicated, the
// pointer to it taken over (the caller's pointer is left as it was).
void operator<<=(Any &any, TypeCode_ptr x);
void operator<<=(Any &any, TypeCode_ptr *x);
Boolean operator>>=(const Any &any, TypeCode_ptr &x);
void operator<<=(Any &any, Object_ptr x);
void operator<<=(Any &any, Object_ptr *x);

// The CDR form of an Any: its TypeCode, then its value. Reading keeps the
// value's bytes; a typed extraction decodes them.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &cdr, const Any &any);
[[nodiscard]] bool operator>>(ZOT_InputCDR &cdr, Any &any);

} // namespace CORBA

#endif // ZOT_ANY_TYPECODE_ANY_H
