#ifndef ZOT_PORTABLE_SERVER_POLICY_SKELETON_H
#define ZOT_PORTABLE_SERVER_POLICY_SKELETON_H

// The skeleton of the IDL interface CORBA::Policy, in the shape every
// skeleton class of the broker has:
// - the class POA_<module>::<interface>, virtually a ZOT_ServantBase, with
//   one pure virtual function per operation and attribute accessor;
// - _is_a for its own, its bases' and CORBA::Object's ids,
//   _interface_repository_id, _dispatch through
//   synchronous_upcall_dispatch, and _this;
// - one static skeleton per operation (an attribute getter's is
//   _get_<attribute>_skel), each running an upcall command through
//   ZOT::Upcall_Wrapper; a command works on the array
//   ZOT::Portable_Server::Caller_Arguments chooses (the caller's holders
//   for a collocated call through the POA);
// - a direct proxy class with one static function per operation, called
//   with the caller's holders for a direct collocated call;
// - one static perfect-hash operation table for the operation and built-in
//   names.

#include "zot/policies/Policy.h"
#include "zot/portable_server/Servant_Base.h"

namespace POA_CORBA {

class Policy : public virtual ZOT_ServantBase {
public:
  ~Policy() override;

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override;

  // A new reference to this servant (inside one of its upcalls, the
  // request's own object); null with ENOMEM when it cannot be allocated.
  CORBA::Policy_ptr _this();

  virtual CORBA::PolicyType policy_type() = 0;
  // A new policy, the caller's.
  virtual CORBA::Policy_ptr copy() = 0;
  virtual void destroy() = 0;

  // A servant of another class: CORBA::INTERNAL.
  static void _get_policy_type_skel(ZOT_ServerRequest &request,
                                    void *servant_upcall, void *servant);
  static void copy_skel(ZOT_ServerRequest &request, void *servant_upcall,
                        void *servant);
  static void destroy_skel(ZOT_ServerRequest &request, void *servant_upcall,
                           void *servant);

protected:
  Policy();
  Policy(const Policy &rhs);
};

// The direct collocated calls: the caller's return holder (element 0 of
// `args`) receives the result. A servant of another class:
// CORBA::INTERNAL.
class _ZOT_Policy_Direct_Proxy_Impl {
public:
  static void _get_policy_type(ZOT_Abstract_ServantBase *servant,
                               ZOT::Argument **args, int num_args);
  static void copy(ZOT_Abstract_ServantBase *servant, ZOT::Argument **args,
                   int num_args);
  static void destroy(ZOT_Abstract_ServantBase *servant, ZOT::Argument **args,
                      int num_args);
};

} // namespace POA_CORBA

#endif // ZOT_PORTABLE_SERVER_POLICY_SKELETON_H
