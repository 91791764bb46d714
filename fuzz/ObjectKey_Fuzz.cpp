// libFuzzer target of object-key parsing. Octet 0 chooses what the rest
// is:
//   bit 0 clear: the printable form of a key. A text that decodes must
//                print back to a form that decodes to the same octets; a
//                bad escape must raise CORBA::INV_OBJREF and nothing else.
//   bit 0 set:   the CDR form of a key (bit 1: big-endian), read by both
//                readers. A key read must be what the data holds and be
//                written back to the same octets; a count beyond the data
//                must fail and leave the key alone.
// The input sits in a heap block of exactly its size: a read past it is
// caught.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qel/Service_Gestalt.h"
#include "support/Broker_CDR.h"
#include "zot/types/CORBA_String.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/ORB_Core.h"
#include "zot/standard/ObjectKey.h"
#include "zot/orb/ObjectKey_Table.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"

namespace {

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "ObjectKey_Fuzz: %s\n", what.c_str());
  std::abort();
}

ZOT_ORB_Core &core() {
  static ZOT_ORB_Core c("fuzz", new QEL_Service_Gestalt);
  return c;
}

std::string octets(const ZOT::ObjectKey &k) {
  return std::string(reinterpret_cast<const char *>(k.get_buffer()),
                     k.length());
}

void printable(const uint8_t *data, size_t size) {
  // The text up to the first zero, ending where its block ends.
  const size_t n = strnlen(reinterpret_cast<const char *>(data), size);
  std::unique_ptr<char[]> text(new char[n + 1]);
  std::memcpy(text.get(), data, n);
  text[n] = '\0';
  ZOT::ObjectKey key;
  try {
    ZOT::ObjectKey::decode_string_to_sequence(key, text.get());
  } catch (const CORBA::INV_OBJREF &) {
    return;
  }
  if (key.length() > n)
    fail("more octets than characters");
  char *again = nullptr;
  ZOT::ObjectKey::encode_sequence_to_string(again, key);
  for (const char *p = again; *p != '\0'; ++p)
    if (*p != '%' && !ZOT::ObjectKey::is_legal(static_cast<CORBA::Octet>(*p)))
      fail("an illegal character printed");
  ZOT::ObjectKey back;
  try {
    ZOT::ObjectKey::decode_string_to_sequence(back, again);
  } catch (const CORBA::INV_OBJREF &) {
    fail("a printed key does not decode");
  }
  CORBA::string_free(again);
  if (octets(back) != octets(key))
    fail("printing and reading changed the key");
}

void cdr(const uint8_t *data, size_t size, int order) {
  std::unique_ptr<char[]> block(new char[size == 0 ? 1 : size]);
  if (size != 0)
    std::memcpy(block.get(), data, size);
  for (int reader = 0; reader < 2; ++reader) {
    ZOT_InputCDR in(block.get(), size, order, 1, 2, &core());
    ZOT::ObjectKey key;
    key.length(1);
    key[0] = 0x42;
    const bool ok =
        reader == 0 ? (in >> key) : ZOT::ObjectKey::demarshal_key(key, in);
    if (!ok) {
      if (key.length() != 1 || key[0] != 0x42)
        fail("a failed read changed the key");
      continue;
    }
    if (key.length() + 4 > size)
      fail("a key larger than the data");
    if (std::memcmp(key.get_buffer(), block.get() + 4, key.length()) != 0)
      fail("the key is not what the data holds");
    ZOT_OutputCDR out(size_t{0}, order);
    if (!(out << key))
      fail("a key read cannot be written");
    const qel_test::Bytes written = qel_test::written(out);
    if (written.size() != key.length() + 4 ||
        std::memcmp(written.data(), data, written.size()) != 0)
      fail("written back differently");
    ZOT::Refcounted_ObjectKey *shared = nullptr;
    if (core().object_key_table().bind(key, shared) != 0 || shared == nullptr)
      fail("the table refused a key");
    if (octets(shared->object_key()) != octets(key))
      fail("the table's copy differs");
    core().object_key_table().unbind(shared);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  if ((data[0] & 1) == 0)
    printable(data + 1, size - 1);
  else
    cdr(data + 1, size - 1, (data[0] & 2) != 0 ? 0 : 1);
  return 0;
}
