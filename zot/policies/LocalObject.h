#ifndef ZOT_LOCALOBJECT_H
#define ZOT_LOCALOBJECT_H

// The base of objects that exist only inside the process (the ORB's local
// interfaces, local policies, application-defined local interfaces):
// built with the object base's local constructor, never written to a
// stream.
//
// It answers locally what makes sense without a remote peer (existence,
// hash, equivalence) and refuses every other standard operation with
// CORBA::NO_IMPLEMENT, COMPLETED_NO. The policy operations and
// `_validate_connection` hide the object base's: called through this type
// they refuse with this type's minor codes; through a plain CORBA::Object
// the base's versions run (and refuse for lack of a stub).

#include "zot/policies/Object.h"
#include "zot/policies/Policy.h"

namespace CORBA {

class LocalObject : public virtual Object {
public:
  // False, without asking anyone.
  Boolean _non_existent() override;
  // The object's address modulo `maximum` (0 for a maximum of 0): the same
  // on every call.
  ULong _hash(ULong maximum) override;
  // True exactly for this same object.
  Boolean _is_equivalent(Object_ptr other_object) override;

  char *_repository_id() override;
  Object_ptr _get_interface() override;
  Object_ptr _get_component() override;
  void _create_request(Context_ptr ctx, const char *operation,
                       NVList_ptr arg_list, NamedValue_ptr result,
                       Request_ptr &request, ULong req_flags) override;
  void _create_request(Context_ptr ctx, const char *operation,
                       NVList_ptr arg_list, NamedValue_ptr result,
                       ExceptionList_ptr exclist, ContextList_ptr ctxtlist,
                       Request_ptr &request, ULong req_flags) override;
  Request_ptr _request(const char *operation) override;
  ORB_ptr _get_orb() override;
  ZOT::ObjectKey *_key() override;

  Policy_ptr _get_policy(PolicyType type);
  Policy_ptr _get_cached_policy(ZOT_Cached_Policy_Type type);
  Object_ptr _set_policy_overrides(const PolicyList &policies,
                                   SetOverrideType set_add);
  PolicyList *_get_policy_overrides(const PolicyTypeSeq &types);
  Boolean _validate_connection(PolicyList_out inconsistent_policies);

protected:
  LocalObject() = default;
  ~LocalObject() override;
};

typedef LocalObject *LocalObject_ptr;

} // namespace CORBA

#endif // ZOT_LOCALOBJECT_H
