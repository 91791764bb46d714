#ifndef QEL_TEST_SUPPORT_MASK_CHANGES_H
#define QEL_TEST_SUPPORT_MASK_CHANGES_H

// The ways a handler registered for input can change its masks and end up
// wanting input again, through each mask operation of the reactor
// interface. All but the last pass through an empty mask: a suspended
// handle must stay suspended whichever way it went.

#include "qel/Event_Handler.h"
#include "qel/Reactor_Impl.h"

namespace qel_test {

struct Mask_Change {
  const char *name;
  // Leaves `handler` registered for READ_MASK alone; whether every step
  // succeeded.
  bool (*apply)(QEL_Reactor_Impl &reactor, QEL_Event_Handler *handler);
};

inline bool set_mask(QEL_Reactor_Impl &reactor, QEL_Event_Handler *handler,
                     unsigned long mask) {
  return reactor.mask_ops(handler, mask, QEL_Reactor_Impl::SET_MASK) != -1;
}

const Mask_Change mask_changes[] = {
    {"cancel, then schedule",
     [](QEL_Reactor_Impl &r, QEL_Event_Handler *h) {
       return r.cancel_wakeup(h, QEL_Event_Handler::READ_MASK) != -1 &&
              r.schedule_wakeup(h, QEL_Event_Handler::READ_MASK) != -1;
     }},
    {"clear every bit, then add",
     [](QEL_Reactor_Impl &r, QEL_Event_Handler *h) {
       return r.mask_ops(h, QEL_Event_Handler::ALL_EVENTS_MASK,
                         QEL_Reactor_Impl::CLR_MASK) != -1 &&
              r.mask_ops(h, QEL_Event_Handler::READ_MASK,
                         QEL_Reactor_Impl::ADD_MASK) != -1;
     }},
    {"set none, then set input",
     [](QEL_Reactor_Impl &r, QEL_Event_Handler *h) {
       return set_mask(r, h, QEL_Event_Handler::NULL_MASK) &&
              set_mask(r, h, QEL_Event_Handler::READ_MASK);
     }},
    {"cancel, then register again",
     [](QEL_Reactor_Impl &r, QEL_Event_Handler *h) {
       return r.cancel_wakeup(h, QEL_Event_Handler::READ_MASK) != -1 &&
              r.register_handler(h, QEL_Event_Handler::READ_MASK) == 0;
     }},
    {"set output, then set input",
     [](QEL_Reactor_Impl &r, QEL_Event_Handler *h) {
       return set_mask(r, h, QEL_Event_Handler::WRITE_MASK) &&
              set_mask(r, h, QEL_Event_Handler::READ_MASK);
     }},
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_MASK_CHANGES_H
