// libFuzzer target of the naming protocol's record decoding (what the name
// proxy does with every record a name server sends): arbitrary bytes, with
// their own length word, read as a request record.
//
// Besides surviving every input, a record that decodes encodes to an image
// that decodes to the same fields and type text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qel/Name_Request_Reply.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "Name_Request_Fuzz: %s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > QEL_Name_Request::MAX_MESSAGE_SIZE + 64)
    return 0;
  std::unique_ptr<QEL_Name_Request> request(new QEL_Name_Request);
  if (request->decode(data, size) != 0)
    return 0;
  if (request->length() != size)
    fail("decoded a length other than what arrived");
  std::unique_ptr<unsigned char[]> image(
      new unsigned char[QEL_Name_Request::MAX_MESSAGE_SIZE]);
  const uint32_t length = request->encode(image.get());
  if (length != size)
    fail("encoded another length");
  std::unique_ptr<QEL_Name_Request> again(new QEL_Name_Request);
  if (again->decode(image.get(), length) != 0)
    fail("its own image does not decode");
  if (again->msg_type() != request->msg_type() ||
      again->name_len() != request->name_len() ||
      again->value_len() != request->value_len() ||
      again->type_len() != request->type_len() ||
      std::memcmp(again->type(), request->type(), request->type_len() + 1) != 0)
    fail("the round trip changed the record");
  return 0;
}
