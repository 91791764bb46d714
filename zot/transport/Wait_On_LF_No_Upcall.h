#ifndef ZOT_WAIT_ON_LF_NO_UPCALL_H
#define ZOT_WAIT_ON_LF_NO_UPCALL_H

// Waits in the leader/follower group without serving requests meanwhile
// ("MT_NOUPCALL"): input on accepted connections that reaches the waiting
// thread is deferred to the leader/follower, which hands it back to the
// reactor for another thread; replies are still read.

#include "zot/transport/Wait_On_Leader_Follower.h"

namespace ZOT {

class Wait_On_LF_No_Upcall : public ZOT_Wait_On_Leader_Follower {
public:
  explicit Wait_On_LF_No_Upcall(ZOT_Transport *transport)
      : ZOT_Wait_On_Leader_Follower(transport) {}

  // The leader/follower wait with this thread's upcalls held back.
  int wait(QEL_Time_Value *max_wait_time,
           ZOT_Synch_Reply_Dispatcher &rd) override;
  // False only for an accepted connection without bidirectional GIOP on a
  // thread whose upcalls are held back.
  bool can_process_upcalls() const override;
  // Keeps `handler` on the leader/follower until the leader's pass ends.
  int defer_upcall(QEL_Event_Handler *handler) override;
};

} // namespace ZOT

#endif // ZOT_WAIT_ON_LF_NO_UPCALL_H
