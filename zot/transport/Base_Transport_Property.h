#ifndef ZOT_BASE_TRANSPORT_PROPERTY_H
#define ZOT_BASE_TRANSPORT_PROPERTY_H

// The descriptor every user of the transport cache builds: it is the
// endpoint, compared and hashed as the endpoint is.

#include "zot/transport/Transport_Descriptor_Interface.h"

class ZOT_Base_Transport_Property : public ZOT_Transport_Descriptor_Interface {
public:
  explicit ZOT_Base_Transport_Property(ZOT_Endpoint *endpoint,
                                       bool take_ownership = false)
      : ZOT_Transport_Descriptor_Interface(endpoint, take_ownership) {}
  ~ZOT_Base_Transport_Property() override = default;

  // Owns a copy of the endpoint; not bidirectional. Null when either
  // cannot be made (ENOMEM).
  ZOT_Transport_Descriptor_Interface *duplicate() override;
  // False for null and for any other kind of descriptor.
  bool is_equivalent(const ZOT_Transport_Descriptor_Interface *other) override;
  CORBA::ULong hash() const override;
};

#endif // ZOT_BASE_TRANSPORT_PROPERTY_H
