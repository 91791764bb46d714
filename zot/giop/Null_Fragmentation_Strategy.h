/*
 * The strategy that make() picks for a maximum message size under 24 octets.
 */
#ifndef ZOT_NULL_FRAGMENTATION_STRATEGY_H
#define ZOT_NULL_FRAGMENTATION_STRATEGY_H

// Never fragments: every message goes out whole.

#include <cstdint>

#include "zot/cdr/GIOP_Fragmentation_Strategy.h"

class ZOT_Null_Fragmentation_Strategy : public ZOT_GIOP_Fragmentation_Strategy {
public:
  int fragment(ZOT_OutputCDR &cdr, size_t pending_alignment,
               size_t pending_length) override;
  // The largest size_t, so no message length can exceed this limit.
  size_t unchecked_length() const override { return SIZE_MAX; }
};

#endif // ZOT_NULL_FRAGMENTATION_STRATEGY_H
