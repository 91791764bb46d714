// libFuzzer target of the system ids clients send inside object keys, as a
// POA's active object map reads them: the user id recovered from the id,
// then the transient and persistent lookups through the active hint, and
// the active maps' own key decoding. The input sits in a heap block of
// exactly its size: a read past it is caught. A lookup may only find an
// entry the id names: for the persistent map one whose user id is the id's,
// for the active maps the binding of the slot key in its first 8 octets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/Map_Servant.h"
#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Id_Assignment_Strategy.h"
#include "zot/portable_server/Id_Hint_Strategy.h"
#include "zot/portable_server/Id_Uniqueness_Strategy.h"
#include "zot/portable_server/Lifespan_Strategy.h"
#include "zot/portable_server/Map_Instances.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "System_Id_Fuzz: %s\n", what);
  std::abort();
}

struct Maps {
  ZOT_Active_Object_Map transient{0, 1, 0, {}};
  ZOT_Active_Object_Map persistent{1, 1, 1, {}};
  ZOT_User_Id_Active_Map user_ids{4};
  ZOT_System_Id_Active_Map system_ids{4};
  zot_test::Map_Servant servants[3];
  std::vector<CORBA::OctetSeq> keys;

  Maps() {
    // Slots bound, freed and bound again, so generations differ.
    for (int round = 0; round < 2; ++round)
      for (zot_test::Map_Servant &s : servants) {
        ZOT_Active_Object_Map_Entry *entry = nullptr;
        if (transient.id_assignment_strategy().bind_using_system_id(
                round == 0 ? nullptr : &s, -1, entry) != 0)
          fail("bind");
        if (round == 0 &&
            transient.id_uniqueness_strategy().unbind_using_user_id(
                CORBA::OctetSeq(entry->user_id_)) != 0)
          fail("unbind");
      }
    const unsigned char names[][2] = {{'A', 0}, {'B', 'B'}, {'C', 1}};
    for (int i = 0; i < 3; ++i) {
      CORBA::OctetSeq id(2, 2, const_cast<unsigned char *>(names[i]));
      ZOT_Active_Object_Map_Entry *entry = nullptr;
      if (persistent.id_uniqueness_strategy().bind_using_user_id(
              &servants[i], id, -1, entry) != 0)
        fail("bind");
      CORBA::OctetSeq key(id);
      if (user_ids.bind_modify_key(entry, key) != 0)
        fail("bind");
      CORBA::OctetSeq plain(id);
      if (system_ids.bind_modify_key(entry, plain) != 0)
        fail("bind");
      keys.push_back(plain);
    }
    if (system_ids.unbind(keys[1]) != 0 ||
        system_ids.bind_modify_key(nullptr, keys[1]) != 0)
      fail("rebind");
  }
};

void look_up(ZOT_Active_Object_Map &map, const CORBA::OctetSeq &system_id,
             bool persistent) {
  CORBA::OctetSeq user_id;
  if (map.id_hint_strategy().recover_key(system_id, user_id) != 0)
    return;
  if (user_id.length() > system_id.length())
    fail("user id longer than the system id");
  ZOT_ServantBase *servant = nullptr;
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  const int result =
      map.lifespan_strategy().find_servant_using_system_id_and_user_id(
          system_id, user_id, servant, entry);
  if (result != 0) {
    if (entry != nullptr)
      fail("entry given with a miss");
    return;
  }
  if (entry == nullptr || entry->servant_ != servant)
    fail("found without its entry");
  if (persistent && !QEL_Equal_To<CORBA::OctetSeq>()(entry->user_id_, user_id))
    fail("persistent lookup trusted another object's hint");
}

template <class MAP> void decode(MAP &map, const CORBA::OctetSeq &key) {
  typename MAP::expanded_value *slot = nullptr;
  if (map.find(key, slot) != 0)
    return;
  if (key.length() < 8 || slot->first.length() < 8 ||
      std::memcmp(slot->first.get_buffer(), key.get_buffer(), 8) != 0)
    fail("active map found a binding the key does not name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Maps maps;
  if (size > 4096)
    return 0;
  CORBA::OctetSeq system_id(static_cast<CORBA::ULong>(size));
  system_id.length(static_cast<CORBA::ULong>(size));
  if (size != 0)
    std::memcpy(system_id.get_buffer(), data, size);
  look_up(maps.transient, system_id, false);
  look_up(maps.persistent, system_id, true);
  decode(maps.user_ids, system_id);
  decode(maps.system_ids, system_id);
  return 0;
}
