/*
 * Implements the protocol-independent half of a profile: it writes and reads the tagged form,
 * parses the version prefix of a URL, compares two profiles and manages the shared object key. A
 * protocol's overrides are called from inside these frames, for the body, the endpoints and the
 * text after the version. A profile is first filled, by a constructor, decode or parse_string,
 * then read by the rest. The key lives in the ORB core's table and the profile holds one binding
 * to it, so the core must outlive the profile. The tagged profile is built on first request and
 * then kept.
 */
#include "zot/invocation/Profile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "qel/Guard_T.h"
#include "zot/types/Debug.h"
#include "zot/transport/Endpoint.h"
#include "zot/transport/Profile_Slots.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/sequences/Octet_Transfer.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/policies/Policies_Component_T.h"
#include "zot/types/SystemException.h"

namespace {

const CORBA::ULong einval_minor =
    CORBA::SystemException::_zot_minor_code(0, EINVAL);

// The stream a profile's body is written into: 512 octets to start with,
// from the ORB core's allocators, GIOP 1.2.
class Encapsulation : public ZOT_OutputCDR {
public:
  // A null core is allowed: the stream then gets null allocators and the default copy trade-off.
  explicit Encapsulation(ZOT_ORB_Core *core)
      : ZOT_OutputCDR(
            512, QEL_CDR::BYTE_ORDER_NATIVE,
            core != nullptr ? core->output_cdr_buffer_allocator() : nullptr,
            core != nullptr ? core->output_cdr_dblock_allocator() : nullptr,
            core != nullptr ? core->output_cdr_msgblock_allocator() : nullptr,
            core != nullptr
                ? static_cast<size_t>(core->orb_params()->cdr_tradeoff())
                : QEL_DEFAULT_CDR_MEMCPY_TRADEOFF,
            1, 2) {}
};

} // namespace

// The result of share_key is dropped here, so a caller that depends on the key has to ask
// has_key() afterwards.
ZOT_Profile::ZOT_Profile(CORBA::ULong tag, ZOT_ORB_Core *orb_core,
                         const ZOT::ObjectKey &key,
                         const ZOT_GIOP_Message_Version &version)
    : version_(version), tag_(tag), orb_core_(orb_core) {
  (void)share_key(key);
}

ZOT_Profile::ZOT_Profile(CORBA::ULong tag, ZOT_ORB_Core *orb_core,
                         const ZOT_GIOP_Message_Version &version)
    : version_(version), tag_(tag), orb_core_(orb_core) {}

// Reached through the last _decr_refcnt. The key is given back through orb_core_, which therefore
// must still exist.
ZOT_Profile::~ZOT_Profile() {
  delete tagged_profile_;
  release_key();
}

// Gives back this profile's one binding in the key table. Clearing the pointer makes a second call
// harmless, which share_key and the destructor rely on.
void ZOT_Profile::release_key() {
  if (ref_object_key_ != nullptr && orb_core_ != nullptr)
    orb_core_->object_key_table().unbind(ref_object_key_);
  ref_object_key_ = nullptr;
}

// Drops the old binding before making the new one, so `key` should not be the reference that this
// profile's own object_key() returned: the entry behind it may go with the release.
int ZOT_Profile::share_key(const ZOT::ObjectKey &key) {
  release_key();
  if (orb_core_ == nullptr)
    return 0;
  return orb_core_->object_key_table().bind(key, ref_object_key_);
}

const ZOT::ObjectKey &ZOT_Profile::no_key() {
  // Never destroyed: a profile may be asked during process exit.
  static const ZOT::ObjectKey *const none = new ZOT::ObjectKey;
  return *none;
}

ZOT::ObjectKey *ZOT_Profile::_key() const {
  // This null leaves errno alone, while the one for lack of memory sets ENOMEM; has_key() also
  // tells the two apart.
  if (ref_object_key_ == nullptr)
    return nullptr;
  ZOT::ObjectKey *const key =
      new (std::nothrow) ZOT::ObjectKey(ref_object_key_->object_key());
  if (key == nullptr)
    errno = ENOMEM;
  return key;
}

// The body goes into a stream of its own first, because its length has to be written ahead of its
// octets. After a failure the target stream may already hold the tag or the length, so a caller
// should discard it.
int ZOT_Profile::encode(ZOT_OutputCDR &stream) const {
  if (!(stream << tag_))
    return 0;
  Encapsulation encap(orb_core_);
  create_profile_body(encap);
  if (!encap.good_bit() ||
      !(stream << static_cast<CORBA::ULong>(encap.total_length())) ||
      !stream.write_octet_array_mb(encap.begin()))
    return 0;
  return 1;
}

int ZOT_Profile::decode(ZOT_InputCDR &cdr) {
  const size_t encap_len = cdr.length();
  // Zeroed so that the trace below has defined values when a read fails: an empty stream is
  // reported as v0.0.
  CORBA::Octet major = 0, minor = 0;
  if (!cdr.read_octet(major) || !cdr.read_octet(minor) || major != 1 ||
      minor > 2) {
    ZOTLIB_TRACE(0, LM_DEBUG, "ZOT (%P|%t) - Profile::decode - v%d.%d\n",
                 static_cast<int>(major), static_cast<int>(minor));
    return -1;
  }
  // Set before the protocol's fields are read, so decode_profile can already ask version() which
  // layout to expect.
  version_.set_version(major, minor);
  if (decode_profile(cdr) < 0)
    return -1;
  ZOT::ObjectKey key;
  // Without a key table share_key returns 0, so decoding goes on and the profile ends up with no
  // key.
  if (!ZOT::ObjectKey::demarshal_key(key, cdr) || share_key(key) == -1)
    return -1;
  // A 1.0 body ends with the key. Here 0 is the failure result, unlike the negative results of the
  // neighbouring calls.
  if (!(major == 1 && minor == 0) && tagged_components_.decode(cdr) == 0)
    return -1;
  if (cdr.length() != 0)
    ZOTLIB_TRACE(0, LM_DEBUG, "%d bytes out of %d left after profile data\n",
                 static_cast<int>(cdr.length()), static_cast<int>(encap_len));
  // Has to follow the components, since the further endpoints are taken from them.
  return decode_endpoints() == -1 ? -1 : 1;
}

void ZOT_Profile::policies(CORBA::PolicyList *policy_list) {
  if (policy_list == nullptr) {
    ZOTLIB_TRACE(0, LM_DEBUG, "ZOT_Profile::policies: Null Policy List!\n");
    return;
  }
  // Built in a local first: if it cannot be made, the present components and the flag stay as they
  // were.
  IOP::TaggedComponent component;
  if (!ZOT::make_policies_component(*policy_list, component))
    return;
  tagged_components_.set_component(component);
  // From now on get_policies adds nothing for this profile, as its policies were given and not
  // received.
  are_policies_parsed_ = true;
}

// The flag is not set here, so a second call on a decoded profile appends the same policies again;
// a caller should keep the result.
void ZOT_Profile::get_policies(CORBA::PolicyList &policy_list) {
  if (are_policies_parsed_)
    return;
  IOP::TaggedComponent component;
  component.tag = IOP::TAG_POLICIES;
  if (tagged_components_.get_component(component) == 0)
    return;
  CORBA::ORB_ptr const orb = orb_core_ != nullptr ? orb_core_->orb() : nullptr;
  // With no ORB the factory yields null for every policy type.
  ZOT::read_policies_component<CORBA::Policy>(
      component, policy_list, [orb](CORBA::PolicyType type) {
        return orb != nullptr ? orb->_create_policy(type) : nullptr;
      });
}

bool ZOT_Profile::supports_multicast() const {
  return false;
}

bool ZOT_Profile::supports_non_blocking_oneways() const {
  return !(version_.major_version() == 1 && version_.minor_version() == 0);
}

void ZOT_Profile::addressing_mode(CORBA::Short mode) {
  // The cast lets one comparison reject both sides of the range: -1 becomes 65535, which is above
  // 2.
  if (static_cast<CORBA::UShort>(mode) > 2)
    throw CORBA::BAD_PARAM(einval_minor, CORBA::COMPLETED_NO);
  addressing_mode_ = mode;
}

namespace {

// The decimal number of one or more digits at `p`, moved past them; -1 for
// none or a number too long to be a version.
int version_number(const char *&p) {
  // Stays -1 until a digit is seen, so that no digits and the number 0 remain distinct.
  int value = -1;
  for (int digits = 0; *p >= '0' && *p <= '9'; ++p, ++digits) {
    // A fourth digit ends the parse, so the value never exceeds 999 and cannot overflow.
    if (digits == 3)
      return -1;
    // For "12" the value goes from -1 to 1 and then to 12.
    value = (value < 0 ? 0 : value * 10) + (*p - '0');
  }
  return value;
}

} // namespace

void ZOT_Profile::parse_string(const char *string) {
  if (string == nullptr || *string == '\0')
    throw CORBA::INV_OBJREF(einval_minor, CORBA::COMPLETED_NO);
  // A '@' in the address (before the key) ends a version: whatever
  // precedes it must be one, not be taken for part of the host.
  const char *const at = std::strchr(string, '@');
  // With '/' as the delimiter, "host/a@b" has its '@' inside the key, so it carries no version: it
  // is parsed whole as 1.0. "1.2@host/key" sets 1.2 and passes on "host/key".
  const char *const key = std::strchr(string, object_key_delimiter());
  if (at == nullptr || (key != nullptr && key < at)) {
    version_.set_version(1, 0);
    parse_string_i(string);
    return;
  }
  const char *p = string;
  const int major = version_number(p);
  const int minor = *p == '.' ? version_number(++p) : -1;
  // The number must end exactly at the '@': "1.2x@host" stops at the 'x' and is refused as no
  // version, while "1.3@host" passes here and fails the range check below.
  if (major < 0 || minor < 0 || p != at)
    throw CORBA::BAD_PARAM(einval_minor, CORBA::COMPLETED_NO);
  if (major != 1 || minor > 2)
    throw CORBA::INV_OBJREF(einval_minor, CORBA::COMPLETED_NO);
  version_.set_version(static_cast<CORBA::Octet>(major),
                       static_cast<CORBA::Octet>(minor));
  parse_string_i(at + 1);
}

int ZOT_Profile::encode_alternate_endpoints() {
  return 0;
}

ZOT_Endpoint *ZOT_Profile::base_endpoint() {
  return endpoint();
}

void ZOT_Profile::remove_generic_endpoint(ZOT_Endpoint *) {}

void ZOT_Profile::add_generic_endpoint(ZOT_Endpoint *) {}

CORBA::Boolean ZOT_Profile::is_equivalent(const ZOT_Profile *other) {
  if (other == nullptr)
    return false;
  // The callbacks come first because their verdict is final either way; only DONT_KNOW leads on to
  // the field comparison.
  switch (is_equivalent_hook(other)) {
  case ZOT_Service_Callbacks::IS_EQUIVALENT:
    return true;
  case ZOT_Service_Callbacks::NOT_EQUIVALENT:
    return false;
  case ZOT_Service_Callbacks::DONT_KNOW:
    break;
  }
  if (tag_ != other->tag_ || version_ != other->version_ ||
      endpoint_count() != other->endpoint_count())
    return false;
  // Two profiles without a key pass this test; one with and one without do not.
  if (has_key() != other->has_key() || (has_key() && !compare_key(other)))
    return false;
  // By now the tags are equal, so the protocol's comparison can count on a profile with its own
  // tag.
  return do_is_equivalent(other);
}

CORBA::Boolean ZOT_Profile::compare_key(const ZOT_Profile *other) const {
  // Also covers two absent keys, as both pointers are then null.
  if (ref_object_key_ == other->ref_object_key_)
    return true;
  if (ref_object_key_ == nullptr || other->ref_object_key_ == nullptr)
    return false;
  const ZOT::ObjectKey &mine = ref_object_key_->object_key();
  const ZOT::ObjectKey &theirs = other->ref_object_key_->object_key();
  // The length test for 0 keeps memcmp from being called with the buffer of an empty key, which
  // may be null.
  return mine.length() == theirs.length() &&
         (mine.length() == 0 ||
          std::memcmp(mine.get_buffer(), theirs.get_buffer(), mine.length()) ==
              0);
}

ZOT_Service_Callbacks *ZOT_Profile::service_callbacks() const {
  return orb_core_ != nullptr
             ? orb_core_->fault_tolerance_service().service_callback()
             : nullptr;
}

ZOT_Service_Callbacks::Profile_Equivalence
ZOT_Profile::is_equivalent_hook(const ZOT_Profile *other) {
  ZOT_Service_Callbacks *const callbacks = service_callbacks();
  // Without callbacks the answer is DONT_KNOW, which leaves the decision to is_equivalent's own
  // checks.
  return callbacks != nullptr ? callbacks->is_profile_equivalent(this, other)
                              : ZOT_Service_Callbacks::DONT_KNOW;
}

CORBA::ULong ZOT_Profile::hash_service_i(CORBA::ULong max) {
  ZOT_Service_Callbacks *const callbacks = service_callbacks();
  return callbacks != nullptr ? callbacks->hash_ft(this, max) : 0;
}

// The slow path of create_tagged_profile. The result is a snapshot: components or policies set
// after the first success do not show up in it, so they must be added before. A failed attempt
// leaves the flag unset, and the next call tries again.
const IOP::TaggedProfile *ZOT_Profile::create_tagged_profile_i() {
  QEL_Guard<QEL_Thread_Mutex> guard(tagged_profile_lock_);
  // Another thread may have finished the build while this one waited. Relaxed order is enough
  // here, since the mutex already orders the two threads.
  if (!guard.locked() ||
      tagged_profile_created_.load(std::memory_order_relaxed))
    return tagged_profile_;
  std::unique_ptr<IOP::TaggedProfile> made(new (std::nothrow)
                                               IOP::TaggedProfile);
  if (made == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  made->tag = tag_;
  Encapsulation encap(orb_core_);
  create_profile_body(encap);
  if (!encap.good_bit()) {
    errno = ENOMEM;
    return nullptr;
  }
  // A body in one block is shared; a longer chain is gathered.
  const QEL_Message_Block *const first = encap.begin();
  // For a chain profile_data stays empty, so the length test that follows sees a difference and
  // copies all the blocks into one buffer.
  if (first->cont() == nullptr) {
    CORBA::OctetSeq shared(static_cast<CORBA::ULong>(first->length()), first);
    made->profile_data.swap(shared);
  }
  if (made->profile_data.length() != encap.total_length())
    ZOT::copy_written_octets(encap, made->profile_data);
  tagged_profile_ = made.release();
  // Stored after the pointer and with release order, so a thread that sees true in the inline
  // check also sees the finished profile.
  tagged_profile_created_.store(true, std::memory_order_release);
  return tagged_profile_;
}

void ZOT_Profile::verify_orb_configuration() {
  if (orb_core_ == nullptr)
    return;
  CORBA::ORB_ptr const orb = orb_core_->orb();
  // Both conditions are needed: standard components enabled and references written as IORs. A
  // missing ORB counts as the IOR form.
  if (orb_core_->orb_params()->std_profile_components() &&
      (orb == nullptr || orb->_use_omg_ior_format()))
    return;
  ZOTLIB_TRACE(0, LM_ERROR,
               "(%P|%t) Cannot add IOP::TaggedComponent to profile.\n"
               "(%P|%t) Standard profile components have been disabled or "
               "URL style IORs\n(%P|%t) are in use.  Try "
               "\"-ORBStdProfileComponents 1\" and/or\n(%P|%t) "
               "\"-ORBObjRefStyle IOR\".\n");
  throw CORBA::BAD_PARAM(einval_minor, CORBA::COMPLETED_NO);
}

// A 1.0 body has no room for components, and decode reads none for it, so an added one would be
// lost.
void ZOT_Profile::verify_profile_version() {
  if (!(version_.major_version() == 1 && version_.minor_version() == 0))
    return;
  ZOTLIB_TRACE(0, LM_ERROR,
               "(%P|%t) Cannot add IOP::TaggedComponent to GIOP 1.0IOR "
               "profile.\n(%P|%t) Try using a GIOP 1.1 or greater endpoint.\n");
  throw CORBA::BAD_PARAM(einval_minor, CORBA::COMPLETED_NO);
}

void ZOT_Profile::add_tagged_component(const IOP::TaggedComponent &component) {
  // Both checks throw before anything is changed, so a refused component leaves the profile as it
  // was.
  verify_orb_configuration();
  verify_profile_version();
  tagged_components_.set_component(component);
}

void ZOT_Profile::set_tagged_components(ZOT_OutputCDR &cdr) {
  IOP::TaggedComponent component;
  component.tag = ZOT::TAG_ENDPOINTS;
  ZOT::copy_written_octets(cdr, component.component_data);
  tagged_components_.set_component(component);
}

ZOT_Endpoint *ZOT_Profile::first_filtered_endpoint() {
  ZOT_Endpoint *const first = endpoint();
  return first != nullptr ? first->next_filtered(orb_core_, nullptr) : nullptr;
}

ZOT_Endpoint *ZOT_Profile::next_filtered_endpoint(ZOT_Endpoint *prev) {
  // Lets a loop start with null in place of a separate first call.
  if (prev == nullptr)
    return first_filtered_endpoint();
  return prev->next_filtered(orb_core_, endpoint());
}

// Takes over the caller's reference to `fresh`. On failure that reference is dropped, which
// deletes a newly made profile; the destructor is protected, so a plain delete would not compile
// here. A null `fresh` is taken as a failed allocation.
ZOT_Profile *ZOT::decoded_profile(ZOT_Profile *fresh, ZOT_InputCDR &cdr) {
  if (fresh == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (fresh->decode(cdr) == -1) {
    fresh->_decr_refcnt();
    return nullptr;
  }
  return fresh;
}
