// libFuzzer target of the reference reader with IIOP profiles decoded
// (not kept as raw octets): the input is a CDR encapsulation of an IOR
// (its first octet the byte order). Whatever is read, eagerly or lazily,
// must be written back as octets that read to a reference written the
// same way again; the standard operations that need no request must work
// on it; bad input must only make the read fail.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/Profile_Doubles.h"
#include "zot/cdr/InputCDR.h"
#include "zot/invocation/MProfile.h"
#include "zot/policies/Object.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "IOR_Profile_Fuzz: %s\n", what);
  std::abort();
}

ZOT_ORB_Core *core(bool lazy) {
  static zot_test::Tag0_Reader reader;
  static ZOT_ORB_Core *const eager_core =
      zot_test::make_reference_core("fuzz-eager", false);
  static ZOT_ORB_Core *const lazy_core =
      zot_test::make_reference_core("fuzz-lazy", true);
  return lazy ? lazy_core : eager_core;
}

// The reference read from `octets` (an encapsulation), or null.
CORBA::Object_ptr read(const char *octets, size_t size, bool lazy) {
  if (size == 0)
    return nullptr;
  ZOT_InputCDR in(octets, size, octets[0] == 0 ? 0 : 1, 1, 2, core(lazy));
  CORBA::Octet order = 0;
  CORBA::Object_ptr obj = nullptr;
  if (!in.read_octet(order) || !(in >> obj))
    return nullptr;
  return obj;
}

std::vector<char> written(CORBA::Object_ptr obj) {
  ZOT_OutputCDR out;
  if (!(out << static_cast<CORBA::Octet>(out.byte_order())) || !(out << obj))
    fail("a reference read could not be written");
  std::vector<char> octets;
  for (const QEL_Message_Block *mb = out.begin(); mb != nullptr;
       mb = mb->cont())
    octets.insert(octets.end(), mb->rd_ptr(), mb->wr_ptr());
  return octets;
}

// The operations that need no request.
void use(CORBA::Object_ptr obj) {
  (void)obj->_hash(0);
  (void)obj->_hash(97);
  (void)obj->_is_equivalent(obj);
  try {
    delete obj->_key();
  } catch (const CORBA::SystemException &) {
  }
  ZOT_Stub *const stub = obj->_stubobj();
  if (stub == nullptr)
    return;
  const ZOT_MProfile &profiles = stub->base_profiles();
  for (CORBA::ULong i = 0; i < profiles.profile_count(); ++i) {
    ZOT_Profile *const p = profiles.get_profile(i);
    CORBA::string_free(p->to_string());
    (void)p->hash(1000);
    (void)p->create_tagged_profile();
    (void)p->is_equivalent(profiles.get_profile(0));
  }
}

void round_trip(CORBA::Object_ptr obj, bool lazy) {
  const std::vector<char> first = written(obj);
  CORBA::Object_ptr again = read(first.data(), first.size(), lazy);
  if (again == nullptr)
    fail("a reference written could not be read back");
  const std::vector<char> second = written(again);
  CORBA::release(again);
  if (first != second)
    fail("a reference read back is written differently");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Received data is 8-aligned.
  std::vector<uint64_t> storage(size / 8 + 1);
  std::memcpy(storage.data(), data, size);
  const char *const octets = reinterpret_cast<const char *>(storage.data());
  for (bool lazy : {false, true}) {
    CORBA::Object_ptr obj = read(octets, size, lazy);
    if (obj == nullptr)
      continue;
    round_trip(obj, lazy);
    use(obj);
    CORBA::release(obj);
  }
  return 0;
}
