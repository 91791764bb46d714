#ifndef ZOT_CONNECTOR_H
#define ZOT_CONNECTOR_H

// The protocol-independent base of every connector: it answers which
// profiles and object-URL addresses belong to its protocol, turns URL
// forms into profiles and, on the client's road, finds or opens the
// connection an invocation sends on.

#include <cstddef>

#include "zot/Basic_Types.h"

class ZOT_InputCDR;
class ZOT_MProfile;
class ZOT_ORB_Core;
class ZOT_Profile;

class ZOT_Connector {
public:
  explicit ZOT_Connector(CORBA::ULong tag) : tag_(tag) {}
  virtual ~ZOT_Connector();

  ZOT_Connector(const ZOT_Connector &) = delete;
  ZOT_Connector &operator=(const ZOT_Connector &) = delete;

  // For the corbaloc parser: null when `address` does not start with this
  // protocol's prefix; otherwise a new empty profile for the caller to
  // fill, with `length` the number of characters of the address (up to
  // the first ',' or '/', or the whole text).
  virtual ZOT_Profile *corbaloc_scan(const char *address, size_t &length);

  virtual int open(ZOT_ORB_Core *orb_core) = 0;
  virtual int close() = 0;
  // One profile body (the registry opened its encapsulation), or null.
  virtual ZOT_Profile *create_profile(ZOT_InputCDR &cdr) = 0;
  // 0 when `text` names this protocol.
  virtual int check_prefix(const char *text) = 0;
  // The character between address and object key in a URL form.
  virtual char object_key_delimiter() const = 0;

  // One profile per address of a URL form ("prot://addr,addr/key", each
  // address optionally "1.1@host:port"): 0; 1 when the text is not this
  // protocol's; CORBA::INV_OBJREF when it is malformed.
  int make_mprofile(const char *string, ZOT_MProfile &mprofile);

  CORBA::ULong tag() const { return tag_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }

protected:
  // A new empty profile of the protocol; raises on allocation failure.
  virtual ZOT_Profile *make_profile() = 0;

  void orb_core(ZOT_ORB_Core *core) { orb_core_ = core; }

private:
  const CORBA::ULong tag_;
  ZOT_ORB_Core *orb_core_ = nullptr;
};

#endif // ZOT_CONNECTOR_H
