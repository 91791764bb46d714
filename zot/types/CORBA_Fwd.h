#ifndef ZOT_CORBA_FWD_H
#define ZOT_CORBA_FWD_H

// Forward declarations of the broker's classes and the reference types of
// the CORBA module, for headers that only pass them around.

#include "zot/types/Basic_Types.h"

class ZOT_OutputCDR;
class ZOT_InputCDR;
class ZOT_ORB_Core;
class ZOT_Stub;
class ZOT_Abstract_ServantBase;

namespace CORBA {

class Object;
typedef Object *Object_ptr;
class TypeCode;
typedef TypeCode *TypeCode_ptr;
class Environment;
class Exception;
class SystemException;
class UserException;

} // namespace CORBA

#endif // ZOT_CORBA_FWD_H
