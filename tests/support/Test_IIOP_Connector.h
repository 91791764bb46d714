#ifndef QEL_TEST_SUPPORT_TEST_IIOP_CONNECTOR_H
#define QEL_TEST_SUPPORT_TEST_IIOP_CONNECTOR_H

// A stand-in for the IIOP connector on the reference-reading road: it
// reads IIOP addresses (":", "iiop:" or "iioploc:" in any case) and IIOP
// profile bodies into real IIOP profiles, and makes no connections. Its
// protocol factory is registered as "IIOP_Factory", so a core's lanes open it
// as their IIOP connector:
//
//   gestalt->process_directive(zot_test::test_iiop_factory(), true);
//   zot_test::load_protocols(*core, gestalt.get());

#include <cstring>
#include <strings.h>

#include "qel/Service_Config.h"
#include "qel/Static_Svc_Descriptor.h"
#include "zot/transport/Connector.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/orb/ORB_Core.h"
#include "zot/transport/Protocol_Factory.h"
#include "zot/orb/Resource_Factory.h"

namespace zot_test {

class Test_IIOP_Connector : public ZOT_Connector {
public:
  Test_IIOP_Connector() : ZOT_Connector(0) {}
  int open(ZOT_ORB_Core *core) override {
    orb_core(core);
    return 0;
  }
  int close() override { return 0; }
  // An IIOP profile read from its body, or null.
  ZOT_Profile *create_profile(ZOT_InputCDR &cdr) override {
    ZOT_Profile *const profile = new ZOT_IIOP_Profile(orb_core());
    if (profile->decode(cdr) == -1) {
      profile->_decr_refcnt();
      return nullptr;
    }
    return profile;
  }
  int check_prefix(const char *text) override {
    if (text[0] == ':')
      return 0;
    for (const char *name : {"iiop:", "iioploc:"})
      if (::strncasecmp(text, name, std::strlen(name)) == 0)
        return 0;
    return -1;
  }
  char object_key_delimiter() const override { return '/'; }

protected:
  ZOT_Profile *make_profile() override {
    return new ZOT_IIOP_Profile(orb_core());
  }
};

class Test_IIOP_Factory : public ZOT_Protocol_Factory {
public:
  Test_IIOP_Factory() : ZOT_Protocol_Factory(0) {}
  int init(int, char *[]) override { return 0; }
  int match_prefix(const QEL_String_Base<char> &) override { return 1; }
  const char *prefix() const override { return "iiop"; }
  char options_delimiter() const override { return '/'; }
  ZOT_Acceptor *make_acceptor() override { return nullptr; }
  ZOT_Connector *make_connector() override { return new Test_IIOP_Connector; }
  int requires_explicit_endpoint() const override { return 0; }
};

extern "C" inline void _gobble_Test_IIOP_Factory(void *object) {
  delete static_cast<QEL_Service_Object *>(object);
}
extern "C" inline void *_make_Test_IIOP_Factory(gobbler *out) {
  if (out != nullptr)
    *out = _gobble_Test_IIOP_Factory;
  return static_cast<QEL_Service_Object *>(new Test_IIOP_Factory);
}

inline QEL_Static_Svc_Descriptor &test_iiop_factory() {
  static QEL_Static_Svc_Descriptor descriptor = {
      "IIOP_Factory", SVC_OBJ_T, _make_Test_IIOP_Factory,
      DELETE_OBJECT | DELETE_SELF, 0};
  return descriptor;
}

// Loads the core's protocols as start-up would, from `gestalt`.
inline int load_protocols(ZOT_ORB_Core &core, QEL_Service_Gestalt *gestalt) {
  QEL_Service_Config_Guard ours(gestalt);
  ZOT_Resource_Factory *const resources = core.resource_factory();
  return resources != nullptr ? resources->init_protocol_factories() : -1;
}

} // namespace zot_test

#endif // QEL_TEST_SUPPORT_TEST_IIOP_CONNECTOR_H
