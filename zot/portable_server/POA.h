/*
 * Declares an abstract, local interface, so applications depend on these signatures and not on the
 * adapter's implementation. Policies made by the create functions are gathered in a list and
 * handed to create_POA, which yields a child in the tree. Servants are then activated under object
 * ids, and the remaining calls translate between servant, id and reference.
 */
#ifndef ZOT_PORTABLE_SERVER_POA_H
#define ZOT_PORTABLE_SERVER_POA_H

// The object adapter as the application sees it: a tree of POAs, each
// with its policies, manager, servants and object ids.

#include "zot/policies/Policy.h"
#include "zot/sequences/Sequence_Definition.h"
#include "zot/sequences/Unbounded_Object_Reference_Sequence_T.h"
#include "zot/portable_server/AdapterActivator.h"
#include "zot/portable_server/Local_User_Exception_T.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/POAManagerFactory.h"
#include "zot/portable_server/Policy_Interfaces.h"
#include "zot/portable_server/ServantManager.h"

namespace PortableServer {

// Never travels: no CDR operators.
ZOT_DECLARE_SEQUENCE_CLASS(
    POAList, ZOT::unbounded_object_reference_sequence<POA, POA_var>)
extern CORBA::TypeCode_ptr const _tc_POAList;

// Following the CORBA C++ mapping, returned references, strings and sequences belong to the
// caller, who releases them or keeps them in a _var.
class POA : public virtual CORBA::Object {
  ZOT_PS_LOCAL_INTERFACE(POA)
  ZOT_PS_LOCAL_EXCEPTION(AdapterAlreadyExists)
  ZOT_PS_LOCAL_EXCEPTION(AdapterNonExistent)
  ZOT_PS_LOCAL_EXCEPTION(NoServant)
  ZOT_PS_LOCAL_EXCEPTION(ObjectAlreadyActive)
  ZOT_PS_LOCAL_EXCEPTION(ObjectNotActive)
  ZOT_PS_LOCAL_EXCEPTION(ServantAlreadyActive)
  ZOT_PS_LOCAL_EXCEPTION(ServantNotActive)
  ZOT_PS_LOCAL_EXCEPTION(WrongAdapter)
  ZOT_PS_LOCAL_EXCEPTION(WrongPolicy)

  // A refused policy list; the index, when set, is the offending entry's.
  class InvalidPolicy : public ZOT_Local_User_Exception_T<InvalidPolicy> {
  public:
    InvalidPolicy();
    explicit InvalidPolicy(CORBA::UShort index);
    InvalidPolicy(const InvalidPolicy &) = default;
    InvalidPolicy &operator=(const InvalidPolicy &) = default;
    ~InvalidPolicy() override;
    CORBA::TypeCode_ptr _zot_type() const override;

    // Zero is also the default, so an unset index reads the same as one naming the first policy.
    CORBA::UShort index = 0;
  };
  static CORBA::TypeCode_ptr const _tc_InvalidPolicy;

  virtual POA_ptr create_POA(const char *adapter_name,
                             POAManager_ptr a_POAManager,
                             const CORBA::PolicyList &policies) = 0;
  // With activate_it true, a missing child may be created by this POA's adapter activator before
  // the search gives up; the adapter's own walk over key names relies on this.
  virtual POA_ptr find_POA(const char *adapter_name,
                           CORBA::Boolean activate_it) = 0;
  // The first flag asks for servants to be etherealized through the servant manager, the second
  // for the call to wait until requests have finished.
  virtual void destroy(CORBA::Boolean etherealize_objects,
                       CORBA::Boolean wait_for_completion) = 0;

  // Each of these seven functions only makes a policy object; it has no effect on a POA until
  // passed to create_POA.
  virtual ThreadPolicy_ptr create_thread_policy(ThreadPolicyValue value) = 0;
  virtual LifespanPolicy_ptr
  create_lifespan_policy(LifespanPolicyValue value) = 0;
  virtual IdUniquenessPolicy_ptr
  create_id_uniqueness_policy(IdUniquenessPolicyValue value) = 0;
  virtual IdAssignmentPolicy_ptr
  create_id_assignment_policy(IdAssignmentPolicyValue value) = 0;
  virtual ImplicitActivationPolicy_ptr
  create_implicit_activation_policy(ImplicitActivationPolicyValue value) = 0;
  virtual ServantRetentionPolicy_ptr
  create_servant_retention_policy(ServantRetentionPolicyValue value) = 0;
  virtual RequestProcessingPolicy_ptr
  create_request_processing_policy(RequestProcessingPolicyValue value) = 0;

  virtual char *the_name() = 0;
  virtual POA_ptr the_parent() = 0;
  virtual POAList *the_children() = 0;
  virtual POAManager_ptr the_POAManager() = 0;
  virtual POAManagerFactory_ptr the_POAManagerFactory() = 0;
  virtual AdapterActivator_ptr the_activator() = 0;
  // The attribute maps to two overloads: the one without arguments reads it, this one sets it.
  virtual void the_activator(AdapterActivator_ptr the_activator) = 0;

  virtual ServantManager_ptr get_servant_manager() = 0;
  virtual void set_servant_manager(ServantManager_ptr imgr) = 0;
  // The default servant, used for requests by POAs whose policies call for one.
  virtual Servant get_servant() = 0;
  virtual void set_servant(Servant p_servant) = 0;

  // The POA chooses the id and returns it; activate_object_with_id takes the caller's id instead.
  virtual ObjectId *activate_object(Servant p_servant) = 0;
  virtual void activate_object_with_id(const ObjectId &id,
                                       Servant p_servant) = 0;
  virtual void deactivate_object(const ObjectId &oid) = 0;
  // Makes a reference without needing a servant; intf is the repository id the reference will
  // carry.
  virtual CORBA::Object_ptr create_reference(const char *intf) = 0;
  virtual CORBA::Object_ptr create_reference_with_id(const ObjectId &oid,
                                                     const char *intf) = 0;
  virtual ObjectId *servant_to_id(Servant p_servant) = 0;
  virtual CORBA::Object_ptr servant_to_reference(Servant p_servant) = 0;
  // A reference made by another POA is refused with WrongAdapter.
  virtual Servant reference_to_servant(CORBA::Object_ptr reference) = 0;
  virtual ObjectId *reference_to_id(CORBA::Object_ptr reference) = 0;
  virtual Servant id_to_servant(const ObjectId &oid) = 0;
  virtual CORBA::Object_ptr id_to_reference(const ObjectId &oid) = 0;
  virtual CORBA::OctetSeq *id() = 0;
};

extern CORBA::TypeCode_ptr const _tc_POA;

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_POA_H
