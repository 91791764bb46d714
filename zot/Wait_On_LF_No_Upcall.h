#ifndef ZOT_WAIT_ON_LF_NO_UPCALL_H
#define ZOT_WAIT_ON_LF_NO_UPCALL_H

// Waits in the leader/follower group without serving requests meanwhile
// ("MT_NOUPCALL"). Built so far: the leader/follower wait; holding back
// the upcalls of accepted connections arrives with the per-thread flag.

#include "zot/Wait_On_Leader_Follower.h"

namespace ZOT {

class Wait_On_LF_No_Upcall : public ZOT_Wait_On_Leader_Follower {
public:
  explicit Wait_On_LF_No_Upcall(ZOT_Transport *transport)
      : ZOT_Wait_On_Leader_Follower(transport) {}
};

} // namespace ZOT

#endif // ZOT_WAIT_ON_LF_NO_UPCALL_H
