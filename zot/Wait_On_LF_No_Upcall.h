#ifndef ZOT_WAIT_ON_LF_NO_UPCALL_H
#define ZOT_WAIT_ON_LF_NO_UPCALL_H

// Waits in the leader/follower group without serving requests meanwhile
// ("MT_NOUPCALL"). Built so far: the kind and its transport; the waiting
// arrives with the transport framework.

#include "zot/Wait_Strategy.h"

class ZOT_Transport;

namespace ZOT {

class Wait_On_LF_No_Upcall : public ZOT_Wait_Strategy {
public:
  explicit Wait_On_LF_No_Upcall(ZOT_Transport *transport)
      : transport_(transport) {}

  ZOT_Transport *transport() const { return transport_; }

private:
  ZOT_Transport *transport_;
};

} // namespace ZOT

#endif // ZOT_WAIT_ON_LF_NO_UPCALL_H
