#ifndef ZOT_PORTABLE_SERVER_ORT_ADAPTER_H
#define ZOT_PORTABLE_SERVER_ORT_ADAPTER_H

// What a POA asks of its object-reference-template adapter: an outside
// library's object that makes the POA's references from a template and
// lends that template for the reports to IOR interceptors. No library of
// this system supplies one; a POA makes its adapter through the
// ZOT::ORT_Adapter_Factory service, on first use.

#include "zot/orb/Object_Reference_Template.h"
#include "zot/portable_server/PortableServer_Fwd.h"
#include "zot/sequences/Basic_Sequences.h"

namespace ZOT {

class ORT_Adapter {
public:
  virtual ~ORT_Adapter() = default;

  // Binds the adapter to `poa`, named by `adapter_name` (the POA names from
  // "RootPOA" down to it) in the server `server_id` and the ORB `orb_id`.
  // A failure raises a CORBA exception.
  virtual void activate(const char *server_id, const char *orb_id,
                        const CORBA::StringSeq &adapter_name,
                        PortableServer::POA_ptr poa) = 0;
  // A new reference to the object `id` of type `type_id`.
  virtual CORBA::Object_ptr make_object(const char *type_id,
                                        const PortableServer::ObjectId &id) = 0;
  // The POA's template, lent until it is given back to `release`.
  virtual PortableInterceptor::ObjectReferenceTemplate *
  get_adapter_template() = 0;
  virtual void
  release(PortableInterceptor::ObjectReferenceTemplate *adapter_template) = 0;
  // The factory the POA's references come from from now on.
  virtual void
  set_obj_ref_factory(PortableInterceptor::ObjectReferenceFactory *factory) = 0;
};

} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_ORT_ADAPTER_H
