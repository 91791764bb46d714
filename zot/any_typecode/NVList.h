#ifndef ZOT_ANY_TYPECODE_NVLIST_H
#define ZOT_ANY_TYPECODE_NVLIST_H

// Named, typed arguments of dynamic invocation and dynamic skeletons.
//
// A list may keep the arguments of an incoming request as an undecoded
// stream ("lazy") and decode them only when an item is first asked for, or
// write them back out unchanged: a gateway that only forwards arguments
// never builds their values.
//
// Items and lists are counted; a list holds one reference to each item, and
// `add*` and `item` lend the item (take a reference to keep it).

#include <cstdint>

#include "qel/Atomic_Op.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Unbounded_Queue.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/any_typecode/Any.h"

class ZOT_NVList_Adapter_Impl;

namespace CORBA {

typedef ULong Flags;

// Argument modes.
const Flags ARG_IN = 1;
const Flags ARG_OUT = 2;
const Flags ARG_INOUT = 4;

class NamedValue;
class NVList;
typedef NamedValue *NamedValue_ptr;
typedef NVList *NVList_ptr;

class NamedValue {
public:
  // One reference, an empty Any, no name.
  explicit NamedValue(Flags flags = 0, char *name = nullptr);
  NamedValue(const NamedValue &) = delete;
  NamedValue &operator=(const NamedValue &) = delete;

  const char *name() const { return name_; }
  Any *value() { return &any_; }
  const Any *value() const { return &any_; }
  Flags flags() const { return flags_; }

  void _incr_refcount() { ++refcount_; }
  // Deletes the named value with the last reference.
  void _decr_refcount();

private:
  friend class NVList;
  ~NamedValue();

  QEL_Atomic_Op<QEL_Thread_Mutex, unsigned long> refcount_;
  Any any_;
  Flags flags_;
  char *name_;
};

class NVList {
public:
  // Empty, one reference.
  NVList();
  NVList(const NVList &) = delete;
  NVList &operator=(const NVList &) = delete;

  void _incr_refcount() { ++refcount_; }
  void _decr_refcount();

  // Append an item and lend it. The flags need a mode bit (BAD_PARAM);
  // NO_MEMORY without memory for the item; null (errno ENOMEM) when the
  // queue cannot take it.
  NamedValue_ptr add(Flags flags);
  NamedValue_ptr add_item(const char *name, Flags flags);
  // The item's Any shares `value`'s holder.
  NamedValue_ptr add_value(const char *name, const Any &value, Flags flags);
  // Take the name over; the Any stays the caller's.
  NamedValue_ptr add_item_consume(char *name, Flags flags);
  NamedValue_ptr add_value_consume(char *name, Any *value, Flags flags);

  // Has no effect: items are never removed.
  void remove(ULong index);

  ULong count() const { return max_; }
  // Lends the item at `index`; Bounds at or past the count.
  NamedValue_ptr item(ULong index);

  // Hands in the arguments of a request. Kept undecoded when the list is
  // empty and `lazy_evaluation` (set to true for an empty list: the caller
  // learns the list is lazy); otherwise decoded into the items now.
  void _zot_incoming_cdr(ZOT_InputCDR &cdr, Flags flags, bool &lazy_evaluation);
  // Writes the values of the items matching `flags`: the kept bytes as
  // they are when nothing was decoded. MARSHAL when a value cannot be
  // written, BAD_PARAM for a matching item without a value.
  void _zot_encode(ZOT_OutputCDR &cdr, Flags flags);
  // Reads the values of the items matching `flags` into their Anys.
  void _zot_decode(ZOT_InputCDR &cdr, Flags flags);
  // Where the kept stream stands modulo 8 (8 without one).
  std::ptrdiff_t _zot_target_alignment();
  // Whether the list carries more than one item (or, kept, unread byte).
  bool _lazy_has_arguments();
  // Decodes a kept stream into the items.
  void evaluate();

private:
  friend class ::ZOT_NVList_Adapter_Impl;
  ~NVList();

  NamedValue_ptr add_element(Flags flags);
  NamedValue_ptr append(NamedValue_ptr nv);

  QEL_Unbounded_Queue<NamedValue_ptr> values_;
  ULong max_ = 0;
  QEL_Atomic_Op<QEL_Thread_Mutex, unsigned long> refcount_;
  QEL_Thread_Mutex lock_;
  ZOT_InputCDR *incoming_ QEL_GUARDED_BY(lock_) = nullptr;
  Flags incoming_flag_ QEL_GUARDED_BY(lock_) = 0;
};

} // namespace CORBA

#endif // ZOT_ANY_TYPECODE_NVLIST_H
