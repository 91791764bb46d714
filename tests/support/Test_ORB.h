#ifndef ZOT_TEST_SUPPORT_TEST_ORB_H
#define ZOT_TEST_SUPPORT_TEST_ORB_H

// A running core on a recording reactor with its CORBA::ORB object, for
// tests of what an ORB does with strings and names, without start-up.

#include <string>

#include "support/ORB_Core_Doubles.h"
#include "support/Recording_Reactor_Impl.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/IOR_Parser.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"

namespace zot_test {

// One profile of a protocol no ORB here loads (tag 0xf0, four octets, kept
// as received) for "IDL:Foo:1.0", little-endian, as object_to_string writes
// it. (Four octets are no IIOP body: with tag 0 the IIOP protocol refuses
// the reference.)
constexpr char foo_ior[] = "IOR:010000000c00000049444c3a466f6f3a312e30000100"
                           "0000f000000004000000"
                           "01020304";

class Test_ORB {
public:
  explicit Test_ORB(
      const char *id = "test",
      QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt = nullptr) {
    next_lane_reactor() = &reactor_;
    if (gestalt.get() == nullptr)
      gestalt = new QEL_Service_Gestalt(16, true, true);
    // URL-form references go through the lane's connectors, which the
    // resource factory provides.
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory,
                               false);
    core_.reset(make_core(id, gestalt));
    orb_ = CORBA::ORB::_zot_make_ORB(core_.get());
  }
  ~Test_ORB() {
    if (orb_->orb_core() != nullptr)
      orb_->destroy();
    CORBA::release(orb_);
    core_.reset();
    next_lane_reactor() = nullptr;
  }
  Test_ORB(const Test_ORB &) = delete;
  Test_ORB &operator=(const Test_ORB &) = delete;

  CORBA::ORB_ptr orb() const { return orb_; }
  ZOT_ORB_Core &core() const { return *core_; }

  // `obj` (released here) in its "IOR:" form; "" for nil.
  std::string written(CORBA::Object_ptr obj) const {
    CORBA::Object_var held(obj);
    if (CORBA::is_nil(held.in()))
      return "";
    CORBA::String_var text(orb_->object_to_string(held.in()));
    return text.in();
  }
  // What `parser` makes of `url`, written back; "" for nil.
  std::string parsed(ZOT_IOR_Parser &parser, const std::string &url) const {
    return written(parser.parse_string(url.c_str(), orb_));
  }

private:
  qel_test::Recording_Reactor_Impl impl_;
  QEL_Reactor reactor_{&impl_, false};
  ZOT_ORB_Core_Auto_Ptr core_;
  CORBA::ORB_ptr orb_ = nullptr;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_TEST_ORB_H
