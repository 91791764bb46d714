#ifndef ZOT_GIOP_LOCATE_STATUS_MSG_H
#define ZOT_GIOP_LOCATE_STATUS_MSG_H

// The answer a LocateReply carries: the locate status and, for a forward,
// the reference to go to (held, one reference).

#include "zot/standard/GIOP.h"
#include "zot/policies/Object.h"

class ZOT_GIOP_Locate_Status_Msg {
public:
  ZOT_GIOP_Locate_Status_Msg() = default;
  ~ZOT_GIOP_Locate_Status_Msg() { CORBA::release(forward_location_); }

  ZOT_GIOP_Locate_Status_Msg(const ZOT_GIOP_Locate_Status_Msg &) = delete;
  ZOT_GIOP_Locate_Status_Msg &
  operator=(const ZOT_GIOP_Locate_Status_Msg &) = delete;

  CORBA::Object_ptr forward_location() const { return forward_location_; }
  // Takes over the reference given (nil: none).
  void forward_location(CORBA::Object_ptr forward) {
    CORBA::release(forward_location_);
    forward_location_ = forward;
  }

  GIOP::LocateStatusType status_ = GIOP::UNKNOWN_OBJECT;

private:
  CORBA::Object_ptr forward_location_ = nullptr;
};

#endif // ZOT_GIOP_LOCATE_STATUS_MSG_H
