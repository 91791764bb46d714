/*
 * Implements the standard object operations without a remote peer: existence is a constant, hash
 * and equivalence come from the object's address, and the others end in refuse, which throws. The
 * minor code separates dynamic invocation (dii_minor) from other unsupported operations
 * (unimplemented_minor); _key and _get_cached_policy pass 0.
 */
#include "zot/policies/LocalObject.h"

#include <cstdint>

#include "zot/types/Debug.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace CORBA {

namespace {

// Dynamic invocation on a local object.
constexpr ULong dii_minor = OMGVMCID | 4U;
// An operation a local object does not implement.
constexpr ULong unimplemented_minor = OMGVMCID | 8U;

// `what` completes "Cannot ... a LocalObject!", e.g. "call _request for".
[[noreturn]] void refuse(ULong minor, const char *what) {
  ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) - Cannot %C a LocalObject!\n", what);
  // Since refuse never returns, the callers with a result type need no return statement.
  throw NO_IMPLEMENT(minor, COMPLETED_NO);
}

} // namespace

LocalObject::~LocalObject() = default;

Boolean LocalObject::_non_existent() {
  return false;
}

ULong LocalObject::_hash(ULong maximum) {
  // A maximum of 0 would divide by zero.
  if (maximum == 0)
    return 0;
  // The result lies between 0 and maximum - 1: address 4100 with a maximum of 1000 gives 100. The
  // address is narrowed to ULong first, so on 64-bit platforms its upper half plays no part, and
  // different objects may share a hash.
  return static_cast<ULong>(reinterpret_cast<std::uintptr_t>(this)) % maximum;
}

Boolean LocalObject::_is_equivalent(Object_ptr other_object) {
  // Both sides are compared as Object pointers, so the interface through which the caller reached
  // the object does not matter; nil gives false.
  return other_object == this;
}

char *LocalObject::_repository_id() {
  refuse(unimplemented_minor, "get _repository_id from");
}

Object_ptr LocalObject::_get_interface() {
  refuse(unimplemented_minor, "call _get_interface for");
}

Object_ptr LocalObject::_get_component() {
  refuse(unimplemented_minor, "call _get_component for");
}

void LocalObject::_create_request(Context_ptr, const char *, NVList_ptr,
                                  NamedValue_ptr, Request_ptr &, ULong) {
  refuse(dii_minor, "call _create_request for");
}

void LocalObject::_create_request(Context_ptr, const char *, NVList_ptr,
                                  NamedValue_ptr, ExceptionList_ptr,
                                  ContextList_ptr, Request_ptr &, ULong) {
  refuse(dii_minor, "call _create_request for");
}

Request_ptr LocalObject::_request(const char *) {
  refuse(dii_minor, "call _request for");
}

ORB_ptr LocalObject::_get_orb() {
  refuse(unimplemented_minor, "call _get_orb for");
}

ZOT::ObjectKey *LocalObject::_key() {
  refuse(0, "get _key from");
}

Policy_ptr LocalObject::_get_policy(PolicyType) {
  refuse(unimplemented_minor, "call _get_policy for");
}

Policy_ptr LocalObject::_get_cached_policy(ZOT_Cached_Policy_Type) {
  refuse(0, "call _get_cached_policy for");
}

Object_ptr LocalObject::_set_policy_overrides(const PolicyList &,
                                              SetOverrideType) {
  refuse(unimplemented_minor, "call _set_policy_overrides for");
}

PolicyList *LocalObject::_get_policy_overrides(const PolicyTypeSeq &) {
  refuse(unimplemented_minor, "call _get_policy_overrides for");
}

Boolean LocalObject::_validate_connection(PolicyList_out) {
  refuse(unimplemented_minor, "call _validate_connection for");
}

} // namespace CORBA
