#ifndef ZOT_TAGGED_PROFILE_H
#define ZOT_TAGGED_PROFILE_H

// The target of an incoming request as its header names it: an object key
// (GIOP 1.0 and 1.1, and the key form of GIOP 1.2), a tagged profile, or a
// whole reference with the index of the chosen profile. A key read from a
// header refers to the octets inside the received message without copying
// them, so the message must outlive it.

#include "zot/standard/GIOP.h"
#include "zot/standard/ObjectKey.h"

class ZOT_InputCDR;
class ZOT_ORB_Core;

namespace ZOT {

// Reads the object key inside `profile` into `key` with the acceptor for
// the profile's tag of the calling thread's lane of `core`: false when no
// such acceptor reads it. The lane's resources define it, above the
// request records.
bool lane_object_key(ZOT_ORB_Core &core, IOP::TaggedProfile &profile,
                     ObjectKey &key);

} // namespace ZOT

class ZOT_Tagged_Profile {
public:
  explicit ZOT_Tagged_Profile(ZOT_ORB_Core *orb_core) : orb_core_(orb_core) {}

  ZOT_Tagged_Profile(const ZOT_Tagged_Profile &) = delete;
  ZOT_Tagged_Profile &operator=(const ZOT_Tagged_Profile &) = delete;

  // A GIOP 1.2 target address. False for an unreadable one or a
  // discriminator that names no form.
  bool unmarshall_target_address(ZOT_InputCDR &cdr);
  // A plain object key (GIOP 1.0 and 1.1).
  bool unmarshall_object_key(ZOT_InputCDR &cdr);
  // The object key held in a tagged profile, through the lane's acceptor
  // for the profile's tag.
  bool extract_object_key(IOP::TaggedProfile &profile);

  // The key, extracted from the profile first when it is not yet (it
  // stays empty when that fails).
  const ZOT::ObjectKey &object_key();
  // The key as read so far, without extracting it.
  ZOT::ObjectKey &object_key_i() { return object_key_; }
  bool object_key_extracted() const { return object_key_extracted_; }
  // For a key given whole (a locate request's).
  void object_key_extracted(bool extracted) {
    object_key_extracted_ = extracted;
  }

  ZOT_ORB_Core *orb_core() const { return orb_core_; }
  GIOP::AddressingDisposition discriminator() const { return discriminator_; }
  const IOP::TaggedProfile &tagged_profile() const { return profile_; }
  CORBA::ULong profile_index() const { return profile_index_; }
  // The repository id of a reference address, inside the received message.
  const char *type_id() const { return type_id_; }

private:
  bool unmarshall_object_key_i(ZOT_InputCDR &cdr);
  bool unmarshall_iop_profile_i(ZOT_InputCDR &cdr);
  bool unmarshall_ref_addr_i(ZOT_InputCDR &cdr);

  ZOT_ORB_Core *orb_core_;
  GIOP::AddressingDisposition discriminator_ = GIOP::KeyAddr;
  bool object_key_extracted_ = false;
  ZOT::ObjectKey object_key_;
  IOP::TaggedProfile profile_;
  CORBA::ULong profile_index_ = 0;
  const char *type_id_ = nullptr;
};

#endif // ZOT_TAGGED_PROFILE_H
