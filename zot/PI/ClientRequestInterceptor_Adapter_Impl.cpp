/*
 * Carries an invocation through the registered interceptors: send_request walks the list forwards
 * and raises the invocation's stack size, and the receive points walk back down from that size
 * through unwind. The stack size doubles as a list index, so the list must not change between the
 * two walks. A walk holds a passage through the gate, which keeps another thread's
 * destroy_interceptors waiting until it ends. In receive_exception and receive_other, a forward or
 * exception raised by an interceptor starts a new walk over what is left of the stack.
 */
#include "zot/PI/ClientRequestInterceptor_Adapter_Impl.h"

#include "zot/invocation/Invocation_Base.h"
#include "zot/PI/ClientRequestInfo.h"
#include "zot/PI/PICurrent.h"
#include "zot/PI/PI_Exceptions.h"

namespace ZOT {

void ClientRequestInterceptor_Adapter_Impl::destroy_interceptors() {
  // Only the first caller gets true from close, so a second call neither destroys again nor waits
  // for the first to finish.
  if (gate_.close())
    interceptor_list_.destroy_interceptors();
}

void ClientRequestInterceptor_Adapter_Impl::popTSC(ZOT_ORB_Core *orb_core) {
  ZOT_RequestInterceptor_Adapter_Impl::popTSC(orb_core);
}

void ClientRequestInterceptor_Adapter_Impl::pushTSC(ZOT_ORB_Core *orb_core) {
  ZOT_RequestInterceptor_Adapter_Impl::pushTSC(orb_core);
}

// Destroyed interceptors keep their list entries, so an adapter that ever had one does not become
// idle again.
bool ClientRequestInterceptor_Adapter_Impl::idle(ZOT_ORB_Core *orb_core) const {
  return interceptor_list_.size() == 0 &&
         PICurrent::with_slots(orb_core) == nullptr;
}

void ClientRequestInterceptor_Adapter_Impl::send_request(
    Invocation_Base &invocation) {
  // With no interceptor nobody could see a request info: none is made.
  if (interceptor_list_.size() == 0)
    return;
  const Interception_Gate::Passage passage(gate_);
  if (!passage.open())
    return;
  const bool remote = invocation.is_remote_request();
  ZOT_ClientRequestInfo info(invocation);
  try {
    for (size_t i = 0; i < interceptor_list_.size(); ++i) {
      // Skipped interceptors are counted too, which keeps stack positions equal to list indexes.
      // If the second of three raises a ForwardRequest, the size is 1 and only the first can get
      // receive_other.
      if (interceptor_list_.details(i).runs_for(remote))
        interceptor_list_.interceptor(i)->send_request(&info);
      // Only an interceptor whose send_request completed hears the outcome.
      invocation.stack_size(invocation.stack_size() + 1);
    }
  } catch (const PortableInterceptor::ForwardRequest &forward) {
    // The passage taken above is still held, so no other thread destroys the interceptors during
    // the nested unwind; if the gate was closed meanwhile, that unwind clears the stack and calls
    // nobody.
    process_forward_request(invocation, forward);
  }
}

void ClientRequestInterceptor_Adapter_Impl::unwind(Invocation_Base &invocation,
                                                   Point point) {
  // Nobody's send_request completed: nobody hears the outcome.
  if (invocation.stack_size() == 0)
    return;
  const Interception_Gate::Passage passage(gate_);
  if (!passage.open()) {
    invocation.stack_size(0); // the interceptors are gone
    return;
  }
  const bool remote = invocation.is_remote_request();
  ZOT_ClientRequestInfo info(invocation);
  for (CORBA::ULong n = invocation.stack_size(); n != 0; --n) {
    // Off the stack before the call: one that raises is not called again.
    const CORBA::ULong top = invocation.stack_size() - 1;
    invocation.stack_size(top);
    if (interceptor_list_.details(top).runs_for(remote))
      (interceptor_list_.interceptor(top)->*point)(&info);
  }
}

void ClientRequestInterceptor_Adapter_Impl::unwind_handling(
    Invocation_Base &invocation, Point point) {
  try {
    unwind(invocation, point);
  } catch (const PortableInterceptor::ForwardRequest &forward) {
    process_forward_request(invocation, forward);
  } catch (CORBA::Exception &ex) {
    // The rest see this exception as the outcome; the last one raised
    // travels out through here.
    invocation.exception(&ex);
    // The interceptor that raised is already off the stack, so each nested round has fewer left
    // and the recursion ends.
    receive_exception(invocation);
    const PortableInterceptor::ReplyStatus status = pi_reply_status(invocation);
    if (status == PortableInterceptor::SYSTEM_EXCEPTION ||
        status == PortableInterceptor::USER_EXCEPTION)
      throw;
  }
}

void ClientRequestInterceptor_Adapter_Impl::receive_reply(
    Invocation_Base &invocation) {
  unwind(invocation,
         &PortableInterceptor::ClientRequestInterceptor::receive_reply);
}

void ClientRequestInterceptor_Adapter_Impl::receive_exception(
    Invocation_Base &invocation) {
  unwind_handling(
      invocation,
      &PortableInterceptor::ClientRequestInterceptor::receive_exception);
}

void ClientRequestInterceptor_Adapter_Impl::receive_other(
    Invocation_Base &invocation) {
  unwind_handling(
      invocation,
      &PortableInterceptor::ClientRequestInterceptor::receive_other);
}

void ClientRequestInterceptor_Adapter_Impl::process_forward_request(
    Invocation_Base &invocation,
    const PortableInterceptor::ForwardRequest &forward_request) {
  // The exception keeps its own reference, hence the duplicate. Both values are set before
  // receive_other, because the interceptors read the outcome from the invocation.
  invocation.forwarded_reference(
      CORBA::Object::_duplicate(forward_request.forward.in()));
  invocation.reply_status(GIOP::LOCATION_FORWARD);
  receive_other(invocation);
}

// Neither overload passes the gate or takes a lock, so registration must be over before
// invocations start.
void ClientRequestInterceptor_Adapter_Impl::add_interceptor(
    PortableInterceptor::ClientRequestInterceptor *i) {
  interceptor_list_.add_interceptor(i);
}

void ClientRequestInterceptor_Adapter_Impl::add_interceptor(
    PortableInterceptor::ClientRequestInterceptor *i,
    const CORBA::PolicyList &policies) {
  interceptor_list_.add_interceptor(i, policies);
}

PortableInterceptor::ReplyStatus
ClientRequestInterceptor_Adapter_Impl::pi_reply_status(
    const Invocation_Base &invocation) {
  switch (invocation.invoke_status()) {
  case ZOT_INVOKE_SUCCESS:
    return PortableInterceptor::SUCCESSFUL;
  case ZOT_INVOKE_RESTART:
    // A restart with either forward status, permanent or not, counts as a location forward; with
    // another reply status it is reported as a retry.
    return invocation.reply_status() == GIOP::LOCATION_FORWARD ||
                   invocation.reply_status() == GIOP::LOCATION_FORWARD_PERM
               ? PortableInterceptor::LOCATION_FORWARD
               : PortableInterceptor::TRANSPORT_RETRY;
  case ZOT_INVOKE_USER_EXCEPTION:
    return PortableInterceptor::USER_EXCEPTION;
  case ZOT_INVOKE_SYSTEM_EXCEPTION:
    return PortableInterceptor::SYSTEM_EXCEPTION;
  default:
    return PortableInterceptor::UNKNOWN;
  }
}

} // namespace ZOT
