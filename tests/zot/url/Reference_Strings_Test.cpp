// Reference strings that hold no usable reference raise, never give a nil
// (or another) reference the caller cannot tell from a real one: "IOR:"
// bodies that cannot be read, URL ports and versions out of range, hosts
// in brackets (no IPv6 here), "file:" forms other than "file://<name>",
// and "file:" references that name themselves.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Service_Gestalt.h"
#include "support/Expect_Raises.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Reference_CDR.h"
#include "support/Temp_Dir.h"
#include "support/Test_IIOP_Connector.h"
#include "zot/url/CORBALOC_Parser.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/url/FILE_Parser.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/policies/Object.h"
#include "zot/types/SystemException.h"

namespace {

using qel_test::Reference_CDR;

// The minor code expected by the BAD_PARAM and INV_OBJREF rows; the MARSHAL rows expect 0 instead.
const CORBA::ULong einval = 0x5A4F0011u;

// The fields of one IIOP profile, each of which a row spoils.
struct Iiop {
  uint8_t major = 1;
  uint8_t minor = 2;
  std::string host = "127.0.0.1";
  // Signed and 64 bits wide so that -1 stays apart from 0xFFFFFFFF, which rows use as a real
  // 32-bit length to write.
  int64_t host_length = -1; // -1: the host's own
  std::string key = "echo";
  int64_t key_length = -1;
  // Only this number is written, never a component, so anything but 0 announces data that does not
  // follow.
  uint32_t components = 0;
};

// The reference: a type id, `count` (-1: 1) copies of the profile, whose
// length is given by `profile_length` (-1: its own).
struct Ior {
  Iiop iiop;
  int64_t type_id_length = -1;
  int64_t count = -1;
  int64_t profile_length = -1;
  size_t cut = 0; // octets dropped from the end
};

// Appends the bytes one by one with no length in front; a caller that needs a counted sequence
// writes the ulong first.
void octets(Reference_CDR &cdr, const std::vector<unsigned char> &bytes) {
  for (unsigned char b : bytes)
    cdr.element(&b, 1);
}

// Builds the profile's encapsulation in a CDR stream of its own, because CDR aligns an
// encapsulation from its own first octet, not from the start of the reference around it. The
// leading 1 in `head` is the byte-order flag for little-endian.
std::vector<unsigned char> body(const Iiop &p) {
  Reference_CDR cdr(false);
  const unsigned char head[] = {1, p.major, p.minor};
  octets(cdr, std::vector<unsigned char>(head, head + 3));
  const auto counted = [&cdr](const std::string &s, int64_t length, bool nul) {
    cdr.ulong(length >= 0 ? static_cast<uint32_t>(length)
                          : static_cast<uint32_t>(s.size() + (nul ? 1 : 0)));
    octets(cdr, std::vector<unsigned char>(s.begin(), s.end()));
    if (nul)
      octets(cdr, {0});
  };
  counted(p.host, p.host_length, true);
  cdr.ushort(2809);
  counted(p.key, p.key_length, false);
  cdr.ulong(p.components);
  return cdr.bytes();
}

// Writes the outer encapsulation (byte order, type id, profile count, one tagged profile) and
// turns it into hex text. The lengths are fixed before the cut, so a truncated reference still
// claims its full size.
std::string hex(const Ior &r) {
  Reference_CDR cdr(false);
  octets(cdr, {1});
  const std::string id = "IDL:Demo/Echo:1.0";
  cdr.ulong(r.type_id_length >= 0 ? static_cast<uint32_t>(r.type_id_length)
                                  : static_cast<uint32_t>(id.size() + 1));
  octets(cdr, std::vector<unsigned char>(id.begin(), id.end()));
  octets(cdr, {0});
  // Only the number varies: exactly one profile follows, so a count of 0x7FFFFFFF promises
  // profiles that are not there.
  cdr.ulong(r.count >= 0 ? static_cast<uint32_t>(r.count) : 1u);
  const std::vector<unsigned char> profile = body(r.iiop);
  cdr.ulong(0); // TAG_INTERNET_IOP
  cdr.ulong(r.profile_length >= 0 ? static_cast<uint32_t>(r.profile_length)
                                  : static_cast<uint32_t>(profile.size()));
  octets(cdr, profile);
  std::vector<unsigned char> bytes = cdr.bytes();
  // `cut` must not exceed the size, or the unsigned subtraction wraps. A cut of 9 removes the
  // component count (4 octets), the key "echo" (4) and the last octet of the key's length.
  bytes.resize(bytes.size() - r.cut);
  std::string text = "IOR:";
  for (unsigned char b : bytes) {
    // Two digits and the terminating NUL. "%02x" keeps a leading zero, so every octet gives
    // exactly two characters.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(b));
    text += pair;
  }
  return text;
}

// Lets `f` change a default Ior, so a row differs from a readable reference only in the field it
// sets.
template <class F> Ior spoilt(F f) {
  Ior r;
  f(r);
  return r;
}

// An ORB that reads "IOR:", "corbaloc:", "iiop://" and "file:" strings.
class Reference_Strings : public ::testing::Test {
protected:
  // The services go into the gestalt before the core is made with it; protocols are loaded and the
  // parser registry opened only once the core and its ORB exist.
  Reference_Strings() {
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(16, true, true));
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory, true);
    gestalt->process_directive(qel_svc_desc_ZOT_CORBALOC_Parser, true);
    gestalt->process_directive(qel_svc_desc_ZOT_FILE_Parser, true);
    gestalt->process_directive(zot_test::test_iiop_factory(), true);
    core_.reset(zot_test::make_core("references", gestalt));
    orb_ = CORBA::ORB::_zot_make_ORB(core_.get());
    zot_test::load_protocols(*core_, gestalt.get());
    core_->parser_registry().open(core_.get());
  }
  ~Reference_Strings() override {
    // Destroyed while the fixture still holds its reference and before core_, a member, goes away
    // after this body.
    orb_->destroy();
    CORBA::release(orb_);
  }

  // "file://" and a file of the scratch directory holding `text`.
  std::string file(const char *name, const std::string &text) {
    const std::string path = dir_.file(name);
    // The unnamed stream closes at the end of this statement, so the text is on disk before any
    // parser opens the file.
    std::ofstream(path) << text << "\n";
    return "file://" + path;
  }

  qel_test::TempDir dir_;
  ZOT_ORB_Core_Auto_Ptr core_;
  CORBA::ORB_ptr orb_ = nullptr;
};

// The exception type is a template argument of expect_raises, which a table cannot hold; rows
// carry this tag and the switch in the test picks the call.
enum class Raised { MARSHAL, BAD_PARAM, INV_OBJREF };

struct Row {
  const char *what;
  std::string input;
  Raised raised;
  CORBA::ULong minor;
};

TEST_F(Reference_Strings, UnreadableOrOutOfRangeReferencesRaise) {
  // The URL is formed before the file exists, since the file has to contain it. Likewise a.ior
  // names b.ior and b.ior names a.ior. Following such a cycle must end in INV_OBJREF instead of
  // reopening the files forever.
  const std::string self = "file://" + dir_.file("self.ior");
  file("self.ior", self);
  const std::string a = "file://" + dir_.file("a.ior");
  file("b.ior", a);
  file("a.ior", "file://" + dir_.file("b.ior"));
  const auto m = Raised::MARSHAL;
  const auto b = Raised::BAD_PARAM;
  // The ports 65536 and 99999 do not fit 16 bits; 65535, the largest that does, is accepted in
  // TheLimitsStillRead.
  const Row rows[] = {
      {"nothing after IOR:", "IOR:", m, 0},
      {"truncated", hex(spoilt([](Ior &r) { r.cut = 9; })), m, 0},
      {"profile count 0x7FFFFFFF",
       hex(spoilt([](Ior &r) { r.count = 0x7FFFFFFF; })), m, 0},
      {"type id length 0xFFFFFFFF",
       hex(spoilt([](Ior &r) { r.type_id_length = 0xFFFFFFFF; })), m, 0},
      {"type id length 0", hex(spoilt([](Ior &r) { r.type_id_length = 0; })), m,
       0},
      {"profile length 0xFFFFFFFF",
       hex(spoilt([](Ior &r) { r.profile_length = 0xFFFFFFFF; })), m, 0},
      {"profile length 0", hex(spoilt([](Ior &r) { r.profile_length = 0; })), m,
       0},
      {"host length 0xFFFFFFFF",
       hex(spoilt([](Ior &r) { r.iiop.host_length = 0xFFFFFFFF; })), m, 0},
      {"key length 0xFFFFFFFF",
       hex(spoilt([](Ior &r) { r.iiop.key_length = 0xFFFFFFFF; })), m, 0},
      {"IIOP version 1.9", hex(spoilt([](Ior &r) { r.iiop.minor = 9; })), m, 0},
      {"0x10000000 components",
       hex(spoilt([](Ior &r) { r.iiop.components = 0x10000000; })), m, 0},
      {"corbaloc port 99999", "corbaloc:iiop:1.2@127.0.0.1:99999/echo", b,
       einval},
      {"corbaloc port 65536", "corbaloc:iiop:127.0.0.1:65536/echo", b, einval},
      {"iiop:// port 99999", "iiop://127.0.0.1:99999/echo", b, einval},
      {"version without minor", "corbaloc:iiop:1.@127.0.0.1:1/echo", b, einval},
      {"empty version", "corbaloc:iiop:@:/echo", b, einval},
      {"version not digits", "iiop://x.2@127.0.0.1:1/echo", b, einval},
      {"an empty bracketed host", "corbaloc:iiop:[]:2809", Raised::INV_OBJREF,
       einval},
      {"an empty bracketed host and a key", "corbaloc:iiop:1.2@[]:2809/echo",
       Raised::INV_OBJREF, einval},
      {"a bracketed IPv6 host", "corbaloc::[::1]:2809/echo", Raised::INV_OBJREF,
       einval},
      {"iiop:// with an empty bracketed host", "iiop://[]:2809/echo",
       Raised::INV_OBJREF, einval},
      {"a bracketed name", "corbaloc:iiop:[localhost]/echo", Raised::INV_OBJREF,
       einval},
      {"file: without //", "file:XX" + dir_.file("self.ior"),
       Raised::INV_OBJREF, einval},
      {"file: with one /", "file:" + dir_.file("self.ior"), Raised::INV_OBJREF,
       einval},
      {"file: with no name", "file://", Raised::INV_OBJREF, einval},
      {"a file naming itself", self, Raised::INV_OBJREF, einval},
      {"two files naming each other", a, Raised::INV_OBJREF, einval},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.input);
    // ADD_FAILURE is reached only when nothing was raised, and tells whether the caller got nil or
    // a reference.
    const std::function<void()> call = [&] {
      CORBA::Object_var obj = orb_->string_to_object(row.input.c_str());
      ADD_FAILURE() << (CORBA::is_nil(obj.in()) ? "nil" : "a reference");
    };
    switch (row.raised) {
    case Raised::MARSHAL:
      zot_test::expect_raises<CORBA::MARSHAL>(row.minor, call);
      break;
    case Raised::BAD_PARAM:
      zot_test::expect_raises<CORBA::BAD_PARAM>(row.minor, call);
      break;
    case Raised::INV_OBJREF:
      zot_test::expect_raises<CORBA::INV_OBJREF>(row.minor, call);
      break;
    }
  }
}

// The same strings at the edges of what is allowed still give references.
TEST_F(Reference_Strings, TheLimitsStillRead) {
  // Evaluated from the inside out: 1.ior holds the IOR, 2.ior the URL of 1.ior, and 3.ior that of
  // 2.ior. Files may therefore refer to files, as long as the chain ends.
  const std::string nested =
      file("3.ior", file("2.ior", file("1.ior", hex(Ior()))));
  // The unspoilt Ior is the baseline for the spoilt rows. Leading zeros in "00080" do not put a
  // port out of range, port 0 is allowed, and an '@' after the '/' belongs to the key, not to a
  // version.
  for (const std::string &text :
       {hex(Ior()), std::string("corbaloc:iiop:1.1@127.0.0.1:65535/echo"),
        std::string("iiop://1.0@127.0.0.1:00080/echo"),
        std::string("corbaloc:iiop:127.0.0.1:0/e@cho"), nested}) {
    SCOPED_TRACE(text);
    CORBA::Object_var obj = orb_->string_to_object(text.c_str());
    EXPECT_FALSE(CORBA::is_nil(obj.in()));
  }
  // A version well formed but not spoken is the profile's own refusal.
  zot_test::expect_raises<CORBA::INV_OBJREF>(einval, [&] {
    // A two-digit minor version passes the syntax check that gives BAD_PARAM for "1." and "x.2",
    // hence the other exception type here.
    orb_->string_to_object("corbaloc:iiop:1.10@127.0.0.1:1/echo");
  });
}

} // namespace
