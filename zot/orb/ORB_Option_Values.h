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

// Walks the words up to argc or a null one: `parse(option, value)`, with
// the next word or null, answers how many words it used (1 or 2). A null
// word ends the walk, also where a value was expected.
template <class PARSE> void walk_options(int argc, char *argv[], PARSE parse) {
  for (int i = 0; i < argc && argv[i] != nullptr;) {
    char *const value = i + 1 < argc ? argv[i + 1] : nullptr;
    const int used = parse(argv[i], value);
    i += value == nullptr ? 1 : used;
  }
}

} // namespace details
} // namespace ZOT

#endif // ZOT_ORB_OPTION_VALUES_H
