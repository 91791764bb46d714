#ifndef ZOT_PORTABLE_SERVER_SERVANT_LOCATION_H
#define ZOT_PORTABLE_SERVER_SERVANT_LOCATION_H

// Where a POA found (or would find) the servant of an object id.

#include "zot/types/Basic_Types.h"

enum ZOT_Servant_Location : CORBA::ULong {
  ZOT_SERVANT_FOUND,
  ZOT_DEFAULT_SERVANT,
  ZOT_SERVANT_MANAGER,
  ZOT_SERVANT_NOT_FOUND
};

#endif // ZOT_PORTABLE_SERVER_SERVANT_LOCATION_H
