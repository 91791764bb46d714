/*
 * Builds the tables that tie object ids to servants and keeps them in step. The constructor
 * settles the process-wide id layout first, then lets the policies and the resulting options
 * select the strategies, the servant map and the user-id map. The strategies get a pointer back to
 * the map, and bind_entry enters an entry in the hint, the user-id map and the servant map as one
 * step. The destructor frees entries by walking the user-id map. The layout word is shared by the
 * maps of all ORBs in the process and is therefore atomic, while the maps and strategies belong to
 * one object.
 */
#include "zot/portable_server/Active_Object_Map.h"

#include <atomic>
#include <new>
#include <string>

#include "zot/types/CORBA_String.h"
#include "zot/types/Debug.h"
#include "zot/types/SystemException.h"
#include "zot/portable_server/Id_Assignment_Strategy.h"
#include "zot/portable_server/Id_Hint_Strategy.h"
#include "zot/portable_server/Id_Uniqueness_Strategy.h"
#include "zot/portable_server/Lifespan_Strategy.h"
#include "zot/portable_server/Map_Instances.h"
#include "zot/portable_server/Servant_Base.h"

namespace {

// The id layout every map of the process follows, fixed once: the system
// id size in the low byte, then the three options that decide the layout.
// 0 until fixed. One word, so that two ORBs opening their first POAs at once
// agree on one layout.
std::atomic<uint32_t> id_layout{0};
std::atomic<bool> layout_override_logged{false};

constexpr uint32_t size_mask = 0xFF;
constexpr uint32_t reactivation_bit = 1u << 8;
constexpr uint32_t hint_bit = 1u << 9;
// The lookup code takes the two bits from here up, above the size octet and the two flags.
constexpr unsigned demux_shift = 10;

constexpr CORBA::Long linear = 0;
constexpr CORBA::Long dynamic = 1;

// With reactivation the hint decides: 4 octets for the id alone, or 12 when the hint's slot key
// stands in front of it. Without reactivation the lookup strategy decides, and a value other than
// linear or dynamic means 8.
uint32_t system_id_size_for(const ZOT_Active_Object_Map::Parameters &p) {
  if (p.allow_reactivation_of_system_ids_)
    return p.use_active_hint_in_ids_ ? 12 : 4;
  const CORBA::Long demux = p.object_lookup_strategy_for_system_id_policy_;
  return demux == linear || demux == dynamic ? 4 : 8;
}

// Packs size and options into one word. Reactivation with the hint and lookup code 2 gives 12 +
// 256 + 512 + 2048 = 0xB0C. The size is at least 4, so a packed layout is never 0 and cannot be
// mistaken for the unset state.
uint32_t layout_of(const ZOT_Active_Object_Map::Parameters &p) {
  const CORBA::Long demux = p.object_lookup_strategy_for_system_id_policy_;
  const uint32_t demux_code = demux == linear ? 0 : demux == dynamic ? 1 : 2;
  return system_id_size_for(p) |
         (p.allow_reactivation_of_system_ids_ ? reactivation_bit : 0) |
         (p.use_active_hint_in_ids_ ? hint_bit : 0) |
         (demux_code << demux_shift);
}

// The parameters with the layout options of the process's layout.
ZOT_Active_Object_Map::Parameters
following(uint32_t layout, ZOT_Active_Object_Map::Parameters params) {
  params.allow_reactivation_of_system_ids_ = (layout & reactivation_bit) != 0;
  params.use_active_hint_in_ids_ = (layout & hint_bit) != 0;
  params.object_lookup_strategy_for_system_id_policy_ =
      static_cast<CORBA::Long>((layout >> demux_shift) & 3);
  return params;
}

// This map's parameters, once the process's layout is fixed: a map whose
// options would give system ids of another size follows the first map's,
// or the key parser would cut its ids wrongly.
ZOT_Active_Object_Map::Parameters
effective_parameters(const ZOT_Active_Object_Map::Parameters &params) {
  ZOT_Active_Object_Map::set_system_id_size(params);
  const uint32_t layout = id_layout.load();
  // Compares sizes, not whole layouts: reactivation without the hint and linear lookup without
  // reactivation both give 4, so such maps can each keep their own options in one process.
  if ((layout & size_mask) == system_id_size_for(params))
    return params;
  // The exchange lets one thread through, once per process, however many maps are overridden.
  if (!layout_override_logged.exchange(true))
    ZOTLIB_LOG(LM_WARNING,
               "ZOT (%P|%t) - ZOT_Active_Object_Map: system ids of this "
               "process are %u octets; -ORBAllowReactivationOfSystemids, "
               "-ORBActiveHintInIds and -ORBSystemidPolicyDemuxStrategy of "
               "this ORB are overridden by those of the first POA's\n",
               static_cast<unsigned>(layout & size_mask));
  return following(layout, params);
}

[[noreturn]] void no_memory() {
  throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
}

// A throw from here leaves the map's constructor, and the parts made before it are still freed
// because unique_ptr members already hold them.
template <class T, class... ARGS> T *make(ARGS &&...args) {
  T *made = new (std::nothrow) T(std::forward<ARGS>(args)...);
  if (made == nullptr)
    no_memory();
  return made;
}

// Two digits per octet, high half first: the octets 10 and 255 become 0x0aff.
std::string hex(const CORBA::OctetSeq &id) {
  static const char digits[] = "0123456789abcdef";
  std::string text("0x");
  for (CORBA::ULong i = 0; i < id.length(); ++i) {
    text += digits[id[i] >> 4];
    text += digits[id[i] & 0xF];
  }
  return text;
}

} // namespace

ZOT_Active_Object_Map::ZOT_Active_Object_Map(int user_id_policy,
                                             int unique_id_policy,
                                             int persistent_id_policy,
                                             const Parameters &creation) {
  // Must come before any choice below, since an overridden option changes which hint strategy and
  // user-id map are made.
  const Parameters params = effective_parameters(creation);
  const CORBA::ULong size = params.active_object_map_size_;

  if (unique_id_policy)
    id_uniqueness_strategy_.reset(make<ZOT_Unique_Id_Strategy>());
  else
    id_uniqueness_strategy_.reset(make<ZOT_Multiple_Id_Strategy>());

  if (persistent_id_policy)
    lifespan_strategy_.reset(make<ZOT_Persistent_Strategy>());
  else
    lifespan_strategy_.reset(make<ZOT_Transient_Strategy>());

  if (user_id_policy)
    id_assignment_strategy_.reset(make<ZOT_User_Id_Strategy>());
  else if (unique_id_policy)
    id_assignment_strategy_.reset(
        make<ZOT_System_Id_With_Unique_Id_Strategy>());
  else
    id_assignment_strategy_.reset(
        make<ZOT_System_Id_With_Multiple_Id_Strategy>());

  // True when ids must be bindable under a value given from outside: user ids, and system ids that
  // may be activated again.
  const bool user_ids_kept =
      user_id_policy || params.allow_reactivation_of_system_ids_;
  if (user_ids_kept && params.use_active_hint_in_ids_) {
    id_hint_strategy_.reset(make<ZOT_Active_Hint_Strategy>(size));
    using_active_maps_ = true;
  } else {
    id_hint_strategy_.reset(make<ZOT_No_Hint_Strategy>());
  }

  // Without unique ids one servant may stand under several ids, so no servant-to-entry map is made
  // and the pointer stays null.
  if (unique_id_policy) {
    if (params.reverse_object_lookup_strategy_for_unique_id_policy_ == linear)
      servant_map_.reset(make<ZOT_Servant_Linear_Map>(size));
    else
      servant_map_.reset(make<ZOT_Servant_Hash_Map>(size));
  }

  // Reactivated system ids are looked up like user ids, so the user-id option governs them too.
  const CORBA::Long demux =
      user_ids_kept ? params.object_lookup_strategy_for_user_id_policy_
                    : params.object_lookup_strategy_for_system_id_policy_;
  if (demux == linear) {
    user_id_map_.reset(make<ZOT_User_Id_Linear_Map>(size));
  } else if (demux == dynamic || user_ids_kept) {
    // An active map picks its own slots and refuses a key chosen by the caller, so kept ids get
    // the hash map even when the option asks for neither linear nor dynamic lookup.
    user_id_map_.reset(make<ZOT_User_Id_Hash_Map>(size));
  } else {
    user_id_map_.reset(make<ZOT_User_Id_Active_Map>(size));
    using_active_maps_ = true;
  }

  // The strategies keep working through this map, so they are tied to it once its parts exist. The
  // hint strategy is not: bind_entry hands it the entry on each call.
  id_uniqueness_strategy_->set_active_object_map(this);
  lifespan_strategy_->set_active_object_map(this);
  id_assignment_strategy_->set_active_object_map(this);
}

ZOT_Active_Object_Map::~ZOT_Active_Object_Map() {
  // The servant map points at the same entries, so deleting through this map alone avoids freeing
  // one twice. The maps themselves go afterwards, as members.
  for (auto i = user_id_map_->begin(), end = user_id_map_->end(); i != end; ++i)
    delete (*i).second();
}

void ZOT_Active_Object_Map::set_system_id_size(const Parameters &params) {
  uint32_t unset = 0;
  // Stores the layout just when the word is still 0. If two threads race, one wins and both then
  // read the winner's value; later calls change nothing.
  id_layout.compare_exchange_strong(unset, layout_of(params));
}

size_t ZOT_Active_Object_Map::system_id_size() {
  return id_layout.load() & size_mask;
}

// The two flags are written in one direction only, so the caller must start with priorities_match
// true and deactivated false. An unknown id leaves both untouched.
bool ZOT_Active_Object_Map::is_user_id_in_map(const CORBA::OctetSeq &user_id,
                                              CORBA::Short priority,
                                              bool &priorities_match,
                                              bool &deactivated) {
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  if (user_id_map_->find(user_id, entry) != 0)
    return false;
  if (entry->servant_ == nullptr) {
    if (entry->priority_ != priority)
      priorities_match = false;
    return false;
  }
  if (entry->deactivated_)
    deactivated = true;
  return true;
}

ZOT_Active_Object_Map_Entry *ZOT_Active_Object_Map::new_entry() {
  ZOT_Active_Object_Map_Entry *entry =
      new (std::nothrow) ZOT_Active_Object_Map_Entry;
  if (entry == nullptr)
    errno = ENOMEM;
  return entry;
}

int ZOT_Active_Object_Map::assign_id(CORBA::OctetSeq &to,
                                     const CORBA::OctetSeq &from) {
  try {
    to = from;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

CORBA::OctetSeq *ZOT_Active_Object_Map::copy_id(const CORBA::OctetSeq &id) {
  // Held by a unique_ptr until the copy has succeeded, so a failed assignment frees the new
  // sequence.
  std::unique_ptr<CORBA::OctetSeq> copy(new (std::nothrow) CORBA::OctetSeq);
  if (!copy) {
    errno = ENOMEM;
    return nullptr;
  }
  return assign_id(*copy, id) == 0 ? copy.release() : nullptr;
}

// The entry's user id must be set beforehand, as it is the key here. On failure the entry is not
// deleted and remains the caller's to dispose of.
int ZOT_Active_Object_Map::bind_entry(ZOT_Active_Object_Map_Entry &entry,
                                      bool unique) {
  int result = id_hint_strategy_->bind(entry);
  if (result != 0)
    return result;
  result = user_id_map_->bind(entry.user_id_, &entry);
  // Covers 1 (already bound) as well as -1: a duplicate id also takes back the hint.
  if (result != 0) {
    id_hint_strategy_->unbind(entry);
    return result;
  }
  // An entry without a servant has no key for the servant map and is bound by id alone. Callers
  // pass unique as true only where that map exists.
  if (unique && entry.servant_ != nullptr) {
    result = servant_map_->bind(entry.servant_, &entry);
    if (result != 0) {
      user_id_map_->unbind(entry.user_id_);
      id_hint_strategy_->unbind(entry);
      return result;
    }
  }
  return 0;
}

void ZOT_Active_Object_Map::log_binding(const char *who,
                                        ZOT_ServantBase *servant,
                                        const CORBA::OctetSeq &id) {
  // Checked before the id is turned into text, so nothing is built unless the level is 8 or more.
  if (ZOT_debug_level <= 7)
    return;
  CORBA::String_var type(servant ? servant->_repository_id() : nullptr);
  ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - %C: type=%C, id=%C\n", who, type.in(),
             hex(id).c_str());
}

void ZOT_Active_Object_Map::log_unbinding(const char *who,
                                          const CORBA::OctetSeq &id) {
  if (ZOT_debug_level <= 7)
    return;
  ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - %C: id=%C\n", who, hex(id).c_str());
}
