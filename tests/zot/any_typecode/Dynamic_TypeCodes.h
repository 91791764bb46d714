/*
 * Builds run-time TypeCodes for tests from plain names, ids and borrowed TypeCode pointers. The
 * make_ functions duplicate each TypeCode they are given and return a new reference that the
 * caller has to release, usually through a TypeCode_var. Member lists pass through fields, which
 * turns them into the counted form that structs and recursive structs take. The kind parameter
 * lets one builder serve related types, such as a struct and an exception. A stub TypeCode at the
 * end is for comparisons that have to fail halfway.
 */
#ifndef ZOT_TEST_DYNAMIC_TYPECODES_H
#define ZOT_TEST_DYNAMIC_TYPECODES_H

// Building run-time TypeCodes in tests the way a reader of the CDR form
// does: each nested TypeCode is handed over as a new reference, and a
// recursive type starts as a placeholder that receives its members last.

#include <utility>
#include <vector>

#include "zot/any_typecode/Dynamic_Variants.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace zot_test {

using ZOT::TypeCode::Dynamic_Struct_Field;
using ZOT::TypeCode::Dynamic_Value_Field;

// Name and TypeCode pairs that own nothing: both pointers must stay valid until fields has copied
// the one and duplicated the other.
typedef std::vector<std::pair<const char *, CORBA::TypeCode_ptr>> Members;

// Borrowed TypeCodes become counted references.
inline std::vector<Dynamic_Struct_Field> fields(const Members &members) {
  std::vector<Dynamic_Struct_Field> out;
  for (const auto &m : members)
    out.push_back(
        {CORBA::String_var(m.first), CORBA::TypeCode::_duplicate(m.second)});
  return out;
}

inline CORBA::TypeCode_ptr make_struct(const char *id, const char *name,
                                       const Members &members,
                                       CORBA::TCKind kind = CORBA::tk_struct) {
  std::vector<Dynamic_Struct_Field> f = fields(members);
  // The count is read before the vector is moved from. Inside the call the order of evaluation
  // would be open, and size() could see an emptied vector.
  const CORBA::ULong n = static_cast<CORBA::ULong>(f.size());
  return new ZOT::TypeCode::Dynamic_Struct(kind, id, name, std::move(f), n);
}

// A bound of 0 means unbounded; make_sequence(alias, 3) gives a sequence of at most three
// elements.
inline CORBA::TypeCode_ptr
make_sequence(CORBA::TypeCode_ptr content, CORBA::ULong bound = 0,
              CORBA::TCKind kind = CORBA::tk_sequence) {
  return new ZOT::TypeCode::Dynamic_Sequence(
      kind, CORBA::TypeCode::_duplicate(content), bound);
}

inline CORBA::TypeCode_ptr make_alias(const char *id, const char *name,
                                      CORBA::TypeCode_ptr content,
                                      CORBA::TCKind kind = CORBA::tk_alias) {
  return new ZOT::TypeCode::Dynamic_Alias(kind, id, name,
                                          CORBA::TypeCode::_duplicate(content));
}

inline CORBA::TypeCode_ptr make_enum(const char *id, const char *name,
                                     std::vector<const char *> names) {
  std::vector<CORBA::String_var> e;
  for (const char *n : names)
    e.emplace_back(n);
  const CORBA::ULong count = static_cast<CORBA::ULong>(e.size());
  return new ZOT::TypeCode::Dynamic_Enum(id, name, std::move(e), count);
}

// A value's member with its visibility. It borrows its pointers just as Members does, and
// make_value takes the copies.
struct Value_Member {
  const char *name;
  CORBA::TypeCode_ptr type;
  CORBA::Visibility visibility;
};

// A value without a concrete base is given CORBA::_tc_null as base, not a null pointer.
inline CORBA::TypeCode_ptr make_value(const char *id, const char *name,
                                      CORBA::ValueModifier modifier,
                                      CORBA::TypeCode_ptr base,
                                      const std::vector<Value_Member> &members,
                                      CORBA::TCKind kind = CORBA::tk_value) {
  std::vector<Dynamic_Value_Field> f;
  for (const auto &m : members)
    f.push_back({CORBA::String_var(m.name), CORBA::TypeCode::_duplicate(m.type),
                 m.visibility});
  const CORBA::ULong n = static_cast<CORBA::ULong>(f.size());
  return new ZOT::TypeCode::Dynamic_Value(kind, id, name, modifier,
                                          CORBA::TypeCode::_duplicate(base),
                                          std::move(f), n);
}

// struct <name> { long value; sequence<<name>> children; }, built as a
// reader builds it: placeholder, sequence over it, then the members.
inline CORBA::TypeCode_ptr make_tree(const char *id, const char *name,
                                     const char *children = "children") {
  auto *const node = new ZOT::TypeCode::Recursive_Struct(CORBA::tk_struct, id);
  // The sequence takes its own reference to the node, which has no members yet, so the first
  // reference is still there to be returned. The variable drops its reference to the sequence at
  // the end, when the node's field already holds one.
  CORBA::TypeCode_var const kids(make_sequence(node));
  // This closes the cycle, and it works once per node: a further set_members is refused. The count
  // 2U must match the two fields listed.
  node->set_members(
      name, fields({{"value", CORBA::_tc_long}, {children, kids.in()}}), 2U);
  return node;
}

// Answers kind, id ("") and name as a struct, and nothing else: its member
// count raises BadKind.
class Hollow_Struct : public CORBA::TypeCode {
public:
  // Keeps the pointer only, so the text has to outlive the object. A comparison gets as far as the
  // member count when the other side is a struct with the same name and an empty id.
  explicit Hollow_Struct(const char *name)
      : CORBA::TypeCode(CORBA::tk_struct), name_(name) {}
  // Counting is switched off, so the object can live on the stack and a release never deletes it.
  void zot_duplicate() override {}
  void zot_release() override {}

protected:
  CORBA::Boolean equal_i(CORBA::TypeCode_ptr) const override { return true; }
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr) const override {
    return true;
  }
  CORBA::TypeCode_ptr get_compact_typecode_i() const override {
    return nullptr;
  }
  const char *id_i() const override { return ""; }
  const char *name_i() const override { return name_; }

private:
  const char *const name_;
};

} // namespace zot_test

#endif // ZOT_TEST_DYNAMIC_TYPECODES_H
