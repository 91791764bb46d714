#ifndef QEL_CONNECTION_RECYCLING_STRATEGY_H
#define QEL_CONNECTION_RECYCLING_STRATEGY_H

#include "qel/Recyclable.h"

// Through this a service handler hands its connection back to the cache it
// came from. `recycling_act` is what the cache gave the handler to find its
// entry again.
class QEL_Connection_Recycling_Strategy {
public:
  virtual ~QEL_Connection_Recycling_Strategy();

  // Removes the connection from the cache.
  virtual int purge(const void *recycling_act) = 0;
  // Puts the connection back for reuse.
  virtual int cache(const void *recycling_act) = 0;
  virtual int recycle_state(const void *recycling_act,
                            QEL_Recyclable_State new_state) = 0;
  virtual QEL_Recyclable_State
  recycle_state(const void *recycling_act) const = 0;
  // Marks the entry closed; the _i form for a caller that holds the
  // cache's lock.
  virtual int mark_as_closed(const void *recycling_act) = 0;
  virtual int mark_as_closed_i(const void *recycling_act) = 0;
  // Tells the cache the handler is going away; the cache clears the
  // handler's copy of the act through `act_holder`.
  virtual int cleanup_hint(const void *recycling_act,
                           void **act_holder = nullptr) = 0;

protected:
  QEL_Connection_Recycling_Strategy() = default;
};

#endif
