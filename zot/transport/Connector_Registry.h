#ifndef ZOT_CONNECTOR_REGISTRY_H
#define ZOT_CONNECTOR_REGISTRY_H

// The connectors of one thread lane, one per loaded protocol, in the order
// of the ORB's protocol factories. Created empty by the resource factory,
// opened by the lane on first use; picks the connector for a profile tag
// or for an object-URL text.

#include <cstddef>
#include <memory>

#include "zot/types/Basic_Types.h"

class ZOT_Connector;
class ZOT_InputCDR;
class ZOT_MProfile;
class ZOT_ORB_Core;
class ZOT_Profile;

class ZOT_Connector_Registry {
public:
  typedef ZOT_Connector **iterator;

  ZOT_Connector_Registry() = default;
  // Closes and deletes every connector.
  ~ZOT_Connector_Registry();

  ZOT_Connector_Registry(const ZOT_Connector_Registry &) = delete;
  ZOT_Connector_Registry &operator=(const ZOT_Connector_Registry &) = delete;

  // One connector per protocol factory of `orb_core`, each opened. -1 when
  // the slots cannot be allocated (ENOMEM), a factory makes no connector
  // or one does not open.
  int open(ZOT_ORB_Core *orb_core);
  // Closes and deletes every connector; 0.
  int close_all();

  // The first connector of that profile tag, or null.
  ZOT_Connector *get_connector(CORBA::ULong tag) const;
  // The object-key delimiter of the first connector whose protocol `ior`
  // names; 0 for none, and 0 with EINVAL for a null text.
  char object_key_delimiter(const char *ior) const;

  // The profiles of a URL-form reference from the first connector whose
  // protocol it names: 0; CORBA::INV_OBJREF 0x5A4F0011 for a null text,
  // 0x5A4F0380 when no connector takes it.
  int make_mprofile(const char *ior, ZOT_MProfile &mprofile);
  // One tagged profile read from `cdr` (tag, then its encapsulation),
  // by the connector of its tag; a tag no connector knows is kept as an
  // unknown profile. The caller's reference, or null.
  ZOT_Profile *create_profile(ZOT_InputCDR &cdr);

  // The connectors in order, for the object-URL parsers.
  iterator begin() const { return connectors_.get(); }
  iterator end() const { return connectors_.get() + size_; }
  size_t size() const { return size_; }

private:
  std::unique_ptr<ZOT_Connector *[]> connectors_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

#endif // ZOT_CONNECTOR_REGISTRY_H
