/*
 * Makes an endpoint usable as a cache key by passing comparison, hashing and copying on to it.
 */
#include "zot/transport/Base_Transport_Property.h"

#include <cerrno>
#include <new>
#include <typeinfo>

#include "zot/transport/Endpoint.h"

ZOT_Transport_Descriptor_Interface *ZOT_Base_Transport_Property::duplicate() {
  ZOT_Endpoint *const endpoint =
      endpoint_ != nullptr ? endpoint_->duplicate() : nullptr;
  if (endpoint == nullptr)
    return nullptr;
  ZOT_Base_Transport_Property *const copy =
      new (std::nothrow) ZOT_Base_Transport_Property(endpoint, true);
  if (copy == nullptr) {
    // The copy would have owned the duplicated endpoint; without a copy it must be deleted here.
    delete endpoint;
    errno = ENOMEM;
  }
  return copy;
}

bool ZOT_Base_Transport_Property::is_equivalent(
    const ZOT_Transport_Descriptor_Interface *other) {
  // The exact type, not a derived one: a cheap test on every lookup.
  if (other == nullptr || typeid(*other) != typeid(ZOT_Base_Transport_Property))
    return false;
  return endpoint_ != nullptr && endpoint_->is_equivalent(other->endpoint());
}

CORBA::ULong ZOT_Base_Transport_Property::hash() const {
  // A descriptor without an endpoint hashes to 0, yet is_equivalent finds it equal to nothing,
  // itself included.
  return endpoint_ != nullptr ? endpoint_->hash() : 0;
}
