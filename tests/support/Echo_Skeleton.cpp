// The Echo interface's skeleton code, as an IDL compiler emits it.

#include "support/Echo_Skeleton.h"

#include "support/Echo_Stub.h"
#include "zot/types/CORBA_String.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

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

const Echo::Operation operations[] = {
    {"echo_string", echo_string_skel},
    {"add", add_skel},
    {"ping", ping_skel},
    {"shutdown", shutdown_skel},
    {"_is_a", is_a_skel},
    {"_non_existent", non_existent_skel},
    {"_repository_id", repository_id_skel},
};

} // namespace

Echo::Echo() : Table_Servant(operations) {}

const char *Echo::_interface_repository_id() const {
  return Demo::Echo::repository_id;
}

} // namespace POA_Demo
