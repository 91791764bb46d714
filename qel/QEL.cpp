#include "qel/QEL.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t crc32_polynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> make_crc32_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1u) ? (c >> 1) ^ crc32_polynomial : c >> 1;
    table[i] = c;
  }
  return table;
}

// Built by the compiler: no start-up order to worry about.
constexpr std::array<uint32_t, 256> crc32_table = make_crc32_table();

// Runs the (uncomplemented) register over one buffer.
inline uint32_t crc32_update(uint32_t reg, const void *buffer, size_t length) {
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  for (size_t i = 0; i < length; ++i)
    reg = crc32_table[(reg ^ p[i]) & 0xFFu] ^ (reg >> 8);
  return reg;
}

} // namespace

uint32_t QEL::crc32(const char *text) {
  if (text == nullptr)
    return 0;
  return crc32(text, std::strlen(text), 0);
}

uint32_t QEL::crc32(const void *buffer, size_t length, uint32_t crc) {
  if (buffer == nullptr)
    return crc;
  return ~crc32_update(~crc, buffer, length);
}

uint32_t QEL::crc32(const iovec *iov, int count, uint32_t crc) {
  uint32_t reg = ~crc;
  for (int i = 0; iov != nullptr && i < count; ++i)
    if (iov[i].iov_base != nullptr)
      reg = crc32_update(reg, iov[i].iov_base, iov[i].iov_len);
  return ~reg;
}
