// The Shapes interface's skeleton code, as an IDL compiler emits it.

#include "support/Shapes_Skeleton.h"

#include <cerrno>

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/portable_server/Basic_SArguments.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace POA_Demo {
namespace {

// The pointer must have been a Shapes * when it became void *: this cast adjusts nothing, so one
// made from a base class could point to the wrong place.
Shapes &servant_of(void *servant) {
  return *static_cast<Shapes *>(servant);
}

// An in argument that cannot be read: nothing has run yet.
void check_read(bool good) {
  // errno carries the failed read's cause, so nothing that may change it belongs between the
  // extraction and this check.
  if (!good)
    ZOT_InputCDR::throw_skel_exception(errno);
}

// The upcall has run: a result that cannot be written is reported with
// the stream's failure code.
template <typename T>
void reply_with(ZOT_ServerRequest &request, const T &value) {
  // The caller evaluates `value` before entering here, so a servant that throws does so before any
  // reply is started.
  request.init_reply();
  if (!(*request.outgoing() << value))
    ZOT_OutputCDR::throw_skel_exception(errno);
}

// As above for a value the reply takes over (a returned string or
// sequence): long octets leave from the servant's memory, uncopied.
template <typename T_var>
void reply_given(ZOT_ServerRequest &request, T_var &value) {
  request.init_reply();
  if (!ZOT::write_returned(*request.outgoing(), value))
    ZOT_OutputCDR::throw_skel_exception(errno);
}

// The _var owns the sequence the servant returns and frees it even when writing the reply throws.
void echo_points_skel(ZOT_ServerRequest &request, void *, void *servant) {
  Demo::Points p;
  check_read(*request.incoming() >> p);
  Demo::Points_var result = servant_of(servant).echo_points(p);
  reply_with(request, result.in());
}

void last_of_skel(ZOT_ServerRequest &request, void *, void *servant) {
  Demo::Points p;
  CORBA::LongLong v = 0;
  // Reads in the order the stub lists its arguments, p then v; && stops at the first failure, so v
  // is not read from a misplaced stream.
  check_read(*request.incoming() >> p && *request.incoming() >> v);
  reply_with(request, servant_of(servant).last_of(p, v));
}

void echo_longlong_skel(ZOT_ServerRequest &request, void *, void *servant) {
  CORBA::LongLong v = 0;
  check_read(*request.incoming() >> v);
  reply_with(request, servant_of(servant).echo_longlong(v));
}

void reject_skel(ZOT_ServerRequest &request, void *, void *servant) {
  CORBA::Long code = 0;
  CORBA::String_var reason;
  Demo::Point where;
  ZOT_InputCDR &in = *request.incoming();
  // out() puts the string under the String_var's ownership, so it is freed if reading `where` then
  // fails.
  check_read(in >> code && in >> reason.out() && in >> where);
  servant_of(servant).reject(code, reason.in(), where);
  // With no result to write, starting the reply is all there is to do, and only when the client
  // waits for one.
  if (request.response_expected())
    request.init_reply();
}

void shutdown_skel(ZOT_ServerRequest &request, void *, void *servant) {
  servant_of(servant).shutdown();
  if (request.response_expected())
    request.init_reply();
}

void echo_octets_skel(ZOT_ServerRequest &request, void *, void *servant) {
  Demo::Octets data;
  check_read(*request.incoming() >> data);
  Demo::Octets_var result = servant_of(servant).echo_octets(data);
  // Passes the _var itself, not in(), because the reply may take the sequence over from it.
  reply_given(request, result);
}

void echo_any_skel(ZOT_ServerRequest &request, void *, void *servant) {
  CORBA::Any a;
  check_read(*request.incoming() >> a);
  CORBA::Any_var result = servant_of(servant).echo_any(a);
  reply_with(request, result.in());
}

void is_a_skel(ZOT_ServerRequest &request, void *, void *servant) {
  CORBA::String_var id;
  check_read(*request.incoming() >> id.out());
  reply_with(request, servant_of(servant)._is_a(id.in()));
}

void non_existent_skel(ZOT_ServerRequest &request, void *, void *servant) {
  reply_with(request, servant_of(servant)._non_existent());
}

// The first seven names equal the operation strings the stub passes to its Invocation_Adapter;
// change one side and the other must follow.
const Shapes::Operation operations[] = {
    {"echo_points", echo_points_skel},     {"last_of", last_of_skel},
    {"echo_longlong", echo_longlong_skel}, {"reject", reject_skel},
    {"shutdown", shutdown_skel},           {"echo_octets", echo_octets_skel},
    {"echo_any", echo_any_skel},           {"_is_a", is_a_skel},
    {"_non_existent", non_existent_skel},
};

} // namespace

// The table has static storage, so it outlives the servants that are built on it.
Shapes::Shapes() : Table_Servant(operations) {}

// Uses the stub's constant, so client and servant report the same id.
const char *Shapes::_interface_repository_id() const {
  return Demo::Shapes::repository_id;
}

} // namespace POA_Demo
