#ifndef ZOT_TEST_SUPPORT_TABLE_SERVANT_H
#define ZOT_TEST_SUPPORT_TABLE_SERVANT_H

// A servant base for skeleton code that answers through a plain table of
// operation names (the Shapes skeleton) outside the object adapter
// library: a reference count, no stub of its own, no direct collocated
// calls, and requests run through the interface's table of skeletons by
// operation name and answered as the servant base's synchronous dispatch
// answers them. "_is_a" answers for the interface's own id and
// CORBA::Object's; "_non_existent" is false.

#include <atomic>
#include <cstddef>
#include <cstring>

#include "zot/policies/Abstract_ServantBase.h"
#include "zot/types/CORBA_String.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

namespace zot_test {

// `Interface` is the skeleton class deriving from this one; its skeletons
// get the servant as an `Interface` pointer.
template <class Interface>
class Table_Servant : public virtual ZOT_Abstract_ServantBase {
public:
  struct Operation {
    const char *name;
    ZOT_Skeleton skel;
  };

  CORBA::Boolean _is_a(const char *logical_type_id) override {
    return std::strcmp(logical_type_id, _interface_repository_id()) == 0 ||
           std::strcmp(logical_type_id, "IDL:omg.org/CORBA/Object:1.0") == 0;
  }
  CORBA::Boolean _non_existent() override { return false; }
  CORBA::InterfaceDef_ptr _get_interface() override { return nullptr; }
  CORBA::Object_ptr _get_component() override { return nullptr; }
  char *_repository_id() override {
    return CORBA::string_dup(_interface_repository_id());
  }
  void _add_ref() override {
    refcount_.fetch_add(1, std::memory_order_relaxed);
  }
  void _remove_ref() override {
    if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete this;
  }
  CORBA::ULong _refcount_value() const override {
    return refcount_.load(std::memory_order_acquire);
  }
  // Stubs are made by an object adapter, which this servant knows nothing
  // of: null.
  ZOT_Stub *_create_stub() override { return nullptr; }
  int _find(const char *opname, ZOT_Skeleton &skelfunc,
            size_t length = 0) override {
    if (length == 0)
      length = std::strlen(opname);
    for (size_t i = 0; i < count_; ++i)
      if (std::strlen(operations_[i].name) == length &&
          std::memcmp(operations_[i].name, opname, length) == 0) {
        skelfunc = operations_[i].skel;
        return 0;
      }
    return -1;
  }
  // No direct collocated calls: -1.
  int _find(const char *, ZOT_Collocated_Skeleton &, ZOT::Collocation_Strategy,
            size_t = 0) override {
    return -1;
  }
  // CORBA::NO_IMPLEMENT.
  void _collocated_dispatch(CORBA::Object_ptr, CORBA::Object_out, bool &,
                            ZOT::Argument **, int, const char *, size_t,
                            ZOT::Collocation_Strategy) override {
    throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO);
  }
  // Runs the request's operation and answers it as a servant base's
  // synchronous dispatch does: a SYNC_WITH_SERVER oneway first, a reply
  // when one is due, an exception as the exception reply (dropped when no
  // reply is due). CORBA::BAD_OPERATION (minor 0, COMPLETED_NO) when the
  // interface has no operation of that name.
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override {
    if (request.sync_with_server() && !request.collocated())
      request.send_no_exception_reply();
    ZOT_Skeleton skel = nullptr;
    if (request.operation() == nullptr ||
        _find(request.operation(), skel, request.operation_length()) == -1)
      throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
    const bool send_reply = !request.sync_with_server() &&
                            request.response_expected() &&
                            !request.deferred_reply();
    try {
      skel(request, servant_upcall, static_cast<Interface *>(this));
      if (send_reply)
        request.zot_send_reply();
    } catch (const CORBA::Exception &ex) {
      if (send_reply)
        request.zot_send_reply_exception(ex);
    }
  }

protected:
  // The interface's skeletons, a static table of its own.
  template <size_t N>
  explicit Table_Servant(const Operation (&operations)[N])
      : operations_(operations), count_(N) {}
  ~Table_Servant() override = default;

private:
  const Operation *const operations_;
  const size_t count_;
  std::atomic<CORBA::ULong> refcount_{1};
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_TABLE_SERVANT_H
