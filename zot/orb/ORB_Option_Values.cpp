/*
 * Turns option text into numbers with the same limits whatever the width of long, and compares
 * option words. The functions share no state.
 */
#include "zot/orb/ORB_Option_Values.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace ZOT {
namespace details {

int32_t option_long(const char *text, char **end) {
  const long value = std::strtol(text, end, 10);
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

uint32_t option_ulong(const char *text) {
  const unsigned long value = std::strtoul(text, nullptr, 10);
  if (value <= UINT32_MAX)
    return static_cast<uint32_t>(value);
  // Either a large value or the negation of one that strtoul wrapped.
  const char *p = text;
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  // With a 64-bit long, "-5" arrives as 2^64 - 5, so -value is 5 and the result is 4294967291.
  // "-4294967296" is too large to wrap and gives UINT32_MAX.
  if (*p == '-' && -value <= UINT32_MAX)
    return static_cast<uint32_t>(0u - static_cast<uint32_t>(-value));
  return UINT32_MAX;
}

bool option_is(const char *word, const char *name) {
  return ::strcasecmp(word, name) == 0;
}

bool is_orb_option(const char *word) {
  return std::strncmp(word, "-ORB", 4) == 0;
}

} // namespace details
} // namespace ZOT
