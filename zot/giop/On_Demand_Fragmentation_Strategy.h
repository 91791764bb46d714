#ifndef ZOT_ON_DEMAND_FRAGMENTATION_STRATEGY_H
#define ZOT_ON_DEMAND_FRAGMENTATION_STRATEGY_H

// Sends a message as GIOP 1.2 fragments while it is being marshalled:
// when the next value would take the message past the maximum size, what
// is written so far goes out through the connection as one fragment (with
// the more-fragments bit), and a Fragment header starts the next one in
// the same stream.
//
// A cut is made only where the receiver, joining the fragment bodies,
// reads the padding added at the cut as its own alignment skip: where the
// next value's aligned position is a multiple of 8. The maximum is taken
// down to a multiple of 8, so that a fragment padded to 8 still fits it.
// GIOP 1.0 and 1.1 have no fragments: a message that would need a cut
// fails there, any other goes out whole.

#include "zot/cdr/GIOP_Fragmentation_Strategy.h"

class ZOT_On_Demand_Fragmentation_Strategy
    : public ZOT_GIOP_Fragmentation_Strategy {
public:
  // `max_message_size` counts the 12-octet GIOP header.
  ZOT_On_Demand_Fragmentation_Strategy(ZOT_Message_Sender *connection,
                                       CORBA::ULong max_message_size);

  int fragment(ZOT_OutputCDR &cdr, size_t pending_alignment,
               size_t pending_length) override;
  // The maximum taken down to a multiple of 8 (no limit without a
  // connection).
  size_t unchecked_length() const override;

  CORBA::ULong max_message_size() const { return max_message_size_; }

private:
  ZOT_Message_Sender *const connection_;
  const CORBA::ULong max_message_size_;
};

#endif // ZOT_ON_DEMAND_FRAGMENTATION_STRATEGY_H
