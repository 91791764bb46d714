#ifndef ZOT_PI_PI_TYPES_H
#define ZOT_PI_PI_TYPES_H

// The plain types of the portable-interceptor module: reply statuses, slot
// ids and processing modes.

#include "zot/types/Basic_Types.h"

namespace CORBA {
class TypeCode;
typedef TypeCode *TypeCode_ptr;
} // namespace CORBA

namespace PortableInterceptor {

typedef CORBA::Short ReplyStatus;
constexpr ReplyStatus SUCCESSFUL = 0;
constexpr ReplyStatus SYSTEM_EXCEPTION = 1;
constexpr ReplyStatus USER_EXCEPTION = 2;
constexpr ReplyStatus LOCATION_FORWARD = 3;
constexpr ReplyStatus TRANSPORT_RETRY = 4;
constexpr ReplyStatus UNKNOWN = 5;

typedef CORBA::ULong SlotId;

typedef CORBA::Short ProcessingMode;
constexpr ProcessingMode LOCAL_AND_REMOTE = 0;
constexpr ProcessingMode REMOTE_ONLY = 1;
constexpr ProcessingMode LOCAL_ONLY = 2;
extern CORBA::TypeCode_ptr const _tc_ProcessingMode;

constexpr CORBA::ULong PROCESSING_MODE_POLICY_TYPE = 100U;

} // namespace PortableInterceptor

#endif // ZOT_PI_PI_TYPES_H
