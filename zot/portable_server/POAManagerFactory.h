/*
 * Declares an abstract, local interface through which managers are created under an id, listed,
 * and found again by that id, so that several POAs can be given the same one.
 */
#ifndef ZOT_PORTABLE_SERVER_POAMANAGERFACTORY_H
#define ZOT_PORTABLE_SERVER_POAMANAGERFACTORY_H

// Makes and finds the POA managers of one ORB by name.

#include "zot/policies/Policy.h"
#include "zot/sequences/Sequence_Definition.h"
#include "zot/sequences/Unbounded_Object_Reference_Sequence_T.h"
#include "zot/portable_server/Local_User_Exception_T.h"
#include "zot/portable_server/POAManager.h"

namespace PortableServer {

class POAManagerFactory : public virtual CORBA::Object {
  ZOT_PS_LOCAL_INTERFACE(POAManagerFactory)
  ZOT_PS_LOCAL_EXCEPTION(ManagerAlreadyExists)

  // Never travels: no CDR operators.
  ZOT_DECLARE_SEQUENCE_CLASS(
      POAManagerSeq,
      ZOT::unbounded_object_reference_sequence<POAManager, POAManager_var>)
  static CORBA::TypeCode_ptr const _tc_POAManagerSeq;

  // An id already in use is what ManagerAlreadyExists reports.
  virtual POAManager_ptr
  create_POAManager(const char *id, const CORBA::PolicyList &policies) = 0;
  // The caller owns the returned sequence, whose elements hold their own references to the
  // managers.
  virtual POAManagerSeq *list() = 0;
  virtual POAManager_ptr find(const char *id) = 0;
};

extern CORBA::TypeCode_ptr const _tc_POAManagerFactory;

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_POAMANAGERFACTORY_H
