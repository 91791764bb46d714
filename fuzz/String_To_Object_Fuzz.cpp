// libFuzzer target of CORBA::ORB::string_to_object: "IOR:" hex, the
// "corbaloc:" forms and anything else. The input is the string (up to its
// first zero). Bad text must raise a CORBA exception and nothing else; a
// reference read from "IOR:" hex must be written back as hex that reads
// to a reference written the same way again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "zot/url/CORBALOC_Parser.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/Default_Thread_Lane_Resources_Manager.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"
#include "zot/types/SystemException.h"
#include "zot/types/UserException.h"

namespace {

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "String_To_Object_Fuzz: %s\n", what.c_str());
  std::abort();
}

// One running core with the default resource factory, lanes and protocols
// and the corbaloc: parser, and its ORB object; both live until the
// process ends. Addresses reach the protocols' connectors.
CORBA::ORB_ptr orb() {
  static CORBA::ORB_ptr const the_orb = [] {
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(8, true, true));
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory, true);
    gestalt->process_directive(qel_svc_desc_ZOT_CORBALOC_Parser, true);
    gestalt->process_directive(
        qel_svc_desc_ZOT_Default_Thread_Lane_Resources_Manager_Factory, true);
    auto *const core = new ZOT_ORB_Core("fuzz", gestalt);
    core->mark_running();
    {
      QEL_Service_Config_Guard ours(gestalt.get());
      core->resource_factory()->init_protocol_factories();
    }
    if (core->parser_registry().open(core) != 0)
      fail("no parser registry");
    return CORBA::ORB::_zot_make_ORB(core);
  }();
  return the_orb;
}

std::string written(CORBA::Object_ptr obj) {
  CORBA::String_var text(orb()->object_to_string(obj));
  if (text.in() == nullptr)
    fail("no string written");
  return text.in();
}

void round_trip(CORBA::Object_ptr obj) {
  const std::string first = written(obj);
  CORBA::Object_ptr again = orb()->string_to_object(first.c_str());
  const std::string second = written(again);
  CORBA::release(again);
  if (first != second)
    fail("written twice differently: " + first + " / " + second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data),
                         strnlen(reinterpret_cast<const char *>(data), size));
  CORBA::Object_ptr obj = CORBA::Object::_nil();
  try {
    obj = orb()->string_to_object(text.c_str());
  } catch (const CORBA::SystemException &) {
    return 0;
  } catch (const CORBA::UserException &) {
    return 0;
  }
  if (text.compare(0, 4, "IOR:") == 0)
    round_trip(obj);
  CORBA::release(obj);
  return 0;
}
