#ifndef ZOT_EXCEPTION_DATA_H
#define ZOT_EXCEPTION_DATA_H

// One user exception an operation declares: its repository id, how to
// make one (null when out of memory), and its TypeCode (read only by the
// request interceptors).

#include "zot/types/CORBA_Fwd.h"

namespace ZOT {

typedef CORBA::UserException *(*Exception_Alloc)();

struct Exception_Data {
  const char *id;
  Exception_Alloc alloc;
  CORBA::TypeCode_ptr tc_ptr;
};

} // namespace ZOT

#endif // ZOT_EXCEPTION_DATA_H
