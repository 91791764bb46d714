/*
 * Stamps each used transport with a rising number, starting at 1.
 */
#include "zot/transport/LRU_Connection_Purging_Strategy.h"

#include "zot/transport/Transport.h"

void ZOT_LRU_Connection_Purging_Strategy::update_item(
    ZOT_Transport &transport) {
  transport.purging_order(++order_);
}
