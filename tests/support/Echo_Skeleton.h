#ifndef ZOT_TEST_SUPPORT_ECHO_SKELETON_H
#define ZOT_TEST_SUPPORT_ECHO_SKELETON_H

// The server side of the Echo interface (tests/interop/idl/Echo.idl),
// written as an IDL compiler emits it: a servant base whose skeletons read
// the in arguments from the request, call the servant, then start the
// reply (`init_reply`) and write the results into the request's outgoing
// stream. The object adapter sends the reply afterwards; an exception from
// the servant or from reading passes to it, to be sent as an exception
// reply. Besides the four operations the skeleton answers "_is_a",
// "_non_existent" and "_repository_id".

#include <atomic>

#include "zot/Abstract_ServantBase.h"
#include "zot/Basic_Types.h"

namespace POA_Demo {

class Echo : public virtual ZOT_Abstract_ServantBase {
public:
  virtual char *echo_string(const char *s) = 0;
  virtual CORBA::Long add(CORBA::Long a, CORBA::Long b) = 0;
  virtual void ping() = 0;
  virtual void shutdown() = 0;

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  CORBA::Boolean _non_existent() override { return false; }
  CORBA::InterfaceDef_ptr _get_interface() override { return nullptr; }
  CORBA::Object_ptr _get_component() override { return nullptr; }
  char *_repository_id() override;
  void _add_ref() override;
  void _remove_ref() override;
  CORBA::ULong _refcount_value() const override;
  // Stubs are made by an object adapter, which this servant knows nothing
  // of: null.
  ZOT_Stub *_create_stub() override { return nullptr; }
  int _find(const char *opname, ZOT_Skeleton &skelfunc,
            size_t length = 0) override;
  // No direct collocated calls: -1.
  int _find(const char *opname, ZOT_Collocated_Skeleton &skelfunc,
            ZOT::Collocation_Strategy strategy, size_t length = 0) override;
  // CORBA::NO_IMPLEMENT.
  void _collocated_dispatch(CORBA::Object_ptr obj,
                            CORBA::Object_out forward_obj, bool &is_forwarded,
                            ZOT::Argument **args, int num_args, const char *op,
                            size_t op_len,
                            ZOT::Collocation_Strategy strategy) override;
  // Runs the request's operation; CORBA::BAD_OPERATION (minor 0,
  // COMPLETED_NO) when the interface has none of that name.
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override;
  const char *_interface_repository_id() const override;

protected:
  Echo() = default;
  ~Echo() override = default;

private:
  std::atomic<CORBA::ULong> refcount_{1};
};

} // namespace POA_Demo

#endif // ZOT_TEST_SUPPORT_ECHO_SKELETON_H
