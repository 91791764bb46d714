/*
 * Logs the interception points of server requests as strings in `points` and lets a test steer
 * what two of them do. Its state is static because the adapter is created by the factory, out of
 * the test's reach: the test sets the static fields, makes its calls and reads `points`. record()
 * locks only its own append, so set the fields, call reset() and read `points` while no request is
 * running.
 */
#ifndef ZOT_TEST_SUPPORT_RECORDING_SERVER_INTERCEPTORS_H
#define ZOT_TEST_SUPPORT_RECORDING_SERVER_INTERCEPTORS_H

// A server request interceptor adapter standing where the interceptor
// library's would (none exists): it records the interception points a
// skeleton call passes with the argument count each saw (calls of several
// threads in turn), runs commands it is handed, and can forward in
// receive_request or turn an exception into another reply status in
// send_exception. Its factory goes into an ORB's own configuration:
//
//   orb->orb_core()->configuration()->process_directive(
//       zot_test::Recording_Server_Interceptors::descriptor());

#include <mutex>
#include <string>
#include <vector>

#include "qel/Static_Svc_Descriptor.h"
#include "support/Test_Service.h"
#include "zot/orb/ServerRequestInterceptor_Adapter.h"
#include "zot/orb/ServerRequestInterceptor_Adapter_Factory.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/requests/ServerRequest.h"

namespace zot_test {

class Recording_Server_Interceptors
    : public ZOT::ServerRequestInterceptor_Adapter {
public:
  // What the next calls do; reset() restores the defaults.
  static inline std::vector<std::string> points;
  // Must stay valid until it is cleared or replaced; each forward duplicates it, so the test's own
  // reference is not used up.
  static inline CORBA::Object_ptr forward_in_receive = nullptr; // not owned
  static inline CORBA::Short status_after_exception = -1;       // -1: leave it
  static inline CORBA::Object_ptr forward_in_exception = nullptr; // not owned

  // The fields outlive a single ORB and test, so what one test leaves here would steer the next
  // one's calls.
  static void reset() {
    points.clear();
    forward_in_receive = nullptr;
    status_after_exception = -1;
    forward_in_exception = nullptr;
  }

  static QEL_Static_Svc_Descriptor descriptor() {
    return service_descriptor<Factory>(
        "ServerRequestInterceptor_Adapter_Factory");
  }

  void receive_request_service_contexts(ZOT_ServerRequest &,
                                        ZOT::Argument *const[], size_t n,
                                        ZOT::Portable_Server::Servant_Upcall *,
                                        CORBA::TypeCode *const *,
                                        CORBA::ULong) override {
    record("receive_request_service_contexts", n);
  }
  void receive_request(ZOT_ServerRequest &request, ZOT::Argument *const[],
                       size_t n, ZOT::Portable_Server::Servant_Upcall *,
                       CORBA::TypeCode *const *, CORBA::ULong) override {
    // Recorded before forwarding, so the point is in the log whatever forward_location() does.
    record("receive_request", n);
    if (forward_in_receive != nullptr)
      request.forward_location(CORBA::Object::_duplicate(forward_in_receive));
  }
  void send_reply(ZOT_ServerRequest &request, ZOT::Argument *const[], size_t n,
                  ZOT::Portable_Server::Servant_Upcall *,
                  CORBA::TypeCode *const *, CORBA::ULong) override {
    // With reply status 0 and two arguments the entry reads "send_reply 0 (2)".
    record("send_reply " + std::to_string(request.pi_reply_status()), n);
  }
  void send_exception(ZOT_ServerRequest &request, ZOT::Argument *const[],
                      size_t n, ZOT::Portable_Server::Servant_Upcall *,
                      CORBA::TypeCode *const *, CORBA::ULong) override {
    // Shows the status the exception arrived with, since it is recorded before the override below.
    record("send_exception " + std::to_string(request.pi_reply_status()), n);
    // The two settings are independent; when both are given, the status is replaced first and the
    // forward follows.
    if (status_after_exception != -1)
      request.pi_reply_status(status_after_exception);
    if (forward_in_exception != nullptr)
      request.forward_location(CORBA::Object::_duplicate(forward_in_exception));
  }
  void send_other(ZOT_ServerRequest &, ZOT::Argument *const[], size_t n,
                  ZOT::Portable_Server::Servant_Upcall *,
                  CORBA::TypeCode *const *, CORBA::ULong) override {
    record("send_other", n);
  }
  void
  add_interceptor(PortableInterceptor::ServerRequestInterceptor *) override {}
  void add_interceptor(PortableInterceptor::ServerRequestInterceptor *,
                       const CORBA::PolicyList &) override {}
  // There is no PICurrent to hand out, so deallocation has nothing to free.
  ZOT::PICurrent_Impl *allocate_pi_current() override { return nullptr; }
  void deallocate_pi_current(ZOT::PICurrent_Impl *) override {}
  // The pointer must have been a ZOT::Upcall_Command * when it became void *, as the cast back
  // cannot adjust it. Recording first puts the entry ahead of anything the command records and
  // keeps it if the command throws.
  void run_command(ZOT_ServerRequest &, void *command) override {
    record("run_command");
    static_cast<ZOT::Upcall_Command *>(command)->execute();
  }
  void destroy_interceptors() override {}
  void popTSC(ZOT_ORB_Core *) override {}
  void pushTSC(ZOT_ORB_Core *) override {}

private:
  // Adds the count and hands over to the overload below, the only place that appends: "send_other"
  // with 3 gives "send_other (3)".
  static void record(const std::string &point, size_t nargs) {
    record(point + " (" + std::to_string(nargs) + ")");
  }
  static void record(const std::string &point) {
    // One lock for all adapters, because `points` is shared by all of them too.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    points.push_back(point);
  }

  // Hands a new adapter to the caller on each create() and keeps no pointer to it.
  class Factory : public ZOT_ServerRequestInterceptor_Adapter_Factory {
  public:
    ZOT::ServerRequestInterceptor_Adapter *create() override {
      return new Recording_Server_Interceptors;
    }
  };
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_RECORDING_SERVER_INTERCEPTORS_H
