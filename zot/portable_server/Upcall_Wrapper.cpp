/*
 * Carries one request through its servant: the arguments are read from the incoming stream, the
 * command runs, and the results are written to the outgoing one. When the ORB core hands out an
 * interceptor adapter, its calls surround the command. The request object holds the state shared
 * by the steps, namely whether it was forwarded and its reply status. Results must follow the
 * reply header in the stream, so init_reply comes before post_upcall.
 */
#include "zot/portable_server/Upcall_Wrapper.h"

#include <cerrno>

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/cdr/VT_Maps_Reset.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ServerRequestInterceptor_Adapter.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/requests/Argument.h"
#include "zot/requests/Operation_Details.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/Exception.h"

namespace ZOT {

namespace {

// Portable interceptor reply statuses.
constexpr CORBA::Short successful = 0;
constexpr CORBA::Short system_exception = 1;
constexpr CORBA::Short user_exception = 2;

} // namespace

void Upcall_Wrapper::upcall(ZOT_ServerRequest &request, Argument *const *args,
                            size_t nargs, Upcall_Command &command,
                            Portable_Server::Servant_Upcall *servant_upcall,
                            CORBA::TypeCode *const *exceptions,
                            CORBA::ULong nexceptions) {
  // Stands outside the try block, so an argument that cannot be read raises straight to the caller
  // and no interceptor is told.
  if (request.incoming() != nullptr)
    pre_upcall(*request.incoming(), args, nargs);

  // Interceptors of a collocated call see the caller's own arguments.
  const ZOT_Operation_Details *const details = request.operation_details();
  Argument *const *const pi_args = details != nullptr ? details->args() : args;
  const size_t pi_nargs = details != nullptr ? details->args_num() : nargs;

  ServerRequestInterceptor_Adapter *const interceptors =
      request.orb_core()->serverrequestinterceptor_adapter_for_call();
  try {
    if (interceptors != nullptr) {
      interceptors->receive_request(request, pi_args, pi_nargs, servant_upcall,
                                    exceptions, nexceptions);
      // receive_request may have forwarded the request, and then the command must not run.
      if (!request.is_forwarded())
        interceptors->run_command(request, &command);
      // After a forward the adapter has already run send_other.
      if (!request.is_forwarded()) {
        request.pi_reply_status(successful);
        interceptors->send_reply(request, pi_args, pi_nargs, servant_upcall,
                                 exceptions, nexceptions);
      }
    } else {
      if (!request.is_forwarded())
        command.execute();
      request.pi_reply_status(successful);
    }
  } catch (CORBA::Exception &ex) {
    // Comes before send_exception, so that the interceptors find the status and a kept copy of the
    // exception in the request.
    request.caught_exception(&ex);
    // Without interceptors this value stays, so every CORBA exception is thrown on, user
    // exceptions included.
    CORBA::Short status = system_exception;
    if (interceptors != nullptr) {
      interceptors->send_exception(request, pi_args, pi_nargs, servant_upcall,
                                   exceptions, nexceptions);
      // Read again because send_exception may have changed it.
      status = request.pi_reply_status();
    }
    if (status == system_exception || status == user_exception)
      throw;
    // An interceptor turned the exception into another outcome (a
    // forward): the reply goes out as that.
  }

  if (request.response_expected() && !request.sync_with_server())
    request.init_reply();
  // A forwarded reply has the new reference as its body, written by init_reply, so no results may
  // follow.
  if (!request.is_forwarded() && request.outgoing() != nullptr)
    post_upcall(request, args, nargs);
}

void Upcall_Wrapper::pre_upcall(ZOT_InputCDR &cdr, Argument *const *args,
                                size_t nargs) {
  // A stale errno would pick the wrong exception for a failure that sets
  // none.
  errno = 0;
  VT_Maps_Reset<ZOT_InputCDR> reset(cdr);
  for (size_t i = 1; i < nargs; ++i)
    if (!args[i]->demarshal(cdr))
      ZOT_InputCDR::throw_skel_exception(errno);
}

void Upcall_Wrapper::post_upcall(ZOT_ServerRequest &request,
                                 Argument *const *args, size_t nargs) {
  errno = 0;
  ZOT_OutputCDR &cdr = *request.outgoing();
  VT_Maps_Reset<ZOT_OutputCDR> reset(cdr);
  // An argument that keeps the default marshal returns true and writes nothing, so it holds its
  // place in the array without adding to the reply.
  for (size_t i = 0; i < nargs; ++i)
    if (!args[i]->marshal(cdr))
      ZOT_OutputCDR::throw_skel_exception(errno);
  cdr.set_more_fragments(false);
}

} // namespace ZOT
