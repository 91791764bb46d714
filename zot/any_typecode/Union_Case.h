#ifndef ZOT_ANY_TYPECODE_UNION_CASE_H
#define ZOT_ANY_TYPECODE_UNION_CASE_H

// One branch of a union TypeCode: its name, its type and, in the concrete
// classes, its label in the discriminator's type. Like the TypeCode
// templates it comes in the static variant (borrowed name, type reached
// through the address of its exported pointer) and the dynamic one (owned
// name, counted type).

#include <cstring>

#include "zot/any_typecode/Storage.h"

namespace ZOT {
namespace TypeCode {

template <typename StringType, typename TypeCodeType> class Case {
public:
  constexpr Case(const char *name, TypeCodeType type)
      : name_(name), type_(type) {}
  virtual ~Case() = default;

  // A new copy: the name copied, one more reference to the type.
  virtual Case *clone() const = 0;
  // The label as a new Any (the caller deletes it); CORBA::NO_MEMORY.
  virtual CORBA::Any *label() const = 0;
  // The label's CDR form; the stream's good bit.
  virtual bool marshal_label(ZOT_OutputCDR &cdr) const = 0;
  // Whether the label of branch `index` of the union `tc` is this label.
  virtual bool equal_label(CORBA::ULong index,
                           CORBA::TypeCode_ptr tc) const = 0;

  const char *name() const { return get_string(name_); }
  CORBA::TypeCode_ptr type() const { return get_typecode(type_); }

  // Name, type (equal) and label against branch `index` of `tc`.
  bool equal(CORBA::ULong index, CORBA::TypeCode_ptr tc) const {
    if (std::strcmp(name(), tc->member_name(index)) != 0)
      return false;
    CORBA::TypeCode_var const its(tc->member_type(index));
    return type()->equal(its.in()) && equal_label(index, tc);
  }
  // Type (equivalent) and label; names do not count.
  bool equivalent(CORBA::ULong index, CORBA::TypeCode_ptr tc) const {
    CORBA::TypeCode_var const its(tc->member_type(index));
    return type()->equivalent(its.in()) && equal_label(index, tc);
  }

  // Drops an owned reference to the type (a recursive graph being freed).
  void drop_type() { release_nested(type_); }

protected:
  Case(const Case &) = default;
  Case &operator=(const Case &) = delete;

private:
  StringType name_;
  TypeCodeType type_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_UNION_CASE_H
