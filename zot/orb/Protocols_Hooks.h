#ifndef ZOT_PROTOCOLS_HOOKS_H
#define ZOT_PROTOCOLS_HOOKS_H

// The service through which an optional component adjusts the connections
// of an ORB ("Protocols_Hooks" by default). The broker calls init_hooks,
// the two IIOP property hooks and dscp_codepoint; the other operations are
// for the components that implement this interface.

#include "qel/Service_Object.h"
#include "zot/types/Basic_Types.h"
#include "zot/orb/Protocol_Properties.h"

class ZOT_ORB_Core;

class ZOT_Protocols_Hooks : public QEL_Service_Object {
public:
  ~ZOT_Protocols_Hooks() override;

  virtual void init_hooks(ZOT_ORB_Core *orb_core) = 0;
  virtual void set_client_network_priority(CORBA::ULong protocol_tag,
                                           void *stub) = 0;
  virtual void set_server_network_priority(CORBA::ULong protocol_tag,
                                           void *policies) = 0;
  // May raise a CORBA::Exception, which refuses the connection.
  virtual void
  server_protocol_properties(ZOT_IIOP_Protocol_Properties &properties) = 0;
  virtual void
  client_protocol_properties(ZOT_IIOP_Protocol_Properties &properties) = 0;
  virtual void
  server_protocol_properties(ZOT_UIOP_Protocol_Properties &properties) = 0;
  virtual void
  client_protocol_properties(ZOT_UIOP_Protocol_Properties &properties) = 0;
  virtual void
  server_protocol_properties(ZOT_SHMIOP_Protocol_Properties &properties) = 0;
  virtual void
  client_protocol_properties(ZOT_SHMIOP_Protocol_Properties &properties) = 0;
  virtual void
  server_protocol_properties(ZOT_DIOP_Protocol_Properties &properties) = 0;
  virtual void
  client_protocol_properties(ZOT_DIOP_Protocol_Properties &properties) = 0;
  virtual void
  server_protocol_properties(ZOT_SCIOP_Protocol_Properties &properties) = 0;
  virtual void
  client_protocol_properties(ZOT_SCIOP_Protocol_Properties &properties) = 0;
  // The DSCP code point for network priority.
  virtual CORBA::Long dscp_codepoint() = 0;
  virtual void dscp_codepoint(CORBA::Long codepoint) = 0;
  virtual void np_service_context(void *stub, void *service_context,
                                  CORBA::Boolean restart) = 0;
  virtual void add_rep_np_service_context_hook(void *service_context,
                                               CORBA::Long &dscp) = 0;
  virtual int get_thread_CORBA_priority(CORBA::Short &priority) = 0;
  virtual int get_thread_native_priority(CORBA::Short &priority) = 0;
  virtual int get_thread_CORBA_and_native_priority(CORBA::Short &priority,
                                                   CORBA::Short &native) = 0;
  virtual int set_thread_CORBA_priority(CORBA::Short priority) = 0;
  virtual int set_thread_native_priority(CORBA::Short priority) = 0;
};

#endif // ZOT_PROTOCOLS_HOOKS_H
