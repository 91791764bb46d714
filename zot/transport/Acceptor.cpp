/*
 * Supplies a default profile refresh that does nothing, and pauses a listener while file
 * descriptors are exhausted. handle_accept_error moves the handler from the accept mask to the
 * exception mask and starts a timer; handle_expiration moves it back.
 */
#include "zot/transport/Acceptor.h"

#include <cerrno>

#include "qel/Event_Handler.h"
#include "qel/Reactor.h"
#include "qel/Time_Value.h"
#include "zot/types/Debug.h"

int ZOT_Acceptor::refresh(ZOT_MProfile &) {
  return 0;
}

int ZOT_Acceptor::handle_accept_error(QEL_Event_Handler *base_acceptor) {
  // errno must still be that of the failed accept. Any other error returns 0 and leaves the
  // registration as it is.
  if (errno != EMFILE && errno != ENFILE)
    return 0;
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_Acceptor::handle_accept_error - "
               "Too many files open\n");
  QEL_Reactor *const reactor = base_acceptor->reactor();
  // A delay of 0 turns the retry off, so the shortage is then reported as -1.
  if (error_retry_delay_ == 0 || reactor == nullptr)
    return -1;
  // Kept by the reactor through the exception mask while the listener is
  // out of the accept set.
  reactor->register_handler(base_acceptor, QEL_Event_Handler::EXCEPT_MASK);
  reactor->remove_handler(base_acceptor, QEL_Event_Handler::ACCEPT_MASK |
                                             QEL_Event_Handler::DONT_CALL);
  reactor->schedule_timer(base_acceptor, nullptr,
                          QEL_Time_Value(error_retry_delay_));
  return 0;
}

int ZOT_Acceptor::handle_expiration(QEL_Event_Handler *base_acceptor) {
  QEL_Reactor *const reactor = base_acceptor->reactor();
  if (reactor == nullptr)
    return -1;
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_Acceptor::handle_expiration - "
               "Re-registering the acceptor\n");
  // The accept mask is added before the exception mask is dropped, so the handler stays registered
  // throughout.
  reactor->register_handler(base_acceptor, QEL_Event_Handler::ACCEPT_MASK);
  reactor->remove_handler(base_acceptor, QEL_Event_Handler::EXCEPT_MASK |
                                             QEL_Event_Handler::DONT_CALL);
  return 0;
}
