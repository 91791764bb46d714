#ifndef ZOT_REACTIVE_FLUSHING_STRATEGY_H
#define ZOT_REACTIVE_FLUSHING_STRATEGY_H

// Flushing from the reactor when the connection can take more. Built so
// far: the kind; its operations arrive with the transport framework.

#include "zot/Flushing_Strategy.h"

class ZOT_Reactive_Flushing_Strategy : public ZOT_Flushing_Strategy {
public:
  ZOT_Reactive_Flushing_Strategy() = default;
};

#endif // ZOT_REACTIVE_FLUSHING_STRATEGY_H
