#ifndef ZOT_GIOP_FRAGMENTATION_STRATEGY_H
#define ZOT_GIOP_FRAGMENTATION_STRATEGY_H

// Decides, before each value is inserted into a broker output stream,
// whether the message written so far must go out as a GIOP fragment first.
// One strategy serves every output stream of a connection.

#include <cstddef>

class ZOT_OutputCDR;

class ZOT_GIOP_Fragmentation_Strategy {
public:
  virtual ~ZOT_GIOP_Fragmentation_Strategy() = default;

  // 0: the caller may write the pending value of `pending_length` octets
  // aligned to `pending_alignment` (a fragment may have been sent and a new
  // one started in `cdr`); -1: it must not, and marshalling fails.
  virtual int fragment(ZOT_OutputCDR &cdr, size_t pending_alignment,
                       size_t pending_length) = 0;
};

#endif // ZOT_GIOP_FRAGMENTATION_STRATEGY_H
