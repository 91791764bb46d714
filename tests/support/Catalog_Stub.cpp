// The Catalog module's stub code, as an IDL compiler emits it.

#include "support/Catalog_Stub.h"

#include <cstring>
#include <new>

#include "support/Catalog_Arguments.h"
#include "zot/cdr/Enum_CDR_T.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"

namespace Catalog {

bool operator<<(ZOT_OutputCDR &cdr, Shelf s) {
  return ZOT::write_enum(cdr, s);
}

// The library's reader takes any unsigned long; past the last enumerator
// is refused here, and the holder's caller raises MARSHAL.
bool operator>>(ZOT_InputCDR &cdr, Shelf &s) {
  // Read into a local first, so a refused value leaves `s` as it was: 2 is stored as ARCHIVE,
  // while 3 makes the extraction fail.
  Shelf read = FRONT;
  if (!ZOT::read_enum(cdr, read) || read > ARCHIVE)
    return false;
  s = read;
  return true;
}

// The order of the fields is the wire format and must match the extraction below; the first
// failure stops the rest.
bool operator<<(ZOT_OutputCDR &cdr, const Item &i) {
  return cdr << i.name.in() && cdr << i.on && cdr << i.data;
}

// The fields are read straight into `i`, so a failure can leave it half changed: with a shelf of
// 3, the name is already replaced when the read stops. Out_Var_Argument_T reads into a new Item
// for this operator and drops it on failure.
bool operator>>(ZOT_InputCDR &cdr, Item &i) {
  return cdr >> i.name.out() && cdr >> i.on && cdr >> i.data;
}

const char *const Store::repository_id = "IDL:Catalog/Store:1.0";

Store::Store(ZOT_Stub *stub, CORBA::Boolean collocated,
             ZOT_Abstract_ServantBase *servant, ZOT_ORB_Core *orb_core)
    : CORBA::Object(stub, collocated, servant, orb_core) {}

Store_ptr Store::_duplicate(Store_ptr obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

void Store::_zot_release(Store_ptr obj) {
  CORBA::release(obj);
}

Store_ptr Store::_narrow(CORBA::Object_ptr obj) {
  // The nil test must come first, since _is_a is called through `obj`.
  if (CORBA::is_nil(obj) || !obj->_is_a(repository_id))
    return nullptr;
  return _unchecked_narrow(obj);
}

Store_ptr Store::_unchecked_narrow(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj))
    return nullptr;
  if (Store_ptr same = dynamic_cast<Store_ptr>(obj))
    return _duplicate(same);
  ZOT_Stub *const stub = obj->_stubobj();
  if (stub == nullptr)
    return nullptr;
  // The new reference shares the stub: one more reference to it.
  stub->_incr_refcnt();
  // The nothrow form gives null instead of throwing, which leaves room to give back the count just
  // taken; otherwise the stub would keep a reference that nobody releases.
  Store_ptr made = new (std::nothrow)
      Store(stub, obj->_is_collocated(), obj->_servant(), stub->orb_core());
  if (made == nullptr) {
    stub->_decr_refcnt();
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
  return made;
}

CORBA::Boolean Store::_is_a(const char *type_id) {
  // strcmp may not be given null, so a null id skips the comparison and goes to the base like any
  // id other than this interface's.
  return (type_id != nullptr && std::strcmp(type_id, repository_id) == 0) ||
         CORBA::Object::_is_a(type_id);
}

const char *Store::_interface_repository_id() const {
  return repository_id;
}

CORBA::Boolean Store::marshal(ZOT_OutputCDR &cdr) {
  // The qualified name reaches the base's version; a plain marshal(cdr) would call this override
  // again without end.
  return CORBA::Object::marshal(cdr);
}

namespace {
// A call within the process may go through the POA to the functions such as put_skel, or directly
// to those in the third column of the skeleton's operation table.
constexpr int collocation =
    ZOT::ZOT_CO_THRU_POA_STRATEGY | ZOT::ZOT_CO_DIRECT_STRATEGY;
} // namespace

Item *Store::put(const Item &what, Shelf to) {
  Catalog_Args::Ret_Item ret;
  Catalog_Args::In_Item in_what(what);
  Catalog_Args::In_Shelf in_to(to);
  ZOT::Argument *args[] = {&ret, &in_what, &in_to};
  // The first 3 counts the holders, result included; the second is the length of "put".
  ZOT::Invocation_Adapter adapter(this, args, 3, "put", 3, collocation);
  adapter.invoke(nullptr, 0);
  return ret.retn();
}

void Store::last(Item_out what, Shelf_out was) {
  ZOT::Void_Return_Argument ret;
  // ptr() gives the caller's own pointer by reference, so the holder can set it to the new Item
  // once that has been read in full.
  Catalog_Args::Out_Item out_what(what.ptr());
  Catalog_Args::Out_Shelf out_was(was);
  ZOT::Argument *args[] = {&ret, &out_what, &out_was};
  ZOT::Invocation_Adapter adapter(this, args, 3, "last", 4, collocation,
                                  ZOT::ZOT_TWOWAY_INVOCATION,
                                  ZOT::ZOT_SYNCHRONOUS_INVOCATION, false);
  adapter.invoke(nullptr, 0);
}

Shelf Store::turn(Item &what, Shelf &where) {
  Catalog_Args::Ret_Shelf ret;
  // Both inout holders are made over the caller's variables, which serve as input and receive the
  // new values.
  Catalog_Args::Inout_Item inout_what(what);
  Catalog_Args::Inout_Shelf inout_where(where);
  ZOT::Argument *args[] = {&ret, &inout_what, &inout_where};
  ZOT::Invocation_Adapter adapter(this, args, 3, "turn", 4, collocation);
  adapter.invoke(nullptr, 0);
  return ret.retn();
}

} // namespace Catalog

namespace ZOT {

Catalog::Store_ptr
Objref_Traits<Catalog::Store>::duplicate(Catalog::Store_ptr p) {
  return Catalog::Store::_duplicate(p);
}
void Objref_Traits<Catalog::Store>::release(Catalog::Store_ptr p) {
  CORBA::release(p);
}
bool Objref_Traits<Catalog::Store>::marshal(Catalog::Store_ptr p,
                                            ZOT_OutputCDR &cdr) {
  // Static for the same reason as in the other traits: a nil `p` is passed on, not called through.
  return CORBA::Object::marshal(p, cdr);
}

} // namespace ZOT
