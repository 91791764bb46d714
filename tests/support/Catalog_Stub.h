#ifndef ZOT_TEST_SUPPORT_CATALOG_STUB_H
#define ZOT_TEST_SUPPORT_CATALOG_STUB_H

// The client side of the Catalog module (tests/interop/idl/Catalog.idl),
// written as an IDL compiler emits it, in the shape of the bank example's
// (examples/Bank_Stub.h): the enum and the struct with their CDR operators
// and holder types, and the reference class of the Store interface.

#include "zot/policies/Object.h"
#include "zot/sequences/Basic_Sequences.h"
#include "zot/sequences/Seq_VarOut_T.h"
#include "zot/types/String_Manager_T.h"

namespace Catalog {

// 32 bits, as on the wire: any value read fits the type, and the
// extraction decides which are enumerators.
enum Shelf : CORBA::ULong { FRONT, BACK, ARCHIVE };
typedef Shelf &Shelf_out;
[[nodiscard]] bool operator<<(ZOT_OutputCDR &cdr, Shelf s);
[[nodiscard]] bool operator>>(ZOT_InputCDR &cdr, Shelf &s);

struct Item {
  ZOT::String_Manager name;
  Shelf on = FRONT;
  CORBA::OctetSeq data; // an anonymous sequence<octet>
};
[[nodiscard]] bool operator<<(ZOT_OutputCDR &cdr, const Item &i);
[[nodiscard]] bool operator>>(ZOT_InputCDR &cdr, Item &i);
// Variable-length (a string, a sequence): held by pointer, as a sequence is.
typedef ZOT_Seq_Var_T<Item> Item_var;
typedef ZOT_Seq_Out_T<Item> Item_out;

class Store;
typedef Store *Store_ptr;

} // namespace Catalog

namespace ZOT {
template <> struct Objref_Traits<Catalog::Store> {
  static Catalog::Store_ptr duplicate(Catalog::Store_ptr p);
  static void release(Catalog::Store_ptr p);
  static Catalog::Store_ptr nil() { return nullptr; }
  static bool marshal(Catalog::Store_ptr p, ZOT_OutputCDR &cdr);
};
} // namespace ZOT

namespace Catalog {

typedef ZOT_Objref_Var_T<Store> Store_var;

class Store : public virtual CORBA::Object {
public:
  static Store_ptr _duplicate(Store_ptr obj);
  static void _zot_release(Store_ptr obj);
  // Nil for nil, or when the object says it is no Store (a remote "_is_a").
  static Store_ptr _narrow(CORBA::Object_ptr obj);
  // Nil for nil; otherwise a Store over the object's stub, unasked.
  static Store_ptr _unchecked_narrow(CORBA::Object_ptr obj);
  static Store_ptr _nil() { return nullptr; }

  virtual Item *put(const Item &what, Shelf to);
  virtual void last(Item_out what, Shelf_out was);
  virtual Shelf turn(Item &what, Shelf &where);

  CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override;

  static const char *const repository_id;

protected:
  Store(ZOT_Stub *stub, CORBA::Boolean collocated = false,
        ZOT_Abstract_ServantBase *servant = nullptr,
        ZOT_ORB_Core *orb_core = nullptr);
  ~Store() override = default;
};

} // namespace Catalog

#endif // ZOT_TEST_SUPPORT_CATALOG_STUB_H
