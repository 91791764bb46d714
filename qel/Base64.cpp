/*
 * Turns bytes into Base64 text and back. Encoding picks characters straight from the alphabet
 * string, while decoding looks up each byte in a 256-entry table that gives its 6-bit value or its
 * class. A decode first scans for the end of the acceptable input, sizes its array from that count
 * and then gathers bits over that stretch alone. Results are new arrays that pass to the caller,
 * and the only shared data are constants.
 */
#include "qel/Base64.h"

#include <cerrno>
#include <new>

#include "qel/Log_Macros.h"

namespace {

constexpr char ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const unsigned char PAD = '=';
const size_t LINE_LENGTH = 72;
// Classes of bytes beside the 6-bit values 0-63 of the alphabet.
const unsigned char PAD_CLASS = 64;
const unsigned char SPACE_CLASS = 65;
const unsigned char FOREIGN = 0xFF;

// Each byte's 6-bit value or class; made by the compiler, so no thread ever
// sees it half built. White space is that of isspace in the "C" locale.
struct Decoder {
  unsigned char value[256];
  constexpr Decoder() : value() {
    // The NUL stays foreign because no later loop reclassifies it; that is what ends the scan at
    // the end of the string.
    for (int i = 0; i < 256; ++i)
      value[i] = FOREIGN;
    for (int i = 0; i < 64; ++i)
      value[static_cast<unsigned char>(ALPHABET[i])] =
          static_cast<unsigned char>(i);
    value[PAD] = PAD_CLASS;
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'})
      value[c] = SPACE_CLASS;
  }
};
constexpr Decoder DECODER;

// How many characters the scan accepts from the start (the NUL is
// foreign).
size_t accepted_length(const unsigned char *input) {
  size_t n = 0;
  while (DECODER.value[input[n]] != FOREIGN)
    ++n;
  return n;
}

// Three bytes for each started group of four characters, plus the NUL: 4 characters give 4, 5 give
// 7. Padding and white space count too, so the result is an upper bound.
size_t room_for(size_t accepted) {
  return ((accepted + 3) / 4) * 3 + 1;
}

} // namespace

unsigned char *QEL_Base64::encode(const unsigned char *input, size_t input_len,
                                  size_t *output_len, bool is_chunked) {
  if (input == nullptr)
    return nullptr;
  const size_t text = 4 * ((input_len + 2) / 3);
  // The 2 covers the closing line feed and the NUL. For 55 bytes, text is 76 with one break
  // inside, so 79 are allocated and chunked output fills them exactly.
  unsigned char *out =
      new (std::nothrow) unsigned char[text + text / LINE_LENGTH + 2];
  if (out == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  size_t pos = 0;
  size_t column = 0;
  size_t i = 0;
  for (; i + 3 <= input_len; i += 3) {
    const unsigned long bits = (static_cast<unsigned long>(input[i]) << 16) |
                               (static_cast<unsigned long>(input[i + 1]) << 8) |
                               input[i + 2];
    out[pos++] = ALPHABET[(bits >> 18) & 0x3F];
    out[pos++] = ALPHABET[(bits >> 12) & 0x3F];
    out[pos++] = ALPHABET[(bits >> 6) & 0x3F];
    out[pos++] = ALPHABET[bits & 0x3F];
    column += 4;
    if (column == LINE_LENGTH) {
      column = 0;
      if (is_chunked)
        out[pos++] = '\n';
    }
  }
  const size_t rest = input_len - i;
  if (rest > 0) {
    unsigned long bits = static_cast<unsigned long>(input[i]) << 16;
    if (rest == 2)
      bits |= static_cast<unsigned long>(input[i + 1]) << 8;
    out[pos++] = ALPHABET[(bits >> 18) & 0x3F];
    out[pos++] = ALPHABET[(bits >> 12) & 0x3F];
    out[pos++] = rest == 2 ? ALPHABET[(bits >> 6) & 0x3F] : PAD;
    out[pos++] = PAD;
  }
  // 54 bytes fill one line of 72 exactly; the loop has then already written the line feed and
  // reset the column, so no second one is added.
  if (is_chunked && (rest > 0 || column != 0))
    out[pos++] = '\n';
  out[pos] = '\0';
  *output_len = pos;
  return out;
}

unsigned char *QEL_Base64::decode(const unsigned char *input,
                                  size_t *output_len) {
  if (input == nullptr)
    return nullptr;
  const size_t end = accepted_length(input);
  unsigned char *out = new (std::nothrow) unsigned char[room_for(end)];
  if (out == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  size_t pos = 0;
  if (end == 0 || input[0] == PAD) {
    out[0] = '\0';
    *output_len = 0;
    return out;
  }
  unsigned long bits = 0;
  int pending = 0;
  for (size_t i = 0; i < end; ++i) {
    const unsigned char v = DECODER.value[input[i]];
    if (v == PAD_CLASS) {
      if (pending == 1) {
        QELIB_LOG(LM_ERROR, "Decoding incomplete: atleast 2 bits missing\n");
        delete[] out;
        return nullptr;
      }
      // Two characters hold 12 bits, one byte and 4 spare: QQ gives 16 * 64 + 16 = 1040, and 1040
      // >> 4 is 65, the letter A. Three hold 18 bits, two bytes and 2 spare.
      if (pending == 2) {
        out[pos++] = static_cast<unsigned char>(bits >> 4);
      } else if (pending == 3) {
        out[pos++] = static_cast<unsigned char>(bits >> 10);
        out[pos++] = static_cast<unsigned char>(bits >> 2);
      }
      // Clearing the count marks the group as complete for the check after the loop; whatever
      // follows the first '=' is not looked at.
      pending = 0;
      break;
    }
    if (v == SPACE_CLASS)
      continue;
    bits = (bits << 6) | v;
    if (++pending == 4) {
      out[pos++] = static_cast<unsigned char>(bits >> 16);
      out[pos++] = static_cast<unsigned char>(bits >> 8);
      out[pos++] = static_cast<unsigned char>(bits);
      bits = 0;
      pending = 0;
    }
  }
  if (pending != 0) {
    QELIB_LOG(LM_ERROR, "Decoding incomplete: atleast %d bits truncated\n",
              (4 - pending) * 6);
    delete[] out;
    return nullptr;
  }
  out[pos] = '\0';
  *output_len = pos;
  return out;
}

size_t QEL_Base64::length(const unsigned char *input) {
  return room_for(accepted_length(input));
}
