#ifndef ZOT_PORTABLE_SERVER_ADAPTER_LOCK_GUARD_H
#define ZOT_PORTABLE_SERVER_ADAPTER_LOCK_GUARD_H

// The object adapter's lock for one operation of a POA manager or of the
// manager factory: CORBA::OBJ_ADAPTER (minor 0) when it cannot be taken.

#include "qel/Guard_T.h"
#include "qel/Lock.h"
#include "zot/types/SystemException.h"

class ZOT_Adapter_Lock_Guard {
public:
  explicit ZOT_Adapter_Lock_Guard(QEL_Lock &lock) : guard_(lock) {
    if (!guard_.locked())
      throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
  }

private:
  QEL_Guard<QEL_Lock> guard_;
};

#endif // ZOT_PORTABLE_SERVER_ADAPTER_LOCK_GUARD_H
