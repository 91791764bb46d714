// The support members of the module's fifteen local interfaces, from one
// table of ids: each accepts its IDL base's id, its own, LocalObject's and
// Object's, in that order, and no other (not even a derived interface's).

#include "zot/portable_server/AdapterActivator.h"
#include "zot/portable_server/Current.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/POAManagerFactory.h"
#include "zot/portable_server/Policy_Interfaces.h"
#include "zot/portable_server/ServantActivator.h"
#include "zot/portable_server/ServantLocator.h"
#include "zot/portable_server/ServantManager.h"

#define ZOT_PS_BASE_ID_OBJECT
// Each base macro that names an id brings its own trailing comma, and the OBJECT one is empty.
// That way the list in _is_a stays well formed with or without a base: POA starts directly with
// its own id, while a Policy child gets "Policy:1.0", in front. Dropping the comma would silently
// join two string literals into one wrong id.
#define ZOT_PS_BASE_ID_POLICY ZOT_CORBA_PREFIX "Policy:1.0",
// ServantManager belongs to this module, so its id takes the 2.3 form of ZOT_PS_ID and not the
// CORBA prefix with version 1.0.
#define ZOT_PS_BASE_ID_SERVANT_MANAGER ZOT_PS_ID("ServantManager"),
#define ZOT_PS_BASE_ID_CURRENT ZOT_CORBA_PREFIX "Current:1.0",

// BASE is pasted onto ZOT_PS_BASE_ID_, so it must be one of the suffixes above or the row does not
// compile. The traits' members are defined here, where X is complete, and pass through _duplicate
// and _zot_release, which both accept null. The traits' marshal goes through the static
// CORBA::Object::marshal, not the member, because p may be nil.
#define ZOT_PS_DEFINE_INTERFACE(X, BASE)                                       \
  PortableServer::X::X() = default;                                            \
  PortableServer::X::~X() = default;                                           \
  CORBA::Boolean PortableServer::X::_is_a(const char *logical_type_id) {       \
    return ZOT::is_one_of(logical_type_id,                                     \
                          {ZOT_PS_BASE_ID_##BASE ZOT_PS_ID(#X),                \
                           ZOT_CORBA_PREFIX "LocalObject:1.0",                 \
                           ZOT_CORBA_PREFIX "Object:1.0"});                    \
  }                                                                            \
  const char *PortableServer::X::_interface_repository_id() const {            \
    return ZOT_PS_ID(#X);                                                      \
  }                                                                            \
  CORBA::Boolean PortableServer::X::marshal(ZOT_OutputCDR &) {                 \
    return false;                                                              \
  }                                                                            \
  PortableServer::X *ZOT::Objref_Traits<PortableServer::X>::duplicate(         \
      PortableServer::X *p) {                                                  \
    return PortableServer::X::_duplicate(p);                                   \
  }                                                                            \
  void ZOT::Objref_Traits<PortableServer::X>::release(PortableServer::X *p) {  \
    PortableServer::X::_zot_release(p);                                        \
  }                                                                            \
  bool ZOT::Objref_Traits<PortableServer::X>::marshal(                         \
      const PortableServer::X *p, ZOT_OutputCDR &cdr) {                        \
    return CORBA::Object::marshal(const_cast<PortableServer::X *>(p), cdr);    \
  }
// The expansion consists of whole function definitions, hence no semicolon.
ZOT_PS_INTERFACES(ZOT_PS_DEFINE_INTERFACE)
