// libFuzzer target of the Base64 decoder: arbitrary bytes decoded as a
// text. Besides surviving every input, a decode must keep its promises:
// the bytes fit the size length() announces and are NUL-terminated, and
// encoding them again (chunked or not) decodes to the same bytes. The input
// itself, encoded, must decode back to the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "qel/Base64.h"
#include "support/Log_Capture.h"

namespace {

typedef std::unique_ptr<unsigned char[]> Bytes;

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "Base64_Fuzz: %s\n", what);
  std::abort();
}

// Encodes `bytes` and decodes the text again.
std::string round_trip(const std::string &bytes, bool chunked) {
  size_t text_len = 0;
  Bytes text(
      QEL_Base64::encode(reinterpret_cast<const unsigned char *>(bytes.data()),
                         bytes.size(), &text_len, chunked));
  if (!text)
    fail("encoding failed");
  size_t n = 0;
  Bytes back(QEL_Base64::decode(text.get(), &n));
  if (!back)
    fail("an encoded text does not decode");
  return std::string(reinterpret_cast<char *>(back.get()), n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static qel_test::Quiet_Log *quiet = new qel_test::Quiet_Log;
  quiet->capture.texts.clear();
  quiet->capture.types.clear();

  // The decoder reads up to the first NUL.
  const std::string input(reinterpret_cast<const char *>(data), size);
  const auto *text = reinterpret_cast<const unsigned char *>(input.c_str());
  size_t n = 0;
  Bytes out(QEL_Base64::decode(text, &n));
  if (out) {
    if (n + 1 > QEL_Base64::length(text))
      fail("more bytes than length() announced");
    if (out[n] != '\0')
      fail("the decoded bytes are not NUL-terminated");
    const std::string bytes(reinterpret_cast<char *>(out.get()), n);
    if (round_trip(bytes, true) != bytes || round_trip(bytes, false) != bytes)
      fail("decoded bytes do not survive another round");
  } else if (quiet->capture.texts.empty()) {
    fail("a refused text logged nothing");
  }
  if (round_trip(input, size % 2 == 0) != input)
    fail("the input does not survive a round trip");
  return 0;
}
