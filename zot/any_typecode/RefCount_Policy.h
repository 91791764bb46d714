#ifndef ZOT_ANY_TYPECODE_REFCOUNT_POLICY_H
#define ZOT_ANY_TYPECODE_REFCOUNT_POLICY_H

// The two ways a TypeCode is counted. Each concrete TypeCode class takes one
// as a base: the static constants count nothing and live until the process
// ends; TypeCodes built at run time start with one reference and delete
// themselves at the last release.
//
// Run-time TypeCodes that refer to themselves (a struct holding a sequence
// of itself) form a graph whose nodes refer to each other: there one count,
// kept by the graph, stands for every reference from outside, and the whole
// graph is freed together when it drops to zero. A reference to any node
// keeps every node alive, so a caller may keep an inner TypeCode and drop
// the outer one.

#include "qel/Atomic_Op.h"
#include "qel/Thread_Mutex.h"
#include "zot/any_typecode/TypeCode.h"

namespace ZOT {

namespace TypeCode {
class Recursive_Graph;
}

class Null_RefCount_Policy {
public:
  constexpr Null_RefCount_Policy() = default;

protected:
  void add_ref() {}
  void remove_ref() {}
  template <class Release_Nested>
  constexpr void adopt_nested(const CORBA::TypeCode *, Release_Nested) {}
};

class True_RefCount_Policy {
public:
  virtual ~True_RefCount_Policy();

  // The graph this TypeCode belongs to; null for one outside any cycle.
  TypeCode::Recursive_Graph *graph() const { return graph_; }

protected:
  True_RefCount_Policy() : refcount_(1UL) {}
  True_RefCount_Policy(const True_RefCount_Policy &) = delete;
  True_RefCount_Policy &operator=(const True_RefCount_Policy &) = delete;

  void add_ref();
  void remove_ref();
  // Drops every nested reference of the TypeCode (nil holders stay).
  typedef void (*Release_Nested)(True_RefCount_Policy *);

  // Called once `self` holds its nested TypeCodes: when one of them belongs
  // to a recursive TypeCode still being built, `self` is part of that cycle
  // and joins its graph. A graph being freed first drops the nested
  // references of all its nodes through `release`, while every node is
  // still alive, and then deletes them.
  void adopt_nested(const CORBA::TypeCode *self, Release_Nested release);

private:
  friend class TypeCode::Recursive_Graph;

  QEL_Atomic_Op<QEL_Thread_Mutex, unsigned long> refcount_;
  TypeCode::Recursive_Graph *graph_ = nullptr;
  Release_Nested release_nested_ = nullptr;
};

} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_REFCOUNT_POLICY_H
