#ifndef ZOT_SERVANT_BASE_H
#define ZOT_SERVANT_BASE_H

// The base of every servant and generated skeleton class: the servant's
// reference count, the operation table of its most derived skeleton, the
// CORBA::Object operations every servant answers with their skeletons,
// and the dispatch of one request to a skeleton. The object adapter's
// maps hold servants by this type.

#include <atomic>
#include <cstdint>

#include "zot/policies/Abstract_ServantBase.h"
#include "zot/portable_server/PortableServer_Fwd.h"

class ZOT_Operation_Table;
class ZOT_IFR_Client_Adapter;

class ZOT_ServantBase : public virtual ZOT_Abstract_ServantBase {
public:
  ~ZOT_ServantBase() override = default;

  // True only for CORBA::Object's repository id; skeletons add theirs.
  CORBA::Boolean _is_a(const char *logical_type_id) override;
  CORBA::Boolean _non_existent() override;
  // INTF_REPOS without an interface repository client library.
  CORBA::InterfaceDef_ptr _get_interface() override;
  CORBA::Object_ptr _get_component() override;
  char *_repository_id() override;

  void _add_ref() override;
  // Deletes the servant with its last reference.
  void _remove_ref() override;
  CORBA::ULong _refcount_value() const override;

  // A stub for a reference to this servant: the running request's object
  // inside its upcall, else through the default POA, which may activate
  // it implicitly.
  ZOT_Stub *_create_stub() override;

  int _find(const char *opname, ZOT_Skeleton &skelfunc,
            size_t length = 0) override;
  int _find(const char *opname, ZOT_Collocated_Skeleton &skelfunc,
            ZOT::Collocation_Strategy strategy, size_t length = 0) override;
  // A direct collocated call: the operation's direct skeleton on the
  // caller's holders (BAD_OPERATION when it has none); a ForwardRequest
  // from the servant sets the forward.
  void _collocated_dispatch(CORBA::Object_ptr obj,
                            CORBA::Object_out forward_obj, bool &is_forwarded,
                            ZOT::Argument **args, int num_args, const char *op,
                            size_t op_len,
                            ZOT::Collocation_Strategy strategy) override;

  // The Root POA of the default ORB.
  virtual PortableServer::POA_ptr _default_POA();

  // Built-in skeletons; `servant` is the ZOT_ServantBase the request is
  // for.
  static void _is_a_skel(ZOT_ServerRequest &request, void *servant_upcall,
                         void *servant);
  static void _non_existent_skel(ZOT_ServerRequest &request,
                                 void *servant_upcall, void *servant);
  static void _component_skel(ZOT_ServerRequest &request, void *servant_upcall,
                              void *servant);
  static void _repository_id_skel(ZOT_ServerRequest &request,
                                  void *servant_upcall, void *servant);
  // The same for requests that may come collocated through the object
  // adapter: they then work on the caller's holders.
  static void _is_a_thru_poa_skel(ZOT_ServerRequest &request,
                                  void *servant_upcall, void *servant);
  static void _non_existent_thru_poa_skel(ZOT_ServerRequest &request,
                                          void *servant_upcall, void *servant);
  static void _component_thru_poa_skel(ZOT_ServerRequest &request,
                                       void *servant_upcall, void *servant);
  static void _repository_id_thru_poa_skel(ZOT_ServerRequest &request,
                                           void *servant_upcall, void *servant);
  static void _interface_skel(ZOT_ServerRequest &request, void *servant_upcall,
                              void *servant);

  // The interface repository client library's adapter, or null.
  static ZOT_IFR_Client_Adapter *ifr_client_adapter();

protected:
  ZOT_ServantBase() = default;
  // A copy is a new servant: its own count, the same skeleton table.
  ZOT_ServantBase(const ZOT_ServantBase &rhs) : optable_(rhs.optable_) {}
  ZOT_ServantBase &operator=(const ZOT_ServantBase &rhs) {
    optable_ = rhs.optable_;
    return *this;
  }

  // Finds the operation's skeleton and runs it with `derived`, sending
  // the reply unless none is due (BAD_OPERATION for an unknown name).
  void synchronous_upcall_dispatch(ZOT_ServerRequest &request,
                                   void *servant_upcall,
                                   ZOT_ServantBase *derived);
  // The same for servants that reply later themselves: only exceptions
  // are answered here.
  void asynchronous_upcall_dispatch(ZOT_ServerRequest &request,
                                    void *servant_upcall,
                                    ZOT_ServantBase *derived);

  std::atomic<uint32_t> ref_count_{1};
  ZOT_Operation_Table *optable_ = nullptr;

private:
  ZOT_Skeleton find_skeleton(ZOT_ServerRequest &request);
  // The stub of the request this servant is running, or null when it runs
  // none in this thread.
  ZOT_Stub *running_request_stub();
  ZOT_Stub *default_POA_stub();
};

#endif // ZOT_SERVANT_BASE_H
