#ifndef ZOT_ANY_TYPECODE_RECURSIVE_TYPE_H
#define ZOT_ANY_TYPECODE_RECURSIVE_TYPE_H

// A run-time struct or value TypeCode that contains itself. It is created
// with its repository id only, so that the TypeCodes inside it can refer to
// it; it receives its name and members once, when they are built.
// Comparing walks into nested TypeCodes and so may come back here: the
// in-progress marker, set under the graph's recursive lock, makes such a
// re-entry answer true at once so that the walk ends. Only the thread that
// holds the lock can find the marker set.

#include <utility>

#include <cstdint>

#include "qel/Guard_T.h"
#include "zot/any_typecode/Recursive_Graph.h"
#include "zot/any_typecode/TypeCode_Marshal.h"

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

  // The outermost occurrence of a write is written in full; a reference to
  // it from inside its own parameters becomes an indirection to its kind.
  bool zot_marshal_kind(ZOT_OutputCDR &cdr) const override {
    QEL_Guard<QEL_Recursive_Thread_Mutex> guard(this->graph()->lock());
    if (!guard.locked())
      return false;
    if (writing_)
      return cdr << CORBA::ULong{indirection_marker};
    return Base::zot_marshal_kind(cdr);
  }
  bool zot_marshal(ZOT_OutputCDR &cdr, CORBA::ULong offset) const override {
    QEL_Guard<QEL_Recursive_Thread_Mutex> guard(this->graph()->lock());
    if (!guard.locked())
      return false;
    if (writing_) {
      // Negative: the occurrence referred to encloses this reference.
      const CORBA::Long back = static_cast<CORBA::Long>(
          static_cast<int64_t>(kind_at_) - static_cast<int64_t>(offset));
      return cdr << back;
    }
    struct Writing {
      explicit Writing(bool &flag) : flag_(flag) { flag_ = true; }
      ~Writing() { flag_ = false; }
      bool &flag_;
    };
    // A kind at offset 0 is the outermost of the write, in the enclosing
    // stream's byte order; the references inside go to a full copy written
    // in the first encapsulation instead, so that every indirection and its
    // target share one byte order.
    if (offset == 4U)
      return Base::zot_marshal(cdr, offset);
    Writing const writing(writing_);
    kind_at_ = offset - 4U;
    return Base::zot_marshal(cdr, offset);
  }

protected:
  CORBA::Boolean equal_i(CORBA::TypeCode_ptr tc) const override {
    return walk([&] { return Base::equal_i(tc); });
  }
  CORBA::Boolean equivalent_i(CORBA::TypeCode_ptr tc) const override {
    return walk([&] { return Base::equivalent_i(tc); });
  }

private:
  // Marks the walk in progress, and idle again however it leaves.
  class Marker {
  public:
    explicit Marker(CORBA::ULong &marker) : marker_(marker) { marker_ = 1; }
    ~Marker() { marker_ = 0; }
    Marker(const Marker &) = delete;
    Marker &operator=(const Marker &) = delete;

  private:
    CORBA::ULong &marker_;
  };

  template <class Compare> CORBA::Boolean walk(Compare compare) const {
    QEL_Guard<QEL_Recursive_Thread_Mutex> guard(this->graph()->lock());
    if (!guard.locked())
      return false;
    if (in_progress_ != 0)
      return true; // a re-entry by this very thread, which holds the lock
    Marker const marker(in_progress_);
    return compare();
  }

  // 0 when idle; read and written under the graph's lock only.
  mutable CORBA::ULong in_progress_ = 0;
  bool members_set_ = false;
  // The write in progress (under the graph's lock) and the offset of its
  // kind field.
  mutable bool writing_ = false;
  mutable CORBA::ULong kind_at_ = 0;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_RECURSIVE_TYPE_H
