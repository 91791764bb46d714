#ifndef ZOT_TEST_SUPPORT_WIDE_SKELETON_H
#define ZOT_TEST_SUPPORT_WIDE_SKELETON_H

// The server side of the Wide interface (tests/interop/idl/Wide.idl),
// written as an IDL compiler emits it, in the shape of the Echo skeleton
// (support/Echo_Skeleton.h): the skeletons read the in arguments, call
// the servant, then start the reply and write the result; exceptions pass
// to the object adapter. Besides the three operations the skeleton answers
// "_is_a" and "_non_existent".

#include <atomic>

#include "support/Wide_Stub.h"
#include "zot/Abstract_ServantBase.h"

namespace POA_Demo {

class Wide : public virtual ZOT_Abstract_ServantBase {
public:
  virtual CORBA::WChar *echo_wstring(const CORBA::WChar *s) = 0;
  virtual Demo::WChars *echo_wchars(const Demo::WChars &s) = 0;
  virtual void shutdown() = 0;

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  CORBA::Boolean _non_existent() override { return false; }
  CORBA::InterfaceDef_ptr _get_interface() override { return nullptr; }
  CORBA::Object_ptr _get_component() override { return nullptr; }
  char *_repository_id() override;
  void _add_ref() override;
  void _remove_ref() override;
  CORBA::ULong _refcount_value() const override;
  ZOT_Stub *_create_stub() override { return nullptr; }
  int _find(const char *opname, ZOT_Skeleton &skelfunc,
            size_t length = 0) override;
  // No direct collocated calls: -1.
  int _find(const char *opname, ZOT_Collocated_Skeleton &skelfunc,
            ZOT::Collocation_Strategy strategy, size_t length = 0) override;
  // CORBA::NO_IMPLEMENT.
  void _collocated_dispatch(ZOT::Argument **args, int num_args,
                            const char *op) override;
  // CORBA::BAD_OPERATION (minor 0, COMPLETED_NO) for an operation the
  // interface does not have.
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override;
  const char *_interface_repository_id() const override;

protected:
  Wide() = default;
  ~Wide() override = default;

private:
  std::atomic<CORBA::ULong> refcount_{1};
};

} // namespace POA_Demo

#endif // ZOT_TEST_SUPPORT_WIDE_SKELETON_H
