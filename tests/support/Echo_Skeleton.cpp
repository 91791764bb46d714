// The Echo interface's skeleton code, as an IDL compiler emits it.

#include "support/Echo_Skeleton.h"

#include <cstring>

#include "support/Echo_Stub.h"
#include "zot/CORBA_String.h"
#include "zot/InputCDR.h"
#include "zot/OutputCDR.h"
#include "zot/ServerRequest.h"
#include "zot/SystemException.h"

namespace POA_Demo {
namespace {

Echo &servant_of(void *servant) {
  return *static_cast<Echo *>(servant);
}

// The in arguments are read before the upcall: a short body is the
// client's fault and nothing has run yet.
void check_read(bool good) {
  if (!good)
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
}

// The upcall has run: a result that cannot be written leaves the outcome
// to the client to guess.
template <typename T> void reply_with(ZOT_ServerRequest &request, T value) {
  request.init_reply();
  if (!(*request.outgoing() << value))
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_YES);
}

void reply_empty(ZOT_ServerRequest &request) {
  if (request.response_expected())
    request.init_reply();
}

void echo_string_skel(ZOT_ServerRequest &request, void *, void *servant) {
  CORBA::String_var s;
  check_read(*request.incoming() >> s.out());
  CORBA::String_var result = servant_of(servant).echo_string(s.in());
  reply_with<const char *>(request, result.in());
}

void add_skel(ZOT_ServerRequest &request, void *, void *servant) {
  CORBA::Long a = 0;
  CORBA::Long b = 0;
  check_read(*request.incoming() >> a && *request.incoming() >> b);
  reply_with(request, servant_of(servant).add(a, b));
}

void ping_skel(ZOT_ServerRequest &request, void *, void *servant) {
  servant_of(servant).ping();
  reply_empty(request);
}

void shutdown_skel(ZOT_ServerRequest &request, void *, void *servant) {
  servant_of(servant).shutdown();
  reply_empty(request);
}

void is_a_skel(ZOT_ServerRequest &request, void *, void *servant) {
  CORBA::String_var id;
  check_read(*request.incoming() >> id.out());
  reply_with(request, servant_of(servant)._is_a(id.in()));
}

void non_existent_skel(ZOT_ServerRequest &request, void *, void *servant) {
  reply_with(request, servant_of(servant)._non_existent());
}

void repository_id_skel(ZOT_ServerRequest &request, void *, void *servant) {
  CORBA::String_var id = servant_of(servant)._repository_id();
  reply_with<const char *>(request, id.in());
}

struct Operation {
  const char *name;
  ZOT_Skeleton skel;
};

const Operation operations[] = {
    {"echo_string", echo_string_skel},
    {"add", add_skel},
    {"ping", ping_skel},
    {"shutdown", shutdown_skel},
    {"_is_a", is_a_skel},
    {"_non_existent", non_existent_skel},
    {"_repository_id", repository_id_skel},
};

} // namespace

CORBA::Boolean Echo::_is_a(const char *logical_type_id) {
  return std::strcmp(logical_type_id, Demo::Echo::repository_id) == 0 ||
         std::strcmp(logical_type_id, "IDL:omg.org/CORBA/Object:1.0") == 0;
}

char *Echo::_repository_id() {
  return CORBA::string_dup(Demo::Echo::repository_id);
}

void Echo::_add_ref() {
  refcount_.fetch_add(1, std::memory_order_relaxed);
}

void Echo::_remove_ref() {
  if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

CORBA::ULong Echo::_refcount_value() const {
  return refcount_.load(std::memory_order_acquire);
}

int Echo::_find(const char *opname, ZOT_Skeleton &skelfunc, size_t length) {
  if (length == 0)
    length = std::strlen(opname);
  for (const Operation &op : operations)
    if (std::strlen(op.name) == length &&
        std::memcmp(op.name, opname, length) == 0) {
      skelfunc = op.skel;
      return 0;
    }
  return -1;
}

int Echo::_find(const char *, ZOT_Collocated_Skeleton &,
                ZOT::Collocation_Strategy, size_t) {
  return -1;
}

void Echo::_collocated_dispatch(CORBA::Object_ptr, CORBA::Object_out, bool &,
                                ZOT::Argument **, int, const char *, size_t,
                                ZOT::Collocation_Strategy) {
  throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO);
}

void Echo::_dispatch(ZOT_ServerRequest &request, void *servant_upcall) {
  ZOT_Skeleton skel = nullptr;
  if (request.operation() == nullptr ||
      _find(request.operation(), skel, request.operation_length()) == -1)
    throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
  skel(request, servant_upcall, this);
}

const char *Echo::_interface_repository_id() const {
  return Demo::Echo::repository_id;
}

} // namespace POA_Demo
