#include "zot/standard/Principal.h"

#include <cerrno>
#include <new>

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"

namespace CORBA {

bool operator<<(ZOT_OutputCDR &strm, Principal *p) {
  if (p == nullptr)
    return strm.write_ulong(0);
  const ULong length = p->id.length();
  return strm.write_ulong(length) &&
         (length == 0 || strm.write_octet_array(p->id.get_buffer(), length));
}

bool operator>>(ZOT_InputCDR &strm, Principal *&p) {
  p = nullptr;
  ULong length = 0;
  if (!strm.read_ulong(length) || length == 0 || !strm.good_bit())
    return strm.good_bit();
  // The length came off the wire: it must fit the data before anything of
  // that size is made.
  if (length > strm.length())
    return strm.skip_bytes(length); // cannot succeed: marks the stream failed
  Principal *const principal = new (std::nothrow) Principal;
  if (principal == nullptr) {
    errno = ENOMEM;
    return false;
  }
  principal->id.length(length);
  if (!strm.read_octet_array(principal->id.get_buffer(), length)) {
    principal->_remove_ref();
    return false;
  }
  p = principal;
  return strm.good_bit();
}

} // namespace CORBA
