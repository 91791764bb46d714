#ifndef QEL_TEST_SUPPORT_PROFILE_DOUBLES_H
#define QEL_TEST_SUPPORT_PROFILE_DOUBLES_H

// What reading references needs before the client side's connector
// registry exists:
// - read_tag0_or_unknown(): a registry double that knows tag 0 (an IIOP
//   profile decoded from its encapsulation) and keeps any other tag as an
//   unknown profile; Tag0_Reader installs it for a scope;
// - make_reference_core(): a test core (see ORB_Core_Doubles.h) whose
//   resource factory reads references eagerly or lazily;
// - key_of(): an object key spelled as text.

#include <cstring>
#include <string>

#include "qel/Dynamic_Service_T.h"
#include "support/ORB_Core_Doubles.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/cdr/InputCDR.h"
#include "zot/policies/Object.h"
#include "zot/invocation/Unknown_Profile.h"

namespace zot_test {

inline ZOT::ObjectKey key_of(const std::string &text) {
  ZOT::ObjectKey key;
  key.length(static_cast<CORBA::ULong>(text.size()));
  for (size_t i = 0; i < text.size(); ++i)
    key[static_cast<CORBA::ULong>(i)] = static_cast<CORBA::Octet>(text[i]);
  return key;
}

inline ZOT_Profile *read_tag0_or_unknown(ZOT_ORB_Core *core,
                                         ZOT_InputCDR &cdr) {
  CORBA::ULong tag = 0;
  if (!(cdr >> tag))
    return nullptr;
  if (tag != IOP::TAG_INTERNET_IOP) {
    ZOT_Unknown_Profile *const unknown = new ZOT_Unknown_Profile(tag, core);
    if (unknown->decode(cdr) == -1) {
      unknown->_decr_refcnt();
      return nullptr;
    }
    return unknown;
  }
  CORBA::ULong length = 0;
  if (!(cdr >> length) || length > cdr.length())
    return nullptr;
  ZOT_InputCDR body(cdr, length, core);
  if (!body.good_bit() || !cdr.skip_bytes(length))
    return nullptr;
  ZOT_IIOP_Profile *const profile = new ZOT_IIOP_Profile(core);
  if (profile->decode(body) == -1) {
    profile->_decr_refcnt();
    return nullptr;
  }
  return profile;
}

class Tag0_Reader {
public:
  Tag0_Reader() : previous_(ZOT::tagged_profile_reader()) {
    ZOT::tagged_profile_reader(&read_tag0_or_unknown);
  }
  ~Tag0_Reader() { ZOT::tagged_profile_reader(previous_); }
  Tag0_Reader(const Tag0_Reader &) = delete;
  Tag0_Reader &operator=(const Tag0_Reader &) = delete;

private:
  ZOT::Tagged_Profile_Reader previous_;
};

// A running test core with the built-in resource factory, told
// "-ORBResourceUsage lazy" when `lazy`.
inline ZOT_ORB_Core *make_reference_core(const char *id, bool lazy) {
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
      new QEL_Service_Gestalt(16, true, true));
  gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory, true);
  ZOT_ORB_Core *const core = make_core(id, gestalt);
  if (lazy) {
    char option[] = "-ORBResourceUsage";
    char value[] = "lazy";
    char *argv[] = {option, value, nullptr};
    core->resource_factory()->init(2, argv);
  }
  return core;
}

} // namespace zot_test

#endif // QEL_TEST_SUPPORT_PROFILE_DOUBLES_H
