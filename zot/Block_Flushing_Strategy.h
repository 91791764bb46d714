#ifndef ZOT_BLOCK_FLUSHING_STRATEGY_H
#define ZOT_BLOCK_FLUSHING_STRATEGY_H

// Flushing by blocking writes in the sending thread. Built so far: the
// kind; its operations arrive with the transport framework.

#include "zot/Flushing_Strategy.h"

class ZOT_Block_Flushing_Strategy : public ZOT_Flushing_Strategy {
public:
  ZOT_Block_Flushing_Strategy() = default;
};

#endif // ZOT_BLOCK_FLUSHING_STRATEGY_H
