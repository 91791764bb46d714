/*
 * Finds the connector for a profile tag or for the text of an object URL by a linear search in
 * which the first match wins. open() fills a fixed array of slots from the ORB's protocol
 * factories, and the registry owns those connectors until close_all(), which the destructor also
 * runs. Loading the library installs a reader that sends tagged profiles from a stream to
 * create_profile(). The registry takes no lock of its own, so open() and close_all() must not
 * overlap a lookup.
 */
#include "zot/transport/Connector_Registry.h"

#include <cerrno>
#include <new>

#include "zot/transport/Connector.h"
#include "zot/transport/ORB_Core_Slots.h"
#include "zot/transport/Profile_Slots.h"
#include "zot/types/Debug.h"
#include "zot/cdr/InputCDR.h"
#include "zot/policies/Object.h"
#include "zot/types/SystemException.h"

namespace {

// How references read their tagged profiles: through the connectors of
// the reading ORB's lane; without them (an ORB that cannot make them) each
// profile is kept as received.
ZOT_Profile *read_through_registry(ZOT_ORB_Core *orb_core, ZOT_InputCDR &cdr) {
  ZOT_Connector_Registry *registry = nullptr;
  if (orb_core != nullptr) {
    try {
      registry = ZOT::connector_registry_of(*orb_core);
    } catch (const CORBA::SystemException &) {
      registry = nullptr;
    }
  }
  if (registry == nullptr) {
    // An empty registry matches no tag, so create_profile() takes its unknown-profile path and
    // still consumes the profile from the stream.
    ZOT_Connector_Registry none;
    return none.create_profile(cdr);
  }
  return registry->create_profile(cdr);
}

// Installed when the library loads, before any reference is read.
[[maybe_unused]] const bool reader_installed =
    (ZOT::tagged_profile_reader(&read_through_registry), true);

} // namespace

ZOT_Connector_Registry::~ZOT_Connector_Registry() {
  close_all();
}

int ZOT_Connector_Registry::open(ZOT_ORB_Core *orb_core) {
  ZOT_ProtocolFactorySet *const factories =
      ZOT::protocol_factories_of(*orb_core);
  if (factories == nullptr)
    return 0;
  if (!connectors_) {
    connectors_.reset(new (std::nothrow) ZOT_Connector *[factories->size()]);
    if (!connectors_ && factories->size() != 0) {
      errno = ENOMEM;
      return -1;
    }
    capacity_ = factories->size();
  }
  // The capacity test keeps writes inside the array if the factory set has grown since the slots
  // were allocated.
  for (ZOT_ProtocolFactorySet::iterator i = factories->begin();
       i != factories->end() && size_ < capacity_; ++i) {
    ZOT_Protocol_Factory *const factory = (*i)->factory();
    ZOT_Connector *const connector =
        factory == nullptr ? nullptr : factory->make_connector();
    if (connector == nullptr)
      return -1;
    if (connector->open(orb_core) != 0) {
      // The connector is not in the array yet, so close_all() would never reach it and it must be
      // deleted here.
      delete connector;
      ZOTLIB_LOG(LM_ERROR,
                 "ZOT (%P|%t) - ZOT_Connector_Registry::open: unable to open "
                 "connector for <%C>.\n",
                 (*i)->protocol_name().c_str());
      return -1;
    }
    connectors_[size_++] = connector;
  }
  return 0;
}

int ZOT_Connector_Registry::close_all() {
  for (ZOT_Connector *connector : *this) {
    connector->close();
    delete connector;
  }
  // With the size at zero, a later call, such as the destructor's, finds nothing to delete twice.
  // The slots stay allocated for another open().
  size_ = 0;
  return 0;
}

ZOT_Connector *ZOT_Connector_Registry::get_connector(CORBA::ULong tag) const {
  for (ZOT_Connector *connector : *this)
    if (connector->tag() == tag)
      return connector;
  return nullptr;
}

char ZOT_Connector_Registry::object_key_delimiter(const char *ior) const {
  if (ior == nullptr) {
    errno = EINVAL;
    return 0;
  }
  for (ZOT_Connector *connector : *this)
    if (connector->check_prefix(ior) == 0)
      return connector->object_key_delimiter();
  return 0;
}

int ZOT_Connector_Registry::make_mprofile(const char *ior,
                                          ZOT_MProfile &mprofile) {
  if (ior == nullptr)
    throw CORBA::INV_OBJREF(0x5A4F0011, CORBA::COMPLETED_NO);
  // A connector that does not know the text returns 1 and the search goes on; one that finds its
  // own form malformed raises, which ends the search.
  for (ZOT_Connector *connector : *this)
    if (connector->make_mprofile(ior, mprofile) == 0)
      return 0;
  throw CORBA::INV_OBJREF(0x5A4F0380, CORBA::COMPLETED_NO);
}

ZOT_Profile *ZOT_Connector_Registry::create_profile(ZOT_InputCDR &cdr) {
  CORBA::ULong tag = 0;
  if (!cdr.read_ulong(tag))
    return nullptr;
  ZOT_Connector *const connector = get_connector(tag);
  if (connector == nullptr) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Connector_Registry::create_profile: "
                 "Unknown profile tag 0x%x\n",
                 tag);
    ZOT_ORB_Core *const core = cdr.orb_core();
    if (core == nullptr) {
      ZOTLIB_TRACE(0, LM_WARNING,
                   "ZOT (%P|%t) - ZOT_Connector_Registry::create_profile: "
                   "WARNING: extracting object from default ORB_Core\n");
    }
    return ZOT::read_unknown_profile(tag, core, cdr);
  }
  CORBA::ULong length = 0;
  if (!cdr.read_ulong(length) || length > cdr.length())
    return nullptr;
  // The body is built before the skip because it starts at the stream's current position. The skip
  // then moves the outer stream past the whole profile, however much of it the connector reads:
  // with 40 bytes left and a length of 24, the next read starts with 16 left.
  ZOT_InputCDR body(cdr, length, cdr.orb_core());
  if (!body.good_bit() || !cdr.skip_bytes(length))
    return nullptr;
  return connector->create_profile(body);
}
