/*
 * The stub owns its copy of the repository id and deletes itself by its count; the ORB core is
 * only pointed to.
 */
#include "zot/Stub.h"

#include "zot/CORBA_String.h"

ZOT_Stub::ZOT_Stub(const char *repository_id, const ZOT_MProfile &profiles,
                   ZOT_ORB_Core *orb_core)
    : type_id_(CORBA::string_dup(repository_id)), orb_core_(orb_core),
      base_profiles_(profiles) {}

ZOT_Stub::~ZOT_Stub() {
  CORBA::string_free(type_id_);
}

CORBA::ULong ZOT_Stub::_incr_refcnt() {
  return ++refcount_;
}

CORBA::ULong ZOT_Stub::_decr_refcnt() {
  // Tests the decrement's own result: with a second read, two threads could both see zero.
  const CORBA::ULong left = --refcount_;
  if (left == 0)
    delete this;
  return left;
}
