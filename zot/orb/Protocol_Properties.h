#ifndef ZOT_PROTOCOL_PROPERTIES_H
#define ZOT_PROTOCOL_PROPERTIES_H

// The socket settings of a connection, per protocol, as the ORB
// parameters give them and the protocol hooks may adjust them. Only the
// IIOP record is used by the broker itself.

#include "qel/String_Base.h"
#include "zot/types/Basic_Types.h"

struct ZOT_IIOP_Protocol_Properties {
  CORBA::Long send_buffer_size = 0;
  CORBA::Long recv_buffer_size = 0;
  CORBA::Long keep_alive = 0;
  CORBA::Long dont_route = 0;
  CORBA::Long no_delay = 0;
  bool enable_network_priority = false;
  // Negative: leave IP_TTL alone.
  CORBA::Long hop_limit = -1;
};

struct ZOT_SCIOP_Protocol_Properties : ZOT_IIOP_Protocol_Properties {};

struct ZOT_UIOP_Protocol_Properties {
  CORBA::Long send_buffer_size = 0;
  CORBA::Long recv_buffer_size = 0;
};

struct ZOT_DIOP_Protocol_Properties {
  CORBA::Long send_buffer_size = 0;
  CORBA::Long recv_buffer_size = 0;
  bool enable_network_priority = false;
  CORBA::Long hop_limit = -1;
  bool enable_multicast_loop = true;
};

struct ZOT_SHMIOP_Protocol_Properties {
  CORBA::Long send_buffer_size = 0;
  CORBA::Long recv_buffer_size = 0;
  CORBA::Long keep_alive = 0;
  CORBA::Long dont_route = 0;
  CORBA::Long no_delay = 0;
  CORBA::Long preallocate_buffer_size = 0;
  QEL_String_Base<char> mmap_filename;
  QEL_String_Base<char> mmap_lockname;
};

#endif // ZOT_PROTOCOL_PROPERTIES_H
