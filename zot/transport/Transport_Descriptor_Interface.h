#ifndef ZOT_TRANSPORT_DESCRIPTOR_INTERFACE_H
#define ZOT_TRANSPORT_DESCRIPTOR_INTERFACE_H

// The transport cache's key: names the remote endpoint of a connection and
// compares and hashes by it. The bidirectional flag travels with the key
// but takes no part in its hash or equivalence: lookups build
// non-bidirectional descriptors and must still find a bidirectional
// connection to the same endpoint.

#include "zot/types/Basic_Types.h"

class ZOT_Endpoint;

class ZOT_Transport_Descriptor_Interface {
public:
  virtual ~ZOT_Transport_Descriptor_Interface();

  ZOT_Transport_Descriptor_Interface(
      const ZOT_Transport_Descriptor_Interface &) = delete;
  ZOT_Transport_Descriptor_Interface &
  operator=(const ZOT_Transport_Descriptor_Interface &) = delete;

  // A heap copy owning a copy of the endpoint, or null (ENOMEM).
  virtual ZOT_Transport_Descriptor_Interface *duplicate() = 0;
  virtual bool
  is_equivalent(const ZOT_Transport_Descriptor_Interface *other) = 0;
  virtual CORBA::ULong hash() const = 0;

  ZOT_Endpoint *endpoint() const { return endpoint_; }
  // Moves to `endpoint` when it lies on the current endpoint's chain;
  // refused (false) when this descriptor owns its endpoint.
  bool reset_endpoint(ZOT_Endpoint *endpoint);

  bool is_bidirectional() const { return bidirectional_flag_; }
  void set_bidir_flag(bool flag) { bidirectional_flag_ = flag; }

protected:
  // `take_ownership` true: the descriptor deletes the endpoint.
  explicit ZOT_Transport_Descriptor_Interface(ZOT_Endpoint *endpoint,
                                              bool take_ownership = false)
      : endpoint_(endpoint), release_(take_ownership) {}

  ZOT_Endpoint *endpoint_;
  bool bidirectional_flag_ = false;
  bool release_;
};

#endif // ZOT_TRANSPORT_DESCRIPTOR_INTERFACE_H
