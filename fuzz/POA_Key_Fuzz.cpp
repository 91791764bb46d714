// libFuzzer target of the object keys peers send to the object adapter:
// the input, after the key prefix, goes through dispatch (a leading 0xFF
// byte sends the rest without the prefix) and through the key parser, on
// an adapter with transient and persistent POAs of both id kinds. The key
// sits in a heap block of exactly its size: a read past it is caught.
// Allowed: dispatch result 2 for a key without the prefix, else
// OBJ_ADAPTER 0 or OBJECT_NOT_EXIST 0x4F4D0002 when the adapter finds no
// POA for the key, and the POA's own answer (an exception) past one;
// a parsed name must lie inside the key and the system id must be the
// rest of it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qel/Guard_T.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Creation_Time.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/requests/ServerRequest.h"
#include "zot/standard/ObjectKey.h"
#include "zot/types/SystemException.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "POA_Key_Fuzz: %s\n", what);
  std::abort();
}

struct Server {
  CORBA::ORB_var orb;
  ZOT_Object_Adapter *adapter = nullptr;

  Server() {
    int argc = 1;
    char name[] = "POA_Key_Fuzz";
    char *argv[] = {name, nullptr};
    orb = CORBA::ORB_init(argc, argv);
    CORBA::Object_var object = orb->resolve_initial_references("RootPOA");
    ZOT_Root_POA *root = dynamic_cast<ZOT_Root_POA *>(object.in());
    adapter =
        dynamic_cast<ZOT_Object_Adapter *>(orb->orb_core()->poa_adapter());
    if (root == nullptr || adapter == nullptr)
      fail("no Root POA");
    PortableServer::POAManager_var manager = root->the_POAManager();
    const char *names[] = {"TS", "TU", "PS", "PU"};
    for (int i = 0; i < 4; ++i) {
      CORBA::PolicyList policies(2);
      policies.length(2);
      policies[0] = root->create_lifespan_policy(
          i < 2 ? PortableServer::TRANSIENT : PortableServer::PERSISTENT);
      policies[1] = root->create_id_assignment_policy(
          i % 2 == 0 ? PortableServer::SYSTEM_ID : PortableServer::USER_ID);
      PortableServer::POA_var child =
          root->create_POA(names[i], manager.in(), policies);
      PortableServer::POA_var inner =
          child->create_POA("inner", manager.in(), policies);
    }
  }
};

// Whether the adapter finds a POA for the key, as a request does.
bool names_a_poa(Server &server, const ZOT::ObjectKey &key) {
  QEL_Guard<QEL_Lock> guard(server.adapter->lock());
  CORBA::OctetSeq system_id;
  ZOT_Root_POA *poa = nullptr;
  try {
    server.adapter->locate_poa(key, system_id, poa);
  } catch (const CORBA::SystemException &) {
    return false;
  }
  if (poa == nullptr)
    fail("located no POA without raising");
  return true;
}

void dispatch(Server &server, ZOT::ObjectKey &key, bool prefixed) {
  // Past a POA the answer is the POA's (any system exception here, where
  // no servant is active); before it, only the two key faults.
  const bool past_poa = prefixed && names_a_poa(server, key);
  ZOT_OutputCDR output;
  int parse_error = 0;
  ZOT_ServerRequest request(nullptr, 1, true, false, key, "op", output, nullptr,
                            server.orb->orb_core(), parse_error);
  CORBA::Object_var forward;
  try {
    const int result = server.adapter->dispatch(key, request, forward.out());
    if (prefixed || result != ZOT_Adapter::DS_MISMATCHED_KEY)
      fail("dispatch returned");
  } catch (const CORBA::SystemException &ex) {
    if (!prefixed)
      fail("raised for a key not ours");
    if (past_poa)
      return;
    const std::string id = ex._rep_id();
    const bool key_fault =
        (id == "IDL:omg.org/CORBA/OBJ_ADAPTER:1.0" && ex.minor() == 0) ||
        (id == "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0" &&
         ex.minor() == 0x4F4D0002U);
    if (!key_fault)
      fail("not a key fault before the POA");
  }
}

void parse(const ZOT::ObjectKey &key) {
  CORBA::OctetSeq name;
  CORBA::OctetSeq system_id;
  bool root = false, persistent = false, system = false;
  ZOT::Portable_Server::Temporary_Creation_Time time;
  if (ZOT_Root_POA::parse_key(key, name, system_id, root, persistent, system,
                              time) != 0)
    return;
  const CORBA::Octet *const begin = key.get_buffer();
  const CORBA::Octet *const end = begin + key.length();
  if (name.length() != 0 &&
      (name.get_buffer() < begin || name.get_buffer() + name.length() > end))
    fail("name outside the key");
  if (time.creation_time() != nullptr && time.creation_time() + 8 > end)
    fail("creation time outside the key");
  if (system_id.length() != 0 &&
      std::memcmp(system_id.get_buffer(), end - system_id.length(),
                  system_id.length()) != 0)
    fail("system id is not the end of the key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Server server;
  if (size > 4096)
    return 0;
  const bool prefixed = size == 0 || data[0] != 0xFF;
  const size_t skip = prefixed ? 0 : 1;
  const size_t head = prefixed ? 4 : 0;
  const CORBA::ULong length = static_cast<CORBA::ULong>(head + size - skip);
  CORBA::Octet *block = new CORBA::Octet[length == 0 ? 1 : length];
  if (prefixed)
    std::memcpy(block, ZOT_Root_POA::objectkey_prefix, 4);
  if (size > skip)
    std::memcpy(block + head, data + skip, size - skip);
  ZOT::ObjectKey key(length, length, block, true);
  const bool ours =
      length > 3 && std::memcmp(block, ZOT_Root_POA::objectkey_prefix, 4) == 0;
  dispatch(server, key, ours);
  if (ours)
    parse(key);
  return 0;
}
