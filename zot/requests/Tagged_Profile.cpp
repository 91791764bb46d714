/*
 * Reads the target of a request from its header and yields the object key on demand. The key form
 * sets the key at once, while the two profile forms only store a tagged profile, which
 * object_key() later decodes through the lane's acceptor. A failed read returns false but may
 * leave some members already set.
 */
#include "zot/requests/Tagged_Profile.h"

#include "zot/types/Debug.h"
#include "zot/cdr/InputCDR.h"

bool ZOT_Tagged_Profile::unmarshall_target_address(ZOT_InputCDR &cdr) {
  CORBA::Short discriminator = 0;
  if (!(cdr >> discriminator))
    return false;
  discriminator_ = discriminator;
  switch (discriminator) {
  case GIOP::KeyAddr:
    return unmarshall_object_key_i(cdr);
  case GIOP::ProfileAddr:
    return unmarshall_iop_profile_i(cdr);
  case GIOP::ReferenceAddr:
    return unmarshall_ref_addr_i(cdr);
  default:
    return false;
  }
}

bool ZOT_Tagged_Profile::unmarshall_object_key(ZOT_InputCDR &cdr) {
  discriminator_ = GIOP::KeyAddr;
  return unmarshall_object_key_i(cdr);
}

bool ZOT_Tagged_Profile::unmarshall_object_key_i(ZOT_InputCDR &cdr) {
  CORBA::ULong length = 0;
  // Checking the length against the octets left comes before the key is set: a length of 40 with
  // 12 left fails here.
  if (!cdr.good_bit() || !(cdr >> length) || length > cdr.length())
    return false;
  // The key refers to the octets in the message, owning nothing.
  object_key_.replace(length, length,
                      reinterpret_cast<CORBA::Octet *>(cdr.rd_ptr()), false);
  if (!cdr.skip_bytes(length))
    return false;
  object_key_extracted_ = true;
  return true;
}

bool ZOT_Tagged_Profile::unmarshall_iop_profile_i(ZOT_InputCDR &cdr) {
  return cdr.good_bit() && (cdr >> profile_);
}

bool ZOT_Tagged_Profile::unmarshall_ref_addr_i(ZOT_InputCDR &cdr) {
  CORBA::ULong index = 0, id_length = 0;
  // A zero length is refused because id_length - 1 would wrap around in the terminator check
  // below.
  if (!(cdr >> index) || !(cdr >> id_length) || id_length == 0 ||
      id_length > cdr.length())
    return false;
  profile_index_ = index;
  // The repository id stays in the message; it must end in its zero.
  const char *const id = cdr.rd_ptr();
  if (id[id_length - 1] != '\0' || !cdr.skip_bytes(id_length))
    return false;
  type_id_ = id;
  IOP::TaggedProfileSeq profiles;
  // The index counts from 0, so index 2 needs at least three profiles.
  if (!(cdr >> profiles) || index >= profiles.length())
    return false;
  profile_.tag = profiles[index].tag;
  profile_.profile_data = profiles[index].profile_data;
  return true;
}

bool ZOT_Tagged_Profile::extract_object_key(IOP::TaggedProfile &profile) {
  // The protocol's acceptor in the lane decodes its profile's body.
  if (orb_core_ == nullptr ||
      !ZOT::lane_object_key(*orb_core_, profile, object_key_)) {
    ZOTLIB_TRACE(0, LM_ERROR, "(%P|%t)ZOT_Tagged_Profile\n");
    return false;
  }
  return true;
}

const ZOT::ObjectKey &ZOT_Tagged_Profile::object_key() {
  // A failure leaves the flag false, so the next call tries the extraction again.
  if (!object_key_extracted_)
    object_key_extracted_ = extract_object_key(profile_);
  return object_key_;
}
