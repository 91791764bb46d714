/*
 * Sizes the sequence once from the stream's total length, then walks the block chain, appending at
 * a running offset.
 */
#include "zot/sequences/Octet_Transfer.h"

#include <cstring>

namespace ZOT {

void copy_written_octets(const ZOT_OutputCDR &cdr, CORBA::OctetSeq &data) {
  data.length(static_cast<CORBA::ULong>(cdr.total_length()));
  CORBA::Octet *const to = data.get_buffer();
  size_t filled = 0;
  const QEL_Message_Block *const last = cdr.current();
  for (const QEL_Message_Block *mb = cdr.begin(); mb != nullptr;
       mb = mb->cont()) {
    if (mb->length() != 0)
      std::memcpy(to + filled, mb->rd_ptr(), mb->length());
    filled += mb->length();
    // Blocks chained after the current one are not copied.
    if (mb == last)
      break;
  }
}

} // namespace ZOT
