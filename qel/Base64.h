#ifndef QEL_BASE64_H
#define QEL_BASE64_H

// Base64 text of bytes and back: the standard alphabet with '=' padding
// (RFC 4648, the encoding of RFC 2045), optionally in lines of 72
// characters. Static operations over constant tables: safe from any number
// of threads.

#include <cstddef>

class QEL_Base64 {
public:
  QEL_Base64() = delete;

  // The text of `input_len` bytes in a new array (release it with
  // delete[]), NUL-terminated; `output_len` gets its length without the
  // NUL. Chunked text breaks lines after 72 characters and ends with a line
  // feed (an empty input stays empty). Null input: null, `output_len`
  // untouched; no memory: null with ENOMEM.
  static unsigned char *encode(const unsigned char *input, size_t input_len,
                               size_t *output_len, bool is_chunked = true);

  // The bytes of a NUL-terminated text in a new array (delete[]), followed
  // by a NUL that `output_len` does not count. White space is skipped;
  // decoding stops without complaint at the first byte that is neither an
  // alphabet character, '=' nor white space. A text starting with '=' is
  // empty. An incomplete group is logged and gives null; so does a null
  // input, and no memory (ENOMEM).
  static unsigned char *decode(const unsigned char *input, size_t *output_len);

  // The size of the array decode() makes for `input` (not null).
  static size_t length(const unsigned char *input);

  // The tables are constants; kept for callers that prepare the codec.
  static void init() {}
};

#endif
