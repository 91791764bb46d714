#ifndef ZOT_GIOP_LOCATE_REQUEST_HEADER_H
#define ZOT_GIOP_LOCATE_REQUEST_HEADER_H

// What a LocateRequest header says: its request id and its target, read
// from the given stream (not owned).

#include "zot/requests/Tagged_Profile.h"

class ZOT_InputCDR;

class ZOT_GIOP_Locate_Request_Header {
public:
  ZOT_GIOP_Locate_Request_Header(ZOT_InputCDR &msg, ZOT_ORB_Core *orb_core)
      : profile_(orb_core), incoming_(&msg) {}

  CORBA::ULong request_id() const { return request_id_; }
  void request_id(CORBA::ULong id) { request_id_ = id; }
  ZOT_Tagged_Profile &profile() { return profile_; }
  ZOT_InputCDR &incoming_stream() { return *incoming_; }

private:
  CORBA::ULong request_id_ = 0;
  ZOT_Tagged_Profile profile_;
  ZOT_InputCDR *incoming_;
};

#endif // ZOT_GIOP_LOCATE_REQUEST_HEADER_H
