/*
 * Carries a profile body through the process as uninterpreted octets. Decoding takes a
 * length-prefixed sequence off the stream, sharing the stream's memory where that is allowed and
 * copying otherwise, and encoding writes the same octets back behind the tag. Hashing and
 * comparison look only at the stored octets, so equal bodies hash alike for the same maximum.
 */
#include "zot/invocation/Unknown_Profile.h"

#include <cstring>
#include <new>

#include "qel/QEL.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/sequences/Sequence_CDR_T.h"
#include "zot/orb/ORB_Core.h"
#include "zot/transport/Profile_Slots.h"

ZOT_Unknown_Profile::ZOT_Unknown_Profile(CORBA::ULong tag,
                                         ZOT_ORB_Core *orb_core)
    : ZOT_Profile(tag, orb_core, ZOT_GIOP_Message_Version(1, 2)) {}

int ZOT_Unknown_Profile::encode(ZOT_OutputCDR &stream) const {
  return (stream << tag()) && (stream << body_) ? 1 : 0;
}

int ZOT_Unknown_Profile::decode(ZOT_InputCDR &cdr) {
  CORBA::ULong length = 0;
  // Checking against what is left also bounds the allocation below: a claimed length of 4000000000
  // with 20 octets left fails before any buffer is made.
  if (!cdr.read_ulong(length) || length > cdr.length())
    return -1;
  // The stream's block is shared unless it is the caller's or its count is
  // not safe to share between threads.
  const QEL_Data_Block *const db = cdr.start()->data_block();
  if (length != 0 && db != nullptr &&
      (db->flags() & QEL_Message_Block::DONT_DELETE) == 0 &&
      (cdr.orb_core() == nullptr || cdr.share_octets())) {
    CORBA::OctetSeq shared(length, cdr.start());
    if (shared.mb() != nullptr) {
      // The shared sequence was built at the read position without moving it, so the stream must
      // step over the body here or the next read would start inside it.
      if (!cdr.skip_bytes(length))
        return -1;
      body_.swap(shared);
      return 0;
    }
  }
  CORBA::OctetSeq copy(length);
  copy.length(length);
  if (length != 0 && !cdr.read_octet_array(copy.get_buffer(), length))
    return -1;
  // Swapped in only once the octets are read, so a failed decode leaves the previous body intact.
  body_.swap(copy);
  return 0;
}

CORBA::ULong ZOT_Unknown_Profile::hash(CORBA::ULong max) {
  if (max == 0)
    return 0;
  return QEL::hash_pjw(reinterpret_cast<const char *>(body_.get_buffer()),
                       body_.length()) %
         max;
}

CORBA::Boolean ZOT_Unknown_Profile::do_is_equivalent(const ZOT_Profile *other) {
  const ZOT_Unknown_Profile *const that =
      dynamic_cast<const ZOT_Unknown_Profile *>(other);
  return that != nullptr && body_.length() == that->body_.length() &&
         (body_.length() == 0 ||
          std::memcmp(body_.get_buffer(), that->body_.get_buffer(),
                      body_.length()) == 0);
}

ZOT_Profile *ZOT::read_unknown_profile(CORBA::ULong tag, ZOT_ORB_Core *core,
                                       ZOT_InputCDR &cdr) {
  return ZOT::decoded_profile(
      new (std::nothrow) ZOT_Unknown_Profile(
          tag, core != nullptr ? core : ZOT_ORB_Core_instance()),
      cdr);
}
