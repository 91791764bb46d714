/*
 * Carries what the Any holders share: the TypeCode reference, the reference count, and the static
 * helpers through which extraction reaches the holder inside an Any. A holder starts with one
 * reference, which replace() hands to an Any, and the last _remove_ref() frees the contents and
 * deletes the object. Extraction goes from a type test to locate() and, for a value still in CDR
 * form, through held_cdr() to a newly decoded holder that replace() swaps in.
 */
#include "zot/any_typecode/Any_Impl.h"

#include "zot/types/CORBA_String.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Unknown_IDL_Type.h"

namespace ZOT {

Any_Impl::Any_Impl(_zot_destructor destructor, CORBA::TypeCode_ptr tc,
                   bool encoded)
    : value_destructor_(destructor), type_(CORBA::TypeCode::_duplicate(tc)),
      encoded_(encoded), refcount_(1UL) {}

Any_Impl::~Any_Impl() = default;

void Any_Impl::free_value() {
  CORBA::release(type_);
  type_ = nullptr;
}

int Any_Impl::_zot_byte_order() const {
  return QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN;
}

void Any_Impl::_add_ref() {
  ++refcount_;
}

void Any_Impl::_remove_ref() {
  // A holder counted once is referred to by its caller alone, so no other
  // thread can change the count: the atomic decrement is not needed.
  if (refcount_.value() != 1 && --refcount_ != 0)
    return;
  // This virtual call must come before the delete: inside ~Any_Impl() it would no longer reach the
  // derived class, and the held value would leak.
  free_value();
  delete this;
}

void Any_Impl::_zot_decode(ZOT_InputCDR &) {
  throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO);
}

bool Any_Impl::to_object(CORBA::Object_ptr &) const {
  return false;
}

bool Any_Impl::to_value(CORBA::ValueBase *&) const {
  return false;
}

bool Any_Impl::to_abstract_base(CORBA::AbstractBase *&) const {
  return false;
}

bool Any_Impl::marshal(ZOT_OutputCDR &cdr) {
  // No value-type adapter exists, so the held TypeCode is always the one
  // to write.
  return (cdr << type_) && marshal_value(cdr);
}

CORBA::TypeCode_ptr Any_Impl::type() const {
  return CORBA::TypeCode::_duplicate(type_);
}

void Any_Impl::type(CORBA::TypeCode_ptr tc) {
  CORBA::TypeCode_ptr const old = type_;
  // Duplicated before the old one is released, so passing the TypeCode already held cannot destroy
  // it in between.
  type_ = CORBA::TypeCode::_duplicate(tc);
  CORBA::release(old);
}

void Any_Impl::_zot_any_string_destructor(void *x) {
  CORBA::string_free(static_cast<char *>(x));
}

void Any_Impl::_zot_any_wstring_destructor(void *x) {
  CORBA::wstring_free(static_cast<CORBA::WChar *>(x));
}

Any_Impl *Any_Impl::holder(const CORBA::Any &any) {
  return any.impl_;
}

void Any_Impl::replace(const CORBA::Any &any, Any_Impl *impl) {
  Any_Impl *const old = any.impl_;
  any.impl_ = impl;
  // Only this Any switches holders; copies that share the old one keep it alive through their own
  // references.
  if (old != nullptr)
    old->_remove_ref();
}

Any_Impl::Location Any_Impl::locate(const CORBA::Any &any,
                                    const std::type_info &wanted,
                                    Any_Impl *&found) {
  found = any.impl_;
  if (found == nullptr || found->encoded())
    return cdr_form;
  // Exactly the class: a subclass would hold a value of another type.
  // typeid compares across shared libraries too.
  return typeid(*found) == wanted ? wanted_holder : other_holder;
}

CORBA::TypeCode_ptr Any_Impl::any_typecode(const CORBA::Any &any) {
  return any._zot_get_typecode();
}

bool Any_Impl::equivalent_type(const CORBA::Any &any, CORBA::TypeCode_ptr tc) {
  return any_typecode(any)->equivalent(tc);
}

const ZOT_InputCDR *Any_Impl::held_cdr(const CORBA::Any &any) {
  Any_Impl *const impl = any.impl_;
  if (impl == nullptr || !impl->encoded())
    return nullptr;
  // The cast holds only as long as Unknown_IDL_Type is the one class that passes encoded = true.
  return &static_cast<Unknown_IDL_Type *>(impl)->_zot_get_cdr();
}

bool Any_Impl::decode_exception(ZOT_InputCDR &cdr, CORBA::Exception &e,
                                bool with_id) {
  try {
    if (with_id) {
      // The id is read only to move the stream on to the members; String_var frees it on each path
      // out.
      CORBA::String_var id;
      if (!(cdr >> id.out()) || !cdr.good_bit())
        return false;
    }
    e._zot_decode(cdr);
    return true;
  } catch (const CORBA::Exception &) {
    return false;
  }
}

} // namespace ZOT
