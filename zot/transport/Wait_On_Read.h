#ifndef ZOT_WAIT_ON_READ_H
#define ZOT_WAIT_ON_READ_H

// Waits in blocking reads of the connection in the calling thread ("RW").
// The handler stays out of the reactor except while a oneway's connection
// needs watching, or for clean-up when the ORB asks for it.

#include "zot/transport/Wait_Strategy.h"

class ZOT_Transport;

class ZOT_Wait_On_Read : public ZOT_Wait_Strategy {
public:
  explicit ZOT_Wait_On_Read(ZOT_Transport *transport) : transport_(transport) {}

  ZOT_Transport *transport() const { return transport_; }

  // Reads until the event completes: 0 on success, 1 when the reads ended
  // without the event completing, -1 when it failed or a read did (the
  // connection is then closed).
  int wait(QEL_Time_Value *max_wait_time,
           ZOT_Synch_Reply_Dispatcher &rd) override;
  int register_handler() override { return 0; }
  bool non_blocking() const override { return false; }
  // A oneway on a plain client connection registers, so that the
  // reactor notices the peer closing.
  int sending_request(ZOT_ORB_Core *orb_core,
                      ZOT_Message_Semantics semantics) override;
  void finished_request() override;

private:
  // A client connection without bidirectional GIOP.
  bool plain_client() const;
  // After a reply, under the clean-up option: the reactor watches the
  // connection so that a peer closing it is noticed.
  void register_for_cleanup();

  ZOT_Transport *transport_;
};

#endif // ZOT_WAIT_ON_READ_H
