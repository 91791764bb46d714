#ifndef ZOT_PROFILE_H
#define ZOT_PROFILE_H

// One way to reach an object: a protocol's tagged profile with its GIOP
// version, object key (shared through the ORB's key table) and tagged
// components. Reference counted and shared by the profile lists that hold
// it; everything but the addressing mode and the forward link is set while
// one thread makes or decodes the profile and only read afterwards.
//
// A protocol supplies its body (create_profile_body/decode_profile), its
// endpoints, its URL form and its comparison; the base writes the tagged
// profile (tag and encapsulation) and runs the decoding frame around the
// protocol's body.

#include <atomic>

#include "qel/Thread_Mutex.h"
#include "zot/giop/GIOP_Message_Version.h"
#include "zot/orb/ObjectKey_Table.h"
#include "zot/policies/Policy.h"
#include "zot/orb/Service_Callbacks.h"
#include "zot/standard/Tagged_Components.h"

class ZOT_Endpoint;
class ZOT_InputCDR;
class ZOT_MProfile;
class ZOT_ORB_Core;
class ZOT_OutputCDR;

namespace ZOT {
// The broker's endpoint-list component: every published endpoint of a
// profile with its priority.
constexpr IOP::ComponentId TAG_ENDPOINTS = 0x5A4F5402;
} // namespace ZOT

class ZOT_Profile {
public:
  // Shares `key` through the ORB core's key table.
  ZOT_Profile(CORBA::ULong tag, ZOT_ORB_Core *orb_core,
              const ZOT::ObjectKey &key,
              const ZOT_GIOP_Message_Version &version);
  // No key until decode or the URL parser sets one.
  ZOT_Profile(CORBA::ULong tag, ZOT_ORB_Core *orb_core,
              const ZOT_GIOP_Message_Version &version);

  ZOT_Profile(const ZOT_Profile &) = delete;
  ZOT_Profile &operator=(const ZOT_Profile &) = delete;

  // The tag (unsigned 32) and the encapsulated body; 1, or 0 when the
  // stream failed.
  virtual int encode(ZOT_OutputCDR &stream) const;
  // Reads the body after its byte-order octet: the version (major 1, minor
  // at most 2), the protocol's fields, the key, the components unless 1.0,
  // then the further endpoints. Octets left over are ignored. 1, or -1.
  virtual int decode(ZOT_InputCDR &cdr);
  // Writes `policy_list` as the policies component (null: nothing).
  virtual void policies(CORBA::PolicyList *policy_list);
  // Appends the policies of the policies component to `policy_list`,
  // unless this profile was given them; an unreadable component raises
  // CORBA::INV_OBJREF, an unreadable or unsupported policy is skipped.
  virtual void get_policies(CORBA::PolicyList &policy_list);
  virtual bool supports_multicast() const;
  // True unless the version is exactly 1.0.
  virtual bool supports_non_blocking_oneways() const;
  // 0 key, 1 profile, 2 reference; anything else raises CORBA::BAD_PARAM.
  virtual void addressing_mode(CORBA::Short mode);
  virtual char object_key_delimiter() const = 0;
  // An optional "<major>.<minor>@" prefix, then the protocol's text.
  // CORBA::INV_OBJREF for empty text or a version above 1.2;
  // CORBA::BAD_PARAM (EINVAL) when the text before a '@' is not a version.
  virtual void parse_string(const char *string);
  // A new URL string (CORBA::string_free), or null for no URL form.
  virtual char *to_string() const = 0;
  // Puts the endpoints beyond the first into components: 0 or -1.
  virtual int encode_endpoints() = 0;
  virtual int encode_alternate_endpoints();
  virtual ZOT_Endpoint *endpoint() = 0;
  virtual ZOT_Endpoint *base_endpoint();
  virtual CORBA::ULong endpoint_count() const = 0;
  virtual void remove_generic_endpoint(ZOT_Endpoint *ep);
  virtual void add_generic_endpoint(ZOT_Endpoint *ep);
  // A value below `max` (0 for a maximum of 0).
  virtual CORBA::ULong hash(CORBA::ULong max) = 0;

  // --- reference counting: the last drop deletes ---
  CORBA::ULong _incr_refcnt() {
    return refcount_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  CORBA::ULong _decr_refcnt() {
    const CORBA::ULong left =
        refcount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
      delete this;
    return left;
  }

  CORBA::ULong tag() const { return tag_; }
  const ZOT_GIOP_Message_Version &version() const { return version_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }
  // The key's octets; empty when the profile has none. Every call asks for
  // it: inline.
  const ZOT::ObjectKey &object_key() const {
    return ref_object_key_ != nullptr ? ref_object_key_->object_key()
                                      : no_key();
  }
  bool has_key() const { return ref_object_key_ != nullptr; }
  // A new copy of the key (the caller's), null without a key or (ENOMEM)
  // without memory.
  ZOT::ObjectKey *_key() const;
  ZOT_Tagged_Components &tagged_components() { return tagged_components_; }
  const ZOT_Tagged_Components &tagged_components() const {
    return tagged_components_;
  }
  CORBA::Short addressing_mode() const { return addressing_mode_; }

  // The list the stub forwarded this profile to (not owned), or null.
  ZOT_MProfile *forward_to() const { return forward_to_; }
  void forward_to(ZOT_MProfile *list) { forward_to_ = list; }

  // Equivalent: the callbacks say so, or tag, version, endpoint count and
  // key agree and the protocol's comparison does too.
  CORBA::Boolean is_equivalent(const ZOT_Profile *other);
  // The same shared key, or keys of equal octets (both absent: true).
  CORBA::Boolean compare_key(const ZOT_Profile *other) const;

  // The endpoints the endpoints' own filter offers, in order; null at the
  // end.
  ZOT_Endpoint *first_filtered_endpoint();
  ZOT_Endpoint *next_filtered_endpoint(ZOT_Endpoint *prev);

  // What the fault-tolerance callbacks add to the hash (0 without them).
  CORBA::ULong hash_service_i(CORBA::ULong max);

  // This profile as a tagged profile, built once and kept by the profile;
  // null with errno ENOMEM when it cannot be built. Once built, inline.
  const IOP::TaggedProfile *create_tagged_profile() {
    if (tagged_profile_created_.load(std::memory_order_acquire))
      return tagged_profile_;
    return create_tagged_profile_i();
  }

  // Adds a copy of `component`; CORBA::BAD_PARAM when standard components
  // are disabled, references are written as URLs, or the version is 1.0.
  void add_tagged_component(const IOP::TaggedComponent &component);
  // Every octet written to `cdr` becomes the endpoint-list component,
  // replacing an earlier one.
  void set_tagged_components(ZOT_OutputCDR &cdr);
  void verify_orb_configuration();
  void verify_profile_version();

protected:
  // Releases the shared key, the tagged profile and the components.
  virtual ~ZOT_Profile();

  // The protocol's body fields (after the version): negative on failure.
  virtual int decode_profile(ZOT_InputCDR &cdr) = 0;
  // The whole encapsulated body, from its byte-order octet.
  virtual void create_profile_body(ZOT_OutputCDR &cdr) const = 0;
  // Further endpoints from the components: -1 on failure.
  virtual int decode_endpoints() = 0;
  // The URL text after the version prefix.
  virtual void parse_string_i(const char *string) = 0;
  virtual CORBA::Boolean do_is_equivalent(const ZOT_Profile *other) = 0;
  virtual ZOT_Service_Callbacks::Profile_Equivalence
  is_equivalent_hook(const ZOT_Profile *other);

  void set_version(const ZOT_GIOP_Message_Version &v) { version_ = v; }
  // Shares `key` through the ORB core's table as this profile's key; -1
  // (ENOMEM) when no copy can be made. Without a table (no ORB core, or
  // its lock cannot be taken) the profile stays without a key: 0.
  int share_key(const ZOT::ObjectKey &key);
  // The fault-tolerance callbacks of the ORB core, or null.
  ZOT_Service_Callbacks *service_callbacks() const;

private:
  void release_key();
  // The empty key of a profile without one.
  static const ZOT::ObjectKey &no_key();
  // Builds the tagged profile under its lock.
  const IOP::TaggedProfile *create_tagged_profile_i();

  ZOT_GIOP_Message_Version version_;
  ZOT_Tagged_Components tagged_components_;
  bool are_policies_parsed_ = false;
  CORBA::Short addressing_mode_ = 0;
  IOP::TaggedProfile *tagged_profile_ = nullptr;
  ZOT::Refcounted_ObjectKey *ref_object_key_ = nullptr;
  const CORBA::ULong tag_;
  ZOT_ORB_Core *const orb_core_;
  ZOT_MProfile *forward_to_ = nullptr;
  std::atomic<CORBA::ULong> refcount_{1};
  QEL_Thread_Mutex tagged_profile_lock_;
  std::atomic<bool> tagged_profile_created_{false};
};

#endif // ZOT_PROFILE_H
