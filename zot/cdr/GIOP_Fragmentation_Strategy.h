#ifndef ZOT_GIOP_FRAGMENTATION_STRATEGY_H
#define ZOT_GIOP_FRAGMENTATION_STRATEGY_H

// Decides, before each value is inserted into a broker output stream,
// whether the message written so far must go out as a GIOP fragment first.
// One strategy serves every output stream of a connection; the
// connection's messaging object owns it.

#include <cstddef>

#include "zot/types/Basic_Types.h"

class ZOT_OutputCDR;
class ZOT_Message_Sender;

class ZOT_GIOP_Fragmentation_Strategy {
public:
  virtual ~ZOT_GIOP_Fragmentation_Strategy() = default;

  // 0: the caller may write the pending value of `pending_length` octets
  // aligned to `pending_alignment` (a fragment may have been sent and a new
  // one started in `cdr`); -1: it must not, and marshalling fails.
  virtual int fragment(ZOT_OutputCDR &cdr, size_t pending_alignment,
                       size_t pending_length) = 0;

  // A message length up to which `fragment` surely returns 0 and does
  // nothing: a stream need not ask about a value that, with its padding,
  // ends there. 0 (the default): every value is asked about. Fixed for the
  // strategy's lifetime.
  virtual size_t unchecked_length() const { return 0; }

  // The strategy a connection with the given maximum message size gets:
  // none for a null connection, one that never fragments below 24 octets
  // (0 means no maximum), otherwise one that fragments on demand, sending
  // through `connection`. Null with ENOMEM when memory runs out. The caller
  // owns the result.
  static ZOT_GIOP_Fragmentation_Strategy *make(ZOT_Message_Sender *connection,
                                               CORBA::ULong max_message_size);
};

#endif // ZOT_GIOP_FRAGMENTATION_STRATEGY_H
