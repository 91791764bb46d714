#include "qel/QEL.h"

#include <array>
#include <cstdlib>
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

namespace {

// One step of P. J. Weinberger's hash. Characters enter as signed values, so
// bytes above 0x7F subtract; the top nibble folds back into the low bits.
inline uint32_t pjw_step(uint32_t h, int32_t c) {
  h = (h << 4) + static_cast<uint32_t>(c) * 13u;
  const uint32_t g = h & 0xF0000000u;
  if (g != 0)
    h = h ^ g ^ (g >> 24);
  return h;
}

} // namespace

uint32_t QEL::hash_pjw(const char *text) {
  uint32_t h = 0;
  for (const char *p = text; p != nullptr && *p != '\0'; ++p)
    h = pjw_step(h, static_cast<signed char>(*p));
  return h;
}

uint32_t QEL::hash_pjw(const char *text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; text != nullptr && i < length; ++i)
    h = pjw_step(h, static_cast<signed char>(text[i]));
  return h;
}

uint32_t QEL::hash_pjw(const wchar_t *text) {
  uint32_t h = 0;
  for (const wchar_t *p = text; p != nullptr && *p != L'\0'; ++p)
    h = pjw_step(h, static_cast<int32_t>(*p));
  return h;
}

uint32_t QEL::hash_pjw(const wchar_t *text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; text != nullptr && i < length; ++i)
    h = pjw_step(h, static_cast<int32_t>(text[i]));
  return h;
}

int QEL::get_temp_dir(char *buffer, size_t buffer_len) {
  const char *dir = std::getenv("TMPDIR");
  if (dir == nullptr)
    dir = "/tmp";
  // A slash of TMPDIR's own is kept: one more is harmless in a path.
  const size_t length = std::strlen(dir);
  if (buffer == nullptr || length + 2 > buffer_len)
    return -1;
  std::memcpy(buffer, dir, length);
  buffer[length] = '/';
  buffer[length + 1] = '\0';
  return 0;
}
