#include "zot/Sequence_CDR_T.h"

#include "zot/ORB_Core.h"
#include "zot/Resource_Factory.h"

namespace {

// Received octets may keep the stream's block when the block's data is
// freed by its last reference (not by an owner of its own), and the stream
// belongs to an ORB core whose input CDR allocators are locked, so that the
// block's reference count may be shared between threads. A core without a
// resource factory has not been initialised; the default factory's answer
// (locked) holds for it.
bool may_share(const ZOT_InputCDR &strm) {
  const QEL_Data_Block *const db = strm.start()->data_block();
  if (db == nullptr || (db->flags() & QEL_Message_Block::DONT_DELETE) != 0)
    return false;
  ZOT_ORB_Core *const core = strm.orb_core();
  if (core == nullptr)
    return false;
  ZOT_Resource_Factory *const factory = core->resource_factory();
  return factory == nullptr || factory->input_cdr_allocator_type_locked() == 1;
}

} // namespace

namespace ZOT {

bool marshal_sequence(ZOT_OutputCDR &strm,
                      const unbounded_value_sequence<CORBA::Octet> &source) {
  const CORBA::ULong length = source.length();
  if (!details::write_length(strm, length))
    return false;
  if (source.mb() != nullptr)
    return strm.write_octet_array_mb(source.mb());
  if (length == 0)
    return true;
  return strm.write_octet_array(source.get_buffer(), length);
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
