#ifndef ZOT_ANY_TYPECODE_STORAGE_H
#define ZOT_ANY_TYPECODE_STORAGE_H

// How the two variants of each TypeCode template keep their parameters.
// The static variant borrows C strings and reaches a nested TypeCode
// through the address of its exported pointer, so one constant may name
// another whatever the order in which libraries initialise; it owns
// nothing. The dynamic variant owns copies of its strings and a reference
// to each nested TypeCode. The templates read both through these helpers.

#include <typeinfo>

#include "zot/types/CORBA_String.h"
#include "zot/any_typecode/TypeCode.h"

namespace ZOT {
namespace TypeCode {

constexpr const char *get_string(const char *s) {
  return s;
}
inline const char *get_string(const CORBA::String_var &s) {
  return s.in();
}

inline CORBA::TypeCode_ptr get_typecode(CORBA::TypeCode_ptr const *tc) {
  return *tc;
}
inline CORBA::TypeCode_ptr get_typecode(const CORBA::TypeCode_var &tc) {
  return tc.in();
}
inline CORBA::TypeCode_ptr get_typecode(CORBA::TypeCode_ptr tc) {
  return tc;
}

// equal() when `strict`, else equivalent().
inline CORBA::Boolean same_type(CORBA::TypeCode_ptr mine,
                                CORBA::TypeCode_ptr its, bool strict) {
  return strict ? mine->equal(its) : mine->equivalent(its);
}

// A new reference to a nested TypeCode.
template <typename TypeCodeType>
CORBA::TypeCode_ptr duplicate_nested(const TypeCodeType &tc) {
  return CORBA::TypeCode::_duplicate(get_typecode(tc));
}

// Drops an owned nested reference; a borrowed one stays.
inline void release_nested(CORBA::TypeCode_ptr const *) {}
inline void release_nested(CORBA::TypeCode_var &tc) {
  tc = nullptr;
}

// The repository id and simple name of the kinds that have them.
template <typename StringType> class Base_Attributes {
public:
  constexpr Base_Attributes(const char *id, const char *name)
      : id_(id), name_(name) {}

  const char *id() const { return get_string(id_); }
  const char *name() const { return get_string(name_); }
  // Only a recursive placeholder receives its name after construction.
  void name(const char *name) { name_ = name; }

private:
  StringType id_;
  StringType name_;
};

template <typename StringType, typename TypeCodeType> struct Struct_Field {
  StringType name;
  TypeCodeType type;
};

template <typename StringType, typename TypeCodeType> struct Value_Field {
  StringType name;
  TypeCodeType type;
  CORBA::Visibility visibility;
};

// `tc` as an object of the very class of `self`, or null. A comparison
// reads the fields of such a TypeCode directly instead of asking for
// counted references through the public queries.
template <class T> const T *same_class(const T *self, CORBA::TypeCode_ptr tc) {
  return typeid(*tc) == typeid(*self) ? static_cast<const T *>(tc) : nullptr;
}

// Indexes a member list, Bounds past its end.
inline void check_index(CORBA::ULong index, CORBA::ULong count) {
  if (index >= count)
    throw CORBA::TypeCode::Bounds();
}

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_STORAGE_H
