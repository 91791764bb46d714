#include "zot/any_typecode/NVList.h"

#include <cerrno>
#include <memory>
#include <new>

#include "qel/Guard_T.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/Debug.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any_Impl.h"
#include "zot/any_typecode/Bounds.h"
#include "zot/any_typecode/Marshal.h"
#include "zot/any_typecode/NVList_Adapter_Impl.h"

namespace CORBA {

namespace {

const Flags mode_bits = ARG_IN | ARG_OUT | ARG_INOUT;

const char *shown(const char *name, const char *none) {
  return name != nullptr ? name : none;
}

// The holder an item's value is read into or written from. An item never
// given a value has none: refused rather than followed.
ZOT::Any_Impl &holder_of(NamedValue &nv) {
  ZOT::Any_Impl *const impl = nv.value()->impl();
  if (impl == nullptr)
    throw BAD_PARAM(0, COMPLETED_NO);
  return *impl;
}

// Calls `f` with each item that shares a bit with `flags`, in order.
template <class F>
void each_matching(QEL_Unbounded_Queue<NamedValue_ptr> &values, Flags flags,
                   F f) {
  for (NamedValue_ptr nv : values)
    if ((nv->flags() & flags) != 0)
      f(*nv);
}

} // namespace

NamedValue::NamedValue(Flags flags, char *name)
    : refcount_(1), flags_(flags), name_(name) {}

NamedValue::~NamedValue() {
  string_free(name_);
}

void NamedValue::_decr_refcount() {
  if (--refcount_ == 0)
    delete this;
}

NVList::NVList() : refcount_(1) {}

NVList::~NVList() {
  // Callers may hold references of their own to items: drop the list's.
  for (NamedValue_ptr nv : values_)
    nv->_decr_refcount();
  max_ = 0;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  delete incoming_;
  incoming_ = nullptr;
}

void NVList::_decr_refcount() {
  if (--refcount_ == 0)
    delete this;
}

NamedValue_ptr NVList::append(NamedValue_ptr nv) {
  if (values_.enqueue_tail(nv) != 0) {
    nv->_decr_refcount();
    errno = ENOMEM;
    return nullptr;
  }
  ++max_;
  return nv;
}

NamedValue_ptr NVList::add_element(Flags flags) {
  evaluate();
  if ((flags & mode_bits) == 0)
    throw BAD_PARAM(0, COMPLETED_NO);
  NamedValue_ptr nv = new (std::nothrow) NamedValue(flags);
  if (nv == nullptr)
    throw NO_MEMORY(0, COMPLETED_NO);
  return append(nv);
}

NamedValue_ptr NVList::add(Flags flags) {
  return add_element(flags);
}

NamedValue_ptr NVList::add_item(const char *name, Flags flags) {
  return add_item_consume(string_dup(name), flags);
}

NamedValue_ptr NVList::add_value(const char *name, const Any &value,
                                 Flags flags) {
  return add_value_consume(string_dup(name), const_cast<Any *>(&value), flags);
}

NamedValue_ptr NVList::add_item_consume(char *name, Flags flags) {
  NamedValue_ptr nv = nullptr;
  try {
    nv = add_element(flags);
  } catch (...) {
    string_free(name);
    throw;
  }
  if (nv == nullptr)
    string_free(name);
  else
    nv->name_ = name;
  return nv;
}

NamedValue_ptr NVList::add_value_consume(char *name, Any *value, Flags flags) {
  NamedValue_ptr nv = add_item_consume(name, flags);
  if (nv != nullptr)
    *nv->value() = *value;
  return nv;
}

void NVList::remove(ULong) {}

NamedValue_ptr NVList::item(ULong index) {
  evaluate();
  NamedValue_ptr *slot = nullptr;
  if (index >= max_ || values_.get(slot, index) != 0)
    throw Bounds();
  return *slot;
}

void NVList::_zot_incoming_cdr(ZOT_InputCDR &cdr, Flags flags,
                               bool &lazy_evaluation) {
  if (!lazy_evaluation && max_ != 0) {
    _zot_decode(cdr, flags);
    return;
  }
  lazy_evaluation = true;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return;
  delete incoming_;
  incoming_ = new (std::nothrow) ZOT_InputCDR(cdr);
  if (incoming_ == nullptr)
    errno = ENOMEM;
  incoming_flag_ = flags;
}

void NVList::_zot_decode(ZOT_InputCDR &cdr, Flags flags) {
  ZOTLIB_TRACE(3, LM_DEBUG, "ZOT (%P|%t) : NVList::_zot_decode\n");
  each_matching(values_, flags, [&](NamedValue &nv) {
    ZOTLIB_TRACE(3, LM_DEBUG, "ZOT (%P|%t) : NVList::_zot_decode - %C\n",
                 shown(nv.name(), "(no name given)"));
    holder_of(nv)._zot_decode(cdr);
  });
}

void NVList::_zot_encode(ZOT_OutputCDR &cdr, Flags flags) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return;
  if (incoming_ != nullptr) {
    if (max_ == 0) {
      // Never evaluated: the bytes go out as they came in.
      if (!cdr.write_octet_array_mb(incoming_->start()))
        throw MARSHAL(0, COMPLETED_NO);
      return;
    }
    std::unique_ptr<ZOT_InputCDR> incoming(incoming_);
    incoming_ = nullptr;
    each_matching(values_, flags, [&](NamedValue &nv) {
      ZOTLIB_TRACE(3, LM_DEBUG, "NVList::_zot_encode - parameter <%C>\n",
                   shown(nv.name(), "(nil)"));
      CORBA::TypeCode_ptr const tc = holder_of(nv)._zot_get_typecode();
      if (ZOT::ZOT_Marshal_Object::perform_append(tc, incoming.get(), &cdr) !=
          ZOT::TRAVERSE_CONTINUE)
        throw MARSHAL(0, COMPLETED_NO);
    });
    return;
  }
  each_matching(values_, flags, [&](NamedValue &nv) {
    if (!holder_of(nv).marshal_value(cdr))
      throw MARSHAL(0, COMPLETED_NO);
  });
}

std::ptrdiff_t NVList::_zot_target_alignment() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked() || incoming_ == nullptr)
    return 8;
  return static_cast<std::ptrdiff_t>(
      reinterpret_cast<std::uintptr_t>(incoming_->rd_ptr()) % 8);
}

bool NVList::_lazy_has_arguments() {
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    // "More than one", not "at least one": this looks off by one (a single
    // argument, or a kept stream of one byte, counts as none), but callers
    // are built on this answer, so it stays.
    if (guard.locked() && incoming_ != nullptr)
      return incoming_->length() > 1;
  }
  evaluate();
  return max_ > 1;
}

void NVList::evaluate() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked() || incoming_ == nullptr)
    return;
  std::unique_ptr<ZOT_InputCDR> incoming(incoming_);
  incoming_ = nullptr;
  _zot_decode(*incoming, incoming_flag_);
}

} // namespace CORBA

// The NVList adapter registers with the list unit too: either unit alone
// makes the service available.
namespace {
const int ZOT_Requires_NVList_Adapter_Impl_Initializer =
    ZOT_NVList_Adapter_Impl::Initializer();
} // namespace
