// From the POA part of an object key to the POA: binding POAs under their
// key names, finding them again, and walking folded names so that adapter
// activators may re-create missing POAs. Key names come from clients: a
// name too short for what its map reads resolves to no POA.

#include <cerrno>
#include <cstring>
#include <new>

#include "zot/portable_server/Creation_Time.h"
#include "zot/portable_server/Map_Instances.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/standard/ObjectKey.h"
#include "zot/types/SystemException.h"

namespace {

const CORBA::ULong object_not_exist_minor = CORBA::OMGVMCID | 2;

// A new sequence owning a copy of `name`, or null with ENOMEM.
CORBA::OctetSeq *copy_of(const CORBA::OctetSeq &name) {
  // Both allocations are nothrow, and the second is attempted only when the first succeeded. The
  // buffer is one octet longer than the name, so an empty name still gets a buffer of its own.
  CORBA::OctetSeq *copy = new (std::nothrow) CORBA::OctetSeq;
  CORBA::Octet *buffer = copy == nullptr ? nullptr
                                         : new (std::nothrow)
                                               CORBA::Octet[name.length() + 1];
  // Reached when either allocation failed; deleting a null copy does nothing.
  if (buffer == nullptr) {
    delete copy;
    errno = ENOMEM;
    return nullptr;
  }
  // An empty sequence may have a null buffer, which memcpy must not be given even for zero octets.
  if (name.length() != 0)
    std::memcpy(buffer, name.get_buffer(), name.length());
  // The final true hands the buffer to the sequence, which frees it from then on.
  copy->replace(name.length(), name.length(), buffer, true);
  return copy;
}

bool same_octets(const CORBA::OctetSeq &a, const CORBA::OctetSeq &b) {
  return a.length() == b.length() &&
         (a.length() == 0 ||
          std::memcmp(a.get_buffer(), b.get_buffer(), a.length()) == 0);
}

bool same_name(const QEL_String_Base<char> &a, const QEL_String_Base<char> &b) {
  return a.length() == b.length() &&
         std::memcmp(a.c_str(), b.c_str(), a.length()) == 0;
}

} // namespace

// ---- folded names ----------------------------------------------------------

ZOT_Object_Adapter::poa_name_iterator::poa_name_iterator(
    bool begin, CORBA::ULong size, const CORBA::Octet *folded_buffer)
    : size_(size), position_(begin ? size + 1 : size), last_separator_(0),
      folded_buffer_(folded_buffer) {
  // The begin iterator starts one step before the first component, at size + 1, and this step
  // moves it onto that component. The end iterator stays at size.
  if (begin)
    ++*this;
}

ZOT_Object_Adapter::poa_name_iterator &
ZOT_Object_Adapter::poa_name_iterator::operator++() {
  // position_ == size_ + 1 stands for -1: the first component starts at 0.
  last_separator_ = position_;
  // Components are separated by zero octets. For the four octets 'R', 0, 'a', 0 the position goes
  // from 5 to 1, then 3, then 4; 4 is the size, where end() stands.
  CORBA::ULong next = position_ == size_ + 1 ? 0 : position_ + 1;
  while (next < size_ && folded_buffer_[next] != 0)
    ++next;
  position_ = next < size_ ? next : size_;
  return *this;
}

QEL_String_Base<char> ZOT_Object_Adapter::poa_name_iterator::operator*() const {
  // The component lies between the last separator and position_. In the example above, the second
  // step leaves 1 and 3, so the start is 2 and the length 1, giving "a".
  const CORBA::ULong start =
      last_separator_ == size_ + 1 ? 0 : last_separator_ + 1;
  const char *const from = reinterpret_cast<const char *>(folded_buffer_);
  return QEL_String_Base<char>(from + start, position_ - start);
}

ZOT_Object_Adapter::poa_name_iterator
ZOT_Object_Adapter::iteratable_poa_name::begin() const {
  return poa_name_iterator(true, folded_name_.length(),
                           folded_name_.get_buffer());
}

ZOT_Object_Adapter::poa_name_iterator
ZOT_Object_Adapter::iteratable_poa_name::end() const {
  return poa_name_iterator(false, folded_name_.length(),
                           folded_name_.get_buffer());
}

// ---- hint strategies --------------------------------------------------------

ZOT_Object_Adapter::Active_Hint_Strategy::Active_Hint_Strategy(
    CORBA::ULong map_size)
    : persistent_poa_system_map_(
          new (std::nothrow) ZOT_Persistent_POA_Name_Active_Map(map_size)) {
  // A constructor returns no result, so a failed allocation is left as a null map and errno.
  if (persistent_poa_system_map_ == nullptr)
    errno = ENOMEM;
}

ZOT_Object_Adapter::Active_Hint_Strategy::~Active_Hint_Strategy() {
  delete persistent_poa_system_map_;
}

// A persistent key name here is a folded name combined with a hint into the system map. The folded
// name is recovered first, because it is needed both to check the hinted POA and to search without
// the hint.
int ZOT_Object_Adapter::Active_Hint_Strategy::find_persistent_poa(
    const CORBA::OctetSeq &key_name, ZOT_Root_POA *&poa) {
  CORBA::OctetSeq folded_name;
  // Refused (-1) for a name shorter than the hint.
  int result = persistent_poa_system_map_->recover_key(key_name, folded_name);
  if (result != 0)
    return result;
  result = persistent_poa_system_map_->find(key_name, poa);
  // A stale hint (the slot now holds another POA) falls back on the name.
  if (result == 0 && same_octets(poa->folded_name(), folded_name))
    return 0;
  // The name map knows POAs that exist now; activation is the last resort. If that fails too, poa
  // may still hold the POA from the stale slot, so callers must go by the result.
  result = adapter_->persistent_poa_name_map_->find(folded_name, poa);
  if (result != 0)
    result = adapter_->activate_poa(folded_name, poa);
  return result;
}

int ZOT_Object_Adapter::Active_Hint_Strategy::bind_persistent_poa(
    const CORBA::OctetSeq &folded_name, ZOT_Root_POA *poa,
    CORBA::OctetSeq *&key_name) {
  CORBA::OctetSeq name = folded_name;
  // The name goes in as the folded name and is modified by the map; from here on it is the key
  // that unbinds this slot and that the caller receives as key_name.
  int result = persistent_poa_system_map_->bind_modify_key(poa, name);
  if (result != 0)
    return result;
  result = adapter_->persistent_poa_name_map_->bind(folded_name, poa);
  // Each later failure undoes the earlier bindings, so a POA is either in both maps or in neither.
  if (result != 0) {
    persistent_poa_system_map_->unbind(name);
    return result;
  }
  key_name = copy_of(name);
  if (key_name == nullptr) {
    adapter_->persistent_poa_name_map_->unbind(folded_name);
    persistent_poa_system_map_->unbind(name);
    return -1;
  }
  return 0;
}

int ZOT_Object_Adapter::Active_Hint_Strategy::unbind_persistent_poa(
    const CORBA::OctetSeq &folded_name, const CORBA::OctetSeq &key_name) {
  // The two maps use different keys: the hinted key name here, the plain folded name below. The
  // name map is touched only if the slot was released.
  int result = persistent_poa_system_map_->unbind(key_name);
  if (result == 0)
    result = adapter_->persistent_poa_name_map_->unbind(folded_name);
  return result;
}

int ZOT_Object_Adapter::No_Hint_Strategy::find_persistent_poa(
    const CORBA::OctetSeq &key_name, ZOT_Root_POA *&poa) {
  // Without hints the key name is the folded name itself, so the same octets serve the map and the
  // activation.
  int result = adapter_->persistent_poa_name_map_->find(key_name, poa);
  if (result != 0)
    result = adapter_->activate_poa(key_name, poa);
  return result;
}

int ZOT_Object_Adapter::No_Hint_Strategy::bind_persistent_poa(
    const CORBA::OctetSeq &folded_name, ZOT_Root_POA *poa,
    CORBA::OctetSeq *&key_name) {
  int result = adapter_->persistent_poa_name_map_->bind(folded_name, poa);
  if (result != 0)
    return result;
  // The caller gets its own copy; if that cannot be made, the binding is taken back so that no
  // entry remains for a failed bind.
  key_name = copy_of(folded_name);
  if (key_name == nullptr) {
    adapter_->persistent_poa_name_map_->unbind(folded_name);
    return -1;
  }
  return 0;
}

int ZOT_Object_Adapter::No_Hint_Strategy::unbind_persistent_poa(
    const CORBA::OctetSeq &folded_name, const CORBA::OctetSeq &) {
  return adapter_->persistent_poa_name_map_->unbind(folded_name);
}

// ---- the adapter's lookups ----------------------------------------------

void ZOT_Object_Adapter::locate_poa(const ZOT::ObjectKey &key,
                                    CORBA::OctetSeq &system_id,
                                    ZOT_Root_POA *&poa) {
  CORBA::OctetSeq key_name;
  bool is_root = false;
  bool is_persistent = false;
  bool is_system_id = false;
  ZOT::Portable_Server::Temporary_Creation_Time time;
  // A key that cannot be parsed raises OBJ_ADAPTER, while a well-formed key whose POA is not found
  // raises OBJECT_NOT_EXIST below.
  if (ZOT_Root_POA::parse_key(key, key_name, system_id, is_root, is_persistent,
                              is_system_id, time) != 0)
    throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);

  // The creation time is passed on only for transient POAs; a persistent one is found by name
  // alone.
  const int result = is_persistent
                         ? hint_strategy_->find_persistent_poa(key_name, poa)
                         : find_transient_poa(key_name, is_root, time, poa);
  if (result != 0)
    throw CORBA::OBJECT_NOT_EXIST(object_not_exist_minor, CORBA::COMPLETED_NO);
}

int ZOT_Object_Adapter::find_transient_poa(
    const CORBA::OctetSeq &key_name, bool root,
    const ZOT::Portable_Server::Temporary_Creation_Time &creation_time,
    ZOT_Root_POA *&poa) {
  if (root)
    poa = root_;
  else if (transient_poa_map_->find(key_name, poa) != 0)
    poa = nullptr;
  // A matching name is not enough: the creation time in the key must also suit the POA found, or
  // the key is refused. The null test also covers the root, which is null once the adapter closes.
  if (poa == nullptr || !poa->validate_lifespan(false, creation_time))
    return -1;
  return 0;
}

// Walks the folded name from the root down, one component per level, and sets poa only when the
// whole path was resolved.
int ZOT_Object_Adapter::activate_poa(const CORBA::OctetSeq &folded_name,
                                     ZOT_Root_POA *&poa) {
  const iteratable_poa_name names(folded_name);
  poa_name_iterator component = names.begin();
  const poa_name_iterator end = names.end();
  // An empty name (a peer's root key marked persistent) names no POA,
  // and none is found once the adapter has begun to close: its POAs are
  // going away.
  if (component == end || root_ == nullptr)
    return -1;
  // The first component must name this adapter's root; a key with another root is an error raised
  // to the caller, not a plain miss.
  if (!same_name(*component, root_->name()))
    throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);

  ZOT_Root_POA *current = root_;
  try {
    // Each component is looked up among the children of the POA found before it; true lets an
    // adapter activator create a missing one. Parents therefore exist before their children are
    // sought.
    for (++component; component != end; ++component)
      current = current->find_POA_i(*component, true);
  } catch (const PortableServer::POA::AdapterNonExistent &) {
    // Only a missing adapter becomes -1, which locate_poa turns into OBJECT_NOT_EXIST; other
    // exceptions pass through.
    return -1;
  }
  poa = current;
  return 0;
}

int ZOT_Object_Adapter::bind_poa(const CORBA::OctetSeq &folded_name,
                                 ZOT_Root_POA *poa,
                                 CORBA::OctetSeq *&key_name) {
  if (poa->is_persistent())
    return hint_strategy_->bind_persistent_poa(folded_name, poa, key_name);
  CORBA::OctetSeq name;
  // The transient map makes up the key itself, so key_name is unrelated to the folded name and
  // must be kept for unbind_poa.
  int result = transient_poa_map_->bind_create_key(poa, name);
  if (result != 0)
    return result;
  key_name = copy_of(name);
  if (key_name == nullptr) {
    transient_poa_map_->unbind(name);
    return -1;
  }
  return 0;
}

int ZOT_Object_Adapter::unbind_poa(ZOT_Root_POA *poa,
                                   const CORBA::OctetSeq &folded_name,
                                   const CORBA::OctetSeq &key_name) {
  // The branch must match the one taken in bind_poa, since persistent and transient POAs live in
  // different maps.
  if (poa->is_persistent())
    return hint_strategy_->unbind_persistent_poa(folded_name, key_name);
  return transient_poa_map_->unbind(key_name);
}

int ZOT_Object_Adapter::find_servant_i(const ZOT::ObjectKey &key,
                                       ZOT_ServantBase *&servant) {
  CORBA::OctetSeq system_id;
  ZOT_Root_POA *poa = nullptr;
  // Throws when the key names no POA, so poa is set on the next lines; a missing servant is
  // reported through the returned location instead.
  locate_poa(key, system_id, poa);
  PortableServer::Servant found = nullptr;
  const int location = poa->locate_servant_i(system_id, found);
  servant = found;
  return location;
}

int ZOT_Object_Adapter::locate_servant_i(const ZOT::ObjectKey &key) {
  ZOT_ServantBase *servant = nullptr;
  const int location = find_servant_i(key, servant);
  // Reduces the location to found or not found and drops the servant; exceptions from the POA
  // lookup still reach the caller.
  return location == ZOT_SERVANT_NOT_FOUND ? -1 : 0;
}
