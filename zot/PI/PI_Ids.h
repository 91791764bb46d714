#ifndef ZOT_PI_PI_IDS_H
#define ZOT_PI_PI_IDS_H

// Repository ids of the portable-interceptor module, and the ids every
// local interface accepts last.

#include "zot/types/ORB_Constants.h"

#define ZOT_PI_ID(N) ZOT_OMG_PREFIX "PortableInterceptor/" N ":1.0"
#define ZOT_LOCAL_OBJECT_IDS                                                   \
  ZOT_CORBA_PREFIX "LocalObject:1.0", ZOT_CORBA_PREFIX "Object:1.0"

#endif // ZOT_PI_PI_IDS_H
