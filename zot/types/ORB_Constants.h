#ifndef ZOT_ORB_CONSTANTS_H
#define ZOT_ORB_CONSTANTS_H

// Minor codes of system exceptions. A broker minor code is the broker's
// vendor id in bits 12-31, a location code (where the failure arose) in
// bits 7-11 and a 7-bit code of the causing errno in bits 0-6; a standard
// minor code is the OMG vendor id or-ed with the standard's value.
// CORBA::SystemException::_zot_minor_code composes the broker's.

#include "zot/types/Basic_Types.h"

// The repository-id prefix of the OMG modules and of the CORBA module.
#define ZOT_OMG_PREFIX "IDL:omg.org/"
#define ZOT_CORBA_PREFIX ZOT_OMG_PREFIX "CORBA/"

namespace CORBA {
constexpr ULong OMGVMCID = 0x4F4D0000U;
} // namespace CORBA

namespace ZOT {

constexpr CORBA::ULong VMCID = 0x5A4F0000U;
// The vendor id bits of a minor code.
constexpr CORBA::ULong VMCID_MASK = 0xFFFFF000U;
constexpr CORBA::ULong LOCATION_MASK = 0xF80U;
constexpr CORBA::ULong ERRNO_MASK = 0x7FU;

// Location codes.
constexpr CORBA::ULong UNKNOWN_LOCATION_CODE = 0x000U;
constexpr CORBA::ULong LOCATION_FORWARD_LOCATION_CODE = 0x080U;
constexpr CORBA::ULong SEND_REQUEST_LOCATION_CODE = 0x100U;
constexpr CORBA::ULong POA_DISCARDING_LOCATION_CODE = 0x180U;
constexpr CORBA::ULong POA_HOLDING_LOCATION_CODE = 0x200U;
constexpr CORBA::ULong UNHANDLED_SERVER_EXCEPTION_LOCATION_CODE = 0x280U;
constexpr CORBA::ULong RECV_REPLY_LOCATION_CODE = 0x300U;
constexpr CORBA::ULong IOR_PARSE_LOCATION_CODE = 0x380U;
constexpr CORBA::ULong MPROFILE_CREATION_LOCATION_CODE = 0x400U;
constexpr CORBA::ULong TIMEOUT_CONNECT_LOCATION_CODE = 0x480U;
constexpr CORBA::ULong TIMEOUT_SEND_LOCATION_CODE = 0x500U;
constexpr CORBA::ULong TIMEOUT_RECV_LOCATION_CODE = 0x580U;
constexpr CORBA::ULong IMPLREPO_LOCATION_CODE = 0x600U;
constexpr CORBA::ULong ACCEPTOR_REGISTRY_OPEN_LOCATION_CODE = 0x680U;
constexpr CORBA::ULong ORB_CORE_INIT_LOCATION_CODE = 0x700U;
constexpr CORBA::ULong POLICY_NARROW_LOCATION_CODE = 0x780U;
constexpr CORBA::ULong GUARD_FAILURE_LOCATION_CODE = 0x800U;
constexpr CORBA::ULong POA_BEING_DESTROYED_LOCATION_CODE = 0x880U;
constexpr CORBA::ULong POA_INACTIVE_LOCATION_CODE = 0x900U;
constexpr CORBA::ULong CONNECTOR_REGISTRY_INIT_LOCATION_CODE = 0x980U;
constexpr CORBA::ULong AMH_REPLY_LOCATION_CODE = 0xA00U;
constexpr CORBA::ULong THREAD_POOL_CREATION_LOCATION_CODE = 0xA80U;

} // namespace ZOT

#endif // ZOT_ORB_CONSTANTS_H
