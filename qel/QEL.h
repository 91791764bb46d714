#ifndef QEL_QEL_H
#define QEL_QEL_H

// Small framework utilities that belong to no class.

#include <cstddef>
#include <cstdint>
#include <sys/uio.h>

namespace QEL {

// CRC-32 (ISO-HDLC / IEEE 802.3: reflected polynomial 0xEDB88320). Every form
// continues from a previous result `crc` (0 to start), so a message may be
// checksummed in pieces: crc32(b, lb, crc32(a, la)) == crc32(a + b).

// The characters before the NUL, starting from 0; a null text gives 0.
uint32_t crc32(const char *text);
uint32_t crc32(const void *buffer, size_t length, uint32_t crc = 0);
// All `count` vectors in order, as if they were one buffer.
uint32_t crc32(const iovec *iov, int count, uint32_t crc = 0);

} // namespace QEL

#endif
