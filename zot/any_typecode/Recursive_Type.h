#ifndef ZOT_ANY_TYPECODE_RECURSIVE_TYPE_H
#define ZOT_ANY_TYPECODE_RECURSIVE_TYPE_H

// A run-time struct or value TypeCode that contains itself. It is created
// with its repository id only, so that the TypeCodes inside it can refer to
// it; it receives its name and members once, when they are built.
// Comparing walks into nested TypeCodes and so may come back here: the
// in-progress marker, set under the graph's recursive lock, makes such a
// re-entry answer true at once so that the walk ends. The marker names the
// walking thread, so that a re-entry is recognised without taking the lock
// again: no other thread can find its own name there.

#include <atomic>
#include <utility>

#include "qel/Guard_T.h"
#include "qel/OS_NS_Thread.h"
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

protected:
  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override {
    return walk([&] { return Base::equal_i(tc); });
  }
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr tc) const override {
    return walk([&] { return Base::equivalent_i(tc); });
  }

private:
  typedef std::atomic<QEL_thread_t> Walker;

  // Marks the walk in progress, and idle again however it leaves.
  class Marker {
  public:
    Marker(Walker &walker, QEL_thread_t self) : walker_(walker) {
      walker_.store(self, std::memory_order_relaxed);
    }
    ~Marker() { walker_.store(QEL_thread_t(), std::memory_order_relaxed); }
    Marker(const Marker &) = delete;
    Marker &operator=(const Marker &) = delete;

  private:
    Walker &walker_;
  };

  template <class Compare> CORBA::Boolean walk(Compare compare) const {
    QEL_thread_t const self = QEL_OS::thr_self();
    if (walker_.load(std::memory_order_relaxed) == self)
      return true; // a re-entry: this thread holds the lock
    QEL_Guard<QEL_Recursive_Thread_Mutex> guard(this->graph()->lock());
    if (!guard.locked())
      return false;
    Marker const marker(walker_, self);
    return compare();
  }

  // The walking thread; a default QEL_thread_t when idle.
  mutable Walker walker_{QEL_thread_t()};
  bool members_set_ = false;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_RECURSIVE_TYPE_H
