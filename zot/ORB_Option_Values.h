#ifndef ZOT_ORB_OPTION_VALUES_H
#define ZOT_ORB_OPTION_VALUES_H

// Reading the words of the factories' service options: numbers as the
// 32-bit builds read them, and the test that tells a misspelt option from
// a word meant for someone else.

#include <cstdint>

namespace ZOT {
namespace details {

// strtol in base 10, clamped to the 32-bit range (a 64-bit long would
// otherwise keep only the low 32 bits of a larger value once narrowed).
// `end`, when given, receives where the digits stopped.
int32_t option_long(const char *text, char **end = nullptr);
// strtoul in base 10 as a 32-bit unsigned long reads it: out of range is
// UINT32_MAX, a negated value wraps modulo 2^32.
uint32_t option_ulong(const char *text);
// Option names and most value words are compared without regard to case.
bool option_is(const char *word, const char *name);
// True when the word's first four characters are exactly "-ORB".
bool is_orb_option(const char *word);

} // namespace details
} // namespace ZOT

#endif // ZOT_ORB_OPTION_VALUES_H
