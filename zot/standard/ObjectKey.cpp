#include "zot/standard/ObjectKey.h"

#include <cerrno>
#include <cstring>

#include "qel/QEL.h"
#include "zot/types/CORBA_String.h"
#include "zot/cdr/InputCDR.h"
#include "zot/types/ORB_Constants.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/sequences/Sequence_CDR_T.h"
#include "zot/types/SystemException.h"

namespace {

// The value of a hexadecimal digit, or -1.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

[[noreturn]] void bad_escape() {
  throw CORBA::INV_OBJREF(CORBA::SystemException::_zot_minor_code(
                              ZOT::UNKNOWN_LOCATION_CODE, EINVAL),
                          CORBA::COMPLETED_NO);
}

} // namespace

namespace ZOT {

bool ObjectKey::is_legal(CORBA::Octet c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
      (c >= '0' && c <= '9'))
    return true;
  return c != '\0' && std::strchr("!$&'()*+,-./:;=?@_~", c) != nullptr;
}

void ObjectKey::encode_sequence_to_string(char *&str, const BASE &seq) {
  const CORBA::ULong n = seq.length();
  str = CORBA::string_alloc(3 * n);
  char *out = str;
  for (CORBA::ULong i = 0; i < n; ++i) {
    const CORBA::Octet c = seq[i];
    if (is_legal(c)) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = '%';
      *out++ = QEL::nibble2hex(c >> 4);
      *out++ = QEL::nibble2hex(c & 0x0F);
    }
  }
  *out = '\0';
}

void ObjectKey::decode_string_to_sequence(BASE &seq, const char *str) {
  if (str == nullptr) {
    seq.length(0);
    return;
  }
  const size_t n = std::strlen(str);
  seq.length(static_cast<CORBA::ULong>(n));
  CORBA::ULong written = 0;
  for (const char *p = str; *p != '\0'; ++written) {
    if (*p != '%' && *p != '\\') {
      seq[written] = static_cast<CORBA::Octet>(*p++);
      continue;
    }
    // Both digits must be there: p[1] is the terminator at worst, and
    // p[2] is only looked at when p[1] is not.
    const int high = hex_value(p[1]);
    const int low = high == -1 ? -1 : hex_value(p[2]);
    if (low == -1) {
      seq.length(0);
      bad_escape();
    }
    seq[written] = static_cast<CORBA::Octet>(high * 16 + low);
    p += 3;
  }
  seq.length(written);
}

bool ObjectKey::demarshal_key(ObjectKey &key, ZOT_InputCDR &strm) {
  CORBA::ULong length = 0;
  if (!strm.read_ulong(length) || !strm.good_bit() || length > strm.length())
    return false;
  if (length == 0) {
    key.length(0);
    return true;
  }
  const QEL_Data_Block *const db = strm.start()->data_block();
  if (db != nullptr && (db->flags() & QEL_Message_Block::DONT_DELETE) == 0) {
    BASE shared(length, strm.start());
    if (shared.mb() != nullptr) {
      if (!strm.skip_bytes(length))
        return false;
      key.swap(shared);
      return true;
    }
    // No memory to share the block: copy instead.
  }
  BASE copy(length);
  copy.length(length);
  if (!strm.read_octet_array(copy.get_buffer(), length))
    return false;
  key.swap(copy);
  return true;
}

bool operator<<(ZOT_OutputCDR &strm, const ObjectKey &key) {
  // A key goes into every request header and is short: a key of its own
  // storage is copied in at once, without marshal_sequence's look for
  // caller memory to refer to (never done below several KiB).
  if (key.mb() != nullptr)
    return marshal_sequence(strm, key) && strm.good_bit();
  const CORBA::ULong length = key.length();
  return details::write_length(strm, length) &&
         (length == 0 || strm.write_octet_array(key.get_buffer(), length)) &&
         strm.good_bit();
}

bool operator>>(ZOT_InputCDR &strm, ObjectKey &key) {
  return demarshal_sequence(strm, key);
}

} // namespace ZOT
