#ifndef ZOT_OCTET_TRANSFER_H
#define ZOT_OCTET_TRANSFER_H

// Octets into a sequence: taken over from another sequence without copying
// when it owns them (service contexts and tagged components take the data
// they are given this way), or copied out of everything an output stream
// has written (the data of a context or component built in a stream).

#include "zot/sequences/Basic_Sequences.h"
#include "zot/cdr/OutputCDR.h"

namespace ZOT {

// `to` takes over from's buffer when `from` owns it (a sequence without
// storage is given an owned one first); `from` is left empty. Octets
// `from` does not own (a caller's buffer, a received block) are copied and
// `from` stays as it was.
inline void adopt_octets(CORBA::OctetSeq &to, CORBA::OctetSeq &from) {
  if (from.mb() == nullptr) {
    const CORBA::ULong maximum = from.maximum();
    const CORBA::ULong length = from.length();
    from.get_buffer(); // storage for a sequence that has none
    if (from.release()) {
      to.replace(maximum, length, from.get_buffer(true), true);
      return;
    }
  }
  to = from;
}

// `data` becomes every octet written into `cdr`, block after block.
void copy_written_octets(const ZOT_OutputCDR &cdr, CORBA::OctetSeq &data);

} // namespace ZOT

#endif // ZOT_OCTET_TRANSFER_H
