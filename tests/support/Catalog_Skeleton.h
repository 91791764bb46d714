#ifndef ZOT_TEST_SUPPORT_CATALOG_SKELETON_H
#define ZOT_TEST_SUPPORT_CATALOG_SKELETON_H

// The server side of the Catalog module (tests/interop/idl/Catalog.idl),
// written as an IDL compiler emits it, in the shape of the bank example's
// (examples/Bank_Skeleton.h): a servant derives from the skeleton class
// and implements the operations; the operation table maps each name to
// the function serving a request and to the one serving a direct call.

#include "support/Catalog_Stub.h"
#include "zot/portable_server/Servant_Base.h"

namespace POA_Catalog {

class Store : public virtual ZOT_ServantBase {
public:
  ~Store() override = default;

  // The id of Catalog::Store and of CORBA::Object.
  CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override;

  virtual Catalog::Item *put(const Catalog::Item &what, Catalog::Shelf to) = 0;
  virtual void last(Catalog::Item_out what, Catalog::Shelf_out was) = 0;
  virtual Catalog::Shelf turn(Catalog::Item &what, Catalog::Shelf &where) = 0;

protected:
  // Both set the servant base's operation table to the interface's.
  Store();
  Store(const Store &rhs);
};

} // namespace POA_Catalog

#endif // ZOT_TEST_SUPPORT_CATALOG_SKELETON_H
