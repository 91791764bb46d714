#ifndef ZOT_INVOCATION_RETRY_PARAMS_H
#define ZOT_INVOCATION_RETRY_PARAMS_H

// How often an invocation may be repeated after certain system exceptions
// or a connection closed while the reply was awaited, and how long it waits
// before the first repeat.

#include "qel/Array_Map.h"
#include "qel/Time_Value.h"
#include "zot/types/Basic_Types.h"

namespace ZOT {

// The exception kinds, as map keys.
enum Forward_Exception_Kind : CORBA::Long {
  FOE_OBJECT_NOT_EXIST = 0x1,
  FOE_COMM_FAILURE = 0x2,
  FOE_TRANSIENT = 0x4,
  FOE_INV_OBJREF = 0x8
};

struct Invocation_Retry_Params {
  typedef QEL_Array_Map<CORBA::Long, CORBA::Long> exception_limit_map_type;

  // The four kinds with limit 0, no repeat after a closed connection, a
  // delay of 100 ms.
  Invocation_Retry_Params() : init_retry_delay(0, 100000) {
    forward_on_exception_limit[FOE_OBJECT_NOT_EXIST] = 0;
    forward_on_exception_limit[FOE_COMM_FAILURE] = 0;
    forward_on_exception_limit[FOE_TRANSIENT] = 0;
    forward_on_exception_limit[FOE_INV_OBJREF] = 0;
  }

  exception_limit_map_type forward_on_exception_limit;
  CORBA::Long forward_on_reply_closed_limit = 0;
  QEL_Time_Value init_retry_delay;
};

} // namespace ZOT

#endif // ZOT_INVOCATION_RETRY_PARAMS_H
