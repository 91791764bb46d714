#ifndef ZOT_SERVERREQUESTINTERCEPTOR_ADAPTER_H
#define ZOT_SERVERREQUESTINTERCEPTOR_ADAPTER_H

// How the server side runs the server request interceptors. No library of
// this ORB implements it: the core holds none unless an interceptor
// library installs its factory, and every use is then skipped.

#include "zot/policies/Policy.h"
#include "zot/orb/RequestInterceptor_Adapter.h"

class ZOT_ServerRequest;

namespace CORBA {
class TypeCode;
}

namespace PortableInterceptor {
class ServerRequestInterceptor;
}

namespace ZOT {

class Argument;
class PICurrent_Impl;

namespace Portable_Server {
class Servant_Upcall;
}

class ServerRequestInterceptor_Adapter : public RequestInterceptor_Adapter {
public:
  // The interception points of one upcall: the request, its arguments,
  // the servant upcall and the exceptions the operation may raise.
  virtual void receive_request_service_contexts(
      ZOT_ServerRequest &request, Argument *const args[], size_t nargs,
      Portable_Server::Servant_Upcall *servant_upcall,
      CORBA::TypeCode *const *exceptions, CORBA::ULong nexceptions) = 0;
  virtual void receive_request(ZOT_ServerRequest &request,
                               Argument *const args[], size_t nargs,
                               Portable_Server::Servant_Upcall *servant_upcall,
                               CORBA::TypeCode *const *exceptions,
                               CORBA::ULong nexceptions) = 0;
  virtual void send_reply(ZOT_ServerRequest &request, Argument *const args[],
                          size_t nargs,
                          Portable_Server::Servant_Upcall *servant_upcall,
                          CORBA::TypeCode *const *exceptions,
                          CORBA::ULong nexceptions) = 0;
  virtual void send_exception(ZOT_ServerRequest &request,
                              Argument *const args[], size_t nargs,
                              Portable_Server::Servant_Upcall *servant_upcall,
                              CORBA::TypeCode *const *exceptions,
                              CORBA::ULong nexceptions) = 0;
  virtual void send_other(ZOT_ServerRequest &request, Argument *const args[],
                          size_t nargs,
                          Portable_Server::Servant_Upcall *servant_upcall,
                          CORBA::TypeCode *const *exceptions,
                          CORBA::ULong nexceptions) = 0;
  virtual void
  add_interceptor(PortableInterceptor::ServerRequestInterceptor *i) = 0;
  virtual void add_interceptor(PortableInterceptor::ServerRequestInterceptor *i,
                               const CORBA::PolicyList &policies) = 0;
  // A new request-scope current, and taking one back.
  virtual PICurrent_Impl *allocate_pi_current() = 0;
  virtual void deallocate_pi_current(PICurrent_Impl *current) = 0;
  // Runs a command within the request's interception scope.
  virtual void run_command(ZOT_ServerRequest &request, void *command) = 0;
};

} // namespace ZOT

#endif // ZOT_SERVERREQUESTINTERCEPTOR_ADAPTER_H
