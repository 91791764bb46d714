#ifndef ZOT_ANY_TYPECODE_RECURSIVE_TYPE_H
#define ZOT_ANY_TYPECODE_RECURSIVE_TYPE_H

// A run-time struct, union or value TypeCode that contains itself. It is
// created with its repository id only, so that the TypeCodes inside it can
// refer to it; it receives its name and members once, when they are built.
// Writes and comparisons end at the way back to it because they remember
// what they met (TypeCode_Marshal.cpp, TypeCode.cpp), as they do for any
// TypeCode shared within one.

#include <utility>

#include "zot/any_typecode/Recursive_Graph.h"

namespace ZOT {
namespace TypeCode {

template <class Base> class Recursive_Type : public Base {
public:
  Recursive_Type(CORBA::TCKind kind, const char *id) : Base(kind, id) {
    Recursive_Graph::open(this);
  }

  // The arguments of the wrapped class's zot_set_members, each nested
  // TypeCode as a counted reference. False when the members were set
  // already.
  template <typename... Args> bool set_members(Args &&...args) {
    if (members_set_)
      return false;
    this->zot_set_members(std::forward<Args>(args)...);
    members_set_ = true;
    this->adopt_nested(this, &Base::template drop_nested<True_RefCount_Policy>);
    Recursive_Graph::close(this);
    return true;
  }
  bool members_set() const { return members_set_; }

private:
  bool members_set_ = false;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_RECURSIVE_TYPE_H
