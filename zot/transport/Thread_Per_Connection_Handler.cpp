/*
 * Runs one connection on a thread of its own by forwarding open() and svc() to the connection
 * handler, until close() deletes the task. The task must therefore come from the heap and not be
 * touched after close().
 */
#include "zot/transport/Thread_Per_Connection_Handler.h"

#include <fcntl.h>

#include "qel/Event_Handler.h"
#include "qel/QEL.h"
#include "zot/transport/Connection_Handler.h"
#include "zot/transport/ORB_Core_Slots.h"
#include "zot/transport/Transport.h"

ZOT_Thread_Per_Connection_Handler::ZOT_Thread_Per_Connection_Handler(
    ZOT_Connection_Handler *ch, ZOT_ORB_Core *orb_core)
    : QEL_Task_Base(orb_core != nullptr ? ZOT::thread_manager_of(*orb_core)
                                        : nullptr),
      ch_(ch) {
  ch_->transport()->add_reference();
}

ZOT_Thread_Per_Connection_Handler::~ZOT_Thread_Per_Connection_Handler() {
  // Closed while the reference is still held, since dropping it may destroy the transport.
  ch_->close_connection();
  ch_->transport()->remove_reference();
}

int ZOT_Thread_Per_Connection_Handler::open(void *arg) {
  return ch_->open_handler(arg);
}

int ZOT_Thread_Per_Connection_Handler::close(unsigned long) {
  delete this;
  return 0;
}

int ZOT_Thread_Per_Connection_Handler::svc() {
  (void)QEL::clr_flags(ch_->transport()->event_handler_i()->get_handle(),
                       O_NONBLOCK);
  return ch_->svc_i();
}
