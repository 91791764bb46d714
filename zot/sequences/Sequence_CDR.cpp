#include "zot/sequences/Sequence_CDR_T.h"

namespace {

// Received octets may keep the stream's block when the block's data is
// freed by its last reference (not by an owner of its own), and the stream
// says its block may be shared between threads.
bool may_share(const ZOT_InputCDR &strm) {
  const QEL_Data_Block *const db = strm.start()->data_block();
  if (db == nullptr || (db->flags() & QEL_Message_Block::DONT_DELETE) != 0)
    return false;
  return strm.share_octets();
}

} // namespace

namespace ZOT {

bool marshal_sequence(ZOT_OutputCDR &strm,
                      const unbounded_value_sequence<CORBA::Octet> &source) {
  const CORBA::ULong length = source.length();
  if (!details::write_length(strm, length))
    return false;
  if (source.mb() != nullptr)
    return strm.write_octet_blocks(source.mb());
  if (length == 0)
    return true;
  return strm.write_array_in_parts(source.get_buffer(), 1, 1, length);
}

bool marshal_sequence_given(ZOT_OutputCDR &strm,
                            unbounded_value_sequence<CORBA::Octet> &source) {
  if (!source.release() || source.mb() != nullptr)
    return marshal_sequence(strm, source); // octets it does not own
  const CORBA::ULong length = source.length();
  return details::write_length(strm, length) &&
         strm.write_octets_given(source.get_buffer(true), length);
}

bool demarshal_sequence(ZOT_InputCDR &strm,
                        unbounded_value_sequence<CORBA::Octet> &target) {
  CORBA::ULong length = 0;
  if (!details::read_length(strm, length))
    return false;
  if (length != 0 && may_share(strm)) {
    unbounded_value_sequence<CORBA::Octet> shared(length, strm.start());
    if (shared.mb() != nullptr) {
      if (!strm.skip_bytes(length))
        return false;
      shared.swap(target);
      return true;
    }
    // No memory to share the block: copy instead.
  }
  unbounded_value_sequence<CORBA::Octet> tmp(length);
  tmp.length(length);
  if (!strm.read_octet_array(tmp.get_buffer(), length))
    return false;
  tmp.swap(target);
  return true;
}

} // namespace ZOT
