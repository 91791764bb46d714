/*
 * Implements the shared life and the wire form of object references. A reference starts with a
 * count of one, is shared through _duplicate() and release(), and deletes itself when the count
 * reaches zero. Extraction wraps an IOR in an unevaluated reference, and marshal() writes that
 * same IOR back out.
 */
#include "zot/Object.h"

#include <cerrno>
#include <memory>
#include <new>

#include "zot/Debug.h"
#include "zot/IOP.h"
#include "zot/InputCDR.h"
#include "zot/ORB_Constants.h"
#include "zot/OutputCDR.h"
#include "zot/Stub.h"
#include "zot/SystemException.h"

namespace CORBA {

Object::Object() : is_local_(true), is_evaluated_(true) {}

Object::Object(IOP::IOR *ior, ZOT_ORB_Core *orb_core)
    : is_local_(false), is_evaluated_(false), ior_(ior), orb_core_(orb_core) {}

Object::Object(ZOT_Stub *stub, Boolean collocated,
               ZOT_Abstract_ServantBase *servant, ZOT_ORB_Core *orb_core)
    : is_local_(false), is_evaluated_(true), orb_core_(orb_core),
      protocol_proxy_(stub), is_collocated_(collocated), servant_(servant) {}

// The reference owns its IOR and one count on its stub; deleting a null IOR does nothing, but the
// stub needs the test.
Object::~Object() {
  delete ior_;
  if (protocol_proxy_ != nullptr)
    protocol_proxy_->_decr_refcnt();
}

Object_ptr Object::_duplicate(Object_ptr obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

Boolean Object::_is_a(const char *logical_type_id) {
  if (ZOT_debug_level > 0)
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - No protocol proxy for %C\n",
               logical_type_id);
  throw CORBA::NO_IMPLEMENT();
}

const char *Object::_interface_repository_id() const {
  return ZOT_CORBA_PREFIX "Object:1.0";
}

void Object::_add_ref() {
  refcount_.fetch_add(1, std::memory_order_relaxed);
}

// The release half publishes this thread's writes, and the acquire half lets the thread that drops
// the last count see them all before it deletes. Taking a reference needs no such ordering, since
// the caller already holds one.
void Object::_remove_ref() {
  if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

ULong Object::_refcount_value() const {
  return refcount_.load(std::memory_order_relaxed);
}

ZOT_Abstract_ServantBase *Object::_servant() const {
  return servant_;
}

Boolean Object::_is_collocated() const {
  return is_collocated_;
}

Boolean Object::_is_local() const {
  return is_local_;
}

ZOT_Stub *Object::_stubobj() const {
  return protocol_proxy_;
}

Boolean Object::marshal(ZOT_OutputCDR &cdr) {
  if (!is_evaluated() && ior_ != nullptr)
    return cdr << *ior_;
  return false;
}

bool Object::can_convert_to_ior() const {
  return !_is_local();
}

char *Object::convert_to_ior(bool, const char *) const {
  return nullptr;
}

// Nil is written as a string length of 1 that counts the terminator, the terminator itself, then a
// profile count of 0.
Boolean Object::marshal(const Object_ptr x, ZOT_OutputCDR &cdr) {
  if (x == nullptr)
    return (cdr << ULong(1)) && (cdr << Char(0)) && (cdr << ULong(0));
  return x->marshal(cdr);
}

// An evaluated reference is never nil here, whatever its IOR. An unevaluated one becomes nil once
// steal_ior() has emptied it.
Boolean Object::is_nil_i(Object_ptr obj) {
  return !obj->is_evaluated() &&
         (obj->ior_ == nullptr || obj->ior_->profiles.length() == 0);
}

void Object::_zot_any_destructor(void *x) {
  CORBA::release(static_cast<Object_ptr>(x));
}

// Clearing the member keeps the destructor from deleting what the caller now owns.
IOP::IOR *Object::steal_ior() {
  IOP::IOR *const ior = ior_;
  ior_ = nullptr;
  return ior;
}

Boolean is_nil(Object_ptr obj) {
  return obj == nullptr || Object::is_nil_i(obj);
}

void release(Object_ptr obj) {
  if (obj != nullptr)
    obj->_remove_ref();
}

bool operator<<(ZOT_OutputCDR &strm, const Object *x) {
  return Object::marshal(const_cast<Object *>(x), strm);
}

bool operator>>(ZOT_InputCDR &strm, Object_ptr &x) {
  std::unique_ptr<IOP::IOR> ior(new (std::nothrow) IOP::IOR);
  if (ior == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // On failure x keeps its old value, and the unique_ptr frees the partly read IOR.
  if (!(strm >> *ior))
    return false;
  if (ior->profiles.length() == 0) {
    x = nullptr;
    return strm.good_bit();
  }
  Object *const obj = new (std::nothrow) Object(ior.get(), strm.orb_core());
  if (obj == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // Ownership is given up only now that the object exists, so a failed allocation above still
  // frees the IOR.
  ior.release();
  x = obj;
  return strm.good_bit();
}

} // namespace CORBA
