/*
 * Advances a caller-held id counter to the next parity its end of the connection may use.
 */
#include "zot/transport/Transport_Mux_Strategy.h"

#include "zot/transport/Transport.h"

CORBA::ULong
ZOT_Transport_Mux_Strategy::next_request_id(CORBA::ULong &generator,
                                            int bidir_flag) {
  ++generator;
  // From 4, flag 1 steps past 5 to 6, while flags 0 and -1 stop at 5.
  if ((bidir_flag == 1 && (generator & 1U) != 0) ||
      (bidir_flag == 0 && (generator & 1U) == 0))
    ++generator;
  return generator;
}

int ZOT_Transport_Mux_Strategy::bidirectional_flag() const {
  return transport_ != nullptr ? transport_->bidirectional_flag() : -1;
}
