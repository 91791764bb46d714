#ifndef ZOT_TRANSPORT_H
#define ZOT_TRANSPORT_H

// The protocol-independent half of one connection. A protocol transport
// derives from it and supplies the sending of a complete message
// (send_message of ZOT_Message_Sender, as which the GIOP layer below sees
// it).
//
// Built so far: what the GIOP layer relies on: the protocol tag, the ORB
// core, the connection's GIOP messaging object (made at construction) and
// `send_message`. The output and input paths, the strategies, the cache
// entry and the reactor registration arrive with the transport framework.

#include <cstddef>

#include "zot/Basic_Types.h"
#include "zot/Message_Sender.h"

class ZOT_ORB_Core;

class ZOT_Transport : public ZOT_Message_Sender {
public:
  // The messaging object is made here; when there is no memory for it,
  // messaging_object() is null and errno is ENOMEM.
  ZOT_Transport(CORBA::ULong tag, ZOT_ORB_Core *orb_core,
                size_t input_cdr_size);
  ~ZOT_Transport() override;

  ZOT_Transport(const ZOT_Transport &) = delete;
  ZOT_Transport &operator=(const ZOT_Transport &) = delete;

  CORBA::ULong tag() const { return tag_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }
  ZOT_GIOP_Message_Base *messaging_object() const override {
    return messaging_object_;
  }
  // How log lines name the transport: its address until the connection
  // gives it a handle.
  size_t id() const { return id_; }

private:
  const CORBA::ULong tag_;
  ZOT_ORB_Core *const orb_core_;
  size_t id_;
  ZOT_GIOP_Message_Base *messaging_object_ = nullptr;
};

#endif // ZOT_TRANSPORT_H
