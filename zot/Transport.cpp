/*
 * Makes the connection's messaging object with the transport and deletes it with it.
 */
#include "zot/Transport.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "zot/GIOP_Message_Base.h"

ZOT_Transport::ZOT_Transport(CORBA::ULong tag, ZOT_ORB_Core *orb_core,
                             size_t input_cdr_size)
    : tag_(tag), orb_core_(orb_core),
      id_(static_cast<size_t>(reinterpret_cast<uintptr_t>(this))) {
  // The derived transport is not yet constructed when `this` is passed, so the messaging
  // constructor must not rely on its overrides.
  messaging_object_ =
      new (std::nothrow) ZOT_GIOP_Message_Base(orb_core, this, input_cdr_size);
  if (messaging_object_ == nullptr)
    errno = ENOMEM;
}

ZOT_Transport::~ZOT_Transport() {
  delete messaging_object_;
}
