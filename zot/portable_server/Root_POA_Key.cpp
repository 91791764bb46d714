// The bytes of the object keys a POA writes, and their reader. Keys reach
// the reader from clients: every field is checked against what remains
// of the key before it is read.

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Creation_Time.h"
#include "zot/portable_server/IdAssignmentStrategy.h"
#include "zot/portable_server/LifespanStrategy.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/standard/ObjectKey.h"

namespace {

// Writes and reads the octets of object keys: a prefix, three flag letters, then, as the flags
// require, a creation time or a name length, the POA name and the system id. set_id lays down
// everything before the system id in id_, create_object_key appends a system id to that, and
// parse_key walks the same order back, so writer and reader must change together. is_poa_generated
// parses a reference's key to compare it with this POA. For a POA with a parent, key_name_ and the
// parent's folded name must be filled before set_id and set_folded_name run.
enum : CORBA::ULong {
  prefix_size = 4,
  flags_end = 7,  // past the prefix and the three flag bytes
  time_size = 8,  // seconds, then microseconds, host order
  length_size = 4 // the name length of persistent USER_ID keys
};

const CORBA::Octet root_flag = 'R';
const CORBA::Octet non_root_flag = 'N';

// Needs four readable octets. Each is widened before the shift, since a plain octet would promote
// to a signed int and 0x80 shifted by 24 would not fit. Octets 0, 0, 1, 2 give 258.
CORBA::ULong read_big_endian(const CORBA::Octet *at) {
  return (CORBA::ULong(at[0]) << 24) | (CORBA::ULong(at[1]) << 16) |
         (CORBA::ULong(at[2]) << 8) | CORBA::ULong(at[3]);
}

void write_big_endian(CORBA::ULong value, CORBA::Octet *at) {
  at[0] = static_cast<CORBA::Octet>(value >> 24);
  at[1] = static_cast<CORBA::Octet>(value >> 16);
  at[2] = static_cast<CORBA::Octet>(value >> 8);
  at[3] = static_cast<CORBA::Octet>(value);
}

// Whether a flag byte is one of its two letters; `set` tells which.
bool read_flag(CORBA::Octet byte, CORBA::Octet yes, CORBA::Octet no,
               bool &set) {
  // A byte that is neither letter also leaves `set` false, so only the return value tells a bad
  // byte from a "no".
  set = byte == yes;
  return set || byte == no;
}

// The size of the POA name field, or false when the key cannot hold it.
bool name_size(const CORBA::Octet *key, CORBA::ULong length, bool persistent,
               bool system_id, CORBA::ULong &position, CORBA::ULong &size) {
  if (!persistent) {
    size = ZOT_Object_Adapter::transient_poa_name_size();
    return true;
  }
  if (system_id) {
    // No length field: the system id has the process's fixed size.
    const size_t id_size = ZOT_Active_Object_Map::system_id_size();
    // A persistent key has no time field, so the name starts right after the flags and takes what
    // the id leaves. With an 8-octet id, a 30-octet key would hold a name of 30 - 7 - 8 = 15.
    if (length - flags_end < id_size)
      return false;
    size = static_cast<CORBA::ULong>(length - flags_end - id_size);
    return true;
  }
  if (length - position < length_size)
    return false;
  // The number is the key's own claim and is not compared with the remaining octets here;
  // parse_key does that before it takes a name of this size.
  size = read_big_endian(key + position);
  position += length_size;
  return true;
}

} // namespace

const CORBA::Octet ZOT_Root_POA::objectkey_prefix[4] = {0x14, 0x01, 0x0F, 0x00};

// Returns 0, or -1 for a malformed key. `system_id` is written only on success, but the flags and
// `time` may already have changed when -1 comes back. `poa_key_name` is set only for a non-root
// key and must not outlive `key`. For example, a 20-octet persistent USER_ID key with a 5-octet
// name has its length field at 7, the name at 11 and a 4-octet id at 16.
int ZOT_Root_POA::parse_key(
    const ZOT::ObjectKey &key, CORBA::OctetSeq &poa_key_name,
    CORBA::OctetSeq &system_id, bool &is_root, bool &is_persistent,
    bool &is_system_id, ZOT::Portable_Server::Temporary_Creation_Time &time) {
  const CORBA::ULong length = key.length();
  const CORBA::Octet *const bytes = key.get_buffer();
  // The length test comes first: it keeps the comparison and the reads of octets 4 to 6 inside the
  // key. From here on `position` never passes `length`, so the unsigned subtractions below cannot
  // wrap.
  if (length < flags_end ||
      std::memcmp(bytes, objectkey_prefix, prefix_size) != 0)
    return -1;
  if (!read_flag(bytes[4], root_flag, non_root_flag, is_root) ||
      !read_flag(bytes[5], 'S', 'U', is_system_id) ||
      !read_flag(bytes[6], 'P', 'T', is_persistent))
    return -1;

  CORBA::ULong position = flags_end;
  if (!is_persistent) {
    if (length - position < time_size)
      return -1;
    time.creation_time(bytes + position);
    position += time_size;
  }

  CORBA::ULong size = 0;
  // Run for root keys too: a persistent USER_ID root key still carries a length field that has to
  // be stepped over, although no name is taken.
  if (!name_size(bytes, length, is_persistent, is_system_id, position, size))
    return -1;
  if (!is_root) {
    // Compared by subtraction because a sum could wrap: position 11 plus a claimed size of
    // 0xFFFFFFFF is 10 in 32 bits and would pass.
    if (length - position < size)
      return -1;
    // A view into the key: requests parse keys without copying names.
    poa_key_name.replace(size, size,
                         const_cast<CORBA::Octet *>(bytes) + position, false);
    position += size;
  }

  // Whatever is left is the system id, which may be empty.
  const CORBA::ULong id_size = length - position;
  system_id.length(id_size);
  if (id_size != 0)
    std::memcpy(system_id.get_buffer(), bytes + position, id_size);
  return 0;
}

// Runs the full parser and keeps only the system id; the name view ends with this call. On -1
// `system_id` is unchanged.
int ZOT_Root_POA::parse_ir_object_key(const ZOT::ObjectKey &key,
                                      CORBA::OctetSeq &system_id) {
  CORBA::OctetSeq key_name;
  bool is_root = false;
  bool is_persistent = false;
  bool is_system_id = false;
  ZOT::Portable_Server::Temporary_Creation_Time time;
  return parse_key(key, key_name, system_id, is_root, is_persistent,
                   is_system_id, time);
}

// Appends this POA's name and a zero octet to the parent's folded name. A parent of 8 octets and a
// name of 5 give 14, with the new zero at index 13. adapter_name_i counts and splits names by
// these zeros.
void ZOT_Root_POA::set_folded_name(ZOT_Root_POA *parent) {
  const CORBA::ULong parent_size =
      parent == nullptr ? 0 : parent->folded_name_.length();
  const CORBA::ULong own_size = static_cast<CORBA::ULong>(name_.length());
  folded_name_.length(parent_size + own_size + 1);
  CORBA::Octet *const out = folded_name_.get_buffer();
  if (parent_size != 0)
    std::memcpy(out, parent->folded_name_.get_buffer(), parent_size);
  std::memcpy(out + parent_size, name_.c_str(), own_size);
  out[parent_size + own_size] = 0;
}

void ZOT_Root_POA::set_id(ZOT_Root_POA *parent) {
  ZOT::Portable_Server::IdAssignmentStrategy &assignment =
      *active_policy_strategies_.id_assignment_strategy();
  ZOT::Portable_Server::LifespanStrategy &lifespan =
      *active_policy_strategies_.lifespan_strategy();
  // Only this combination leaves both name and id without a fixed size: transient names have one,
  // and so do system ids. Without the stored length the reader could not find where the name ends.
  const bool add_length =
      lifespan.is_persistent() && !assignment.has_system_id();
  const CORBA::ULong name_part = parent == nullptr ? 0 : key_name_->length();
  // Has to equal what is written below, including what the two strategies write. If each adds one
  // octet, a persistent USER_ID POA with a 5-octet name needs 4 + 1 + 1 + 1 + 4 + 5 = 16.
  const CORBA::ULong total =
      prefix_size + 1 + assignment.key_type_length() + lifespan.key_length() +
      (add_length ? CORBA::ULong(length_size) : 0U) + name_part;

  id_.length(total);
  CORBA::Octet *const out = id_.get_buffer();
  std::memcpy(out, objectkey_prefix, prefix_size);
  CORBA::ULong position = prefix_size;
  out[position++] = parent == nullptr ? root_flag : non_root_flag;
  // The assignment strategy goes before the lifespan strategy because parse_key expects the S/U
  // letter at octet 5 and P/T at 6. Both must advance `position` past what they write.
  assignment.create_key(out, position);
  lifespan.create_key(out, position);
  if (add_length) {
    write_big_endian(name_part, out + position);
    position += length_size;
  }
  if (name_part != 0)
    std::memcpy(out + position, key_name_->get_buffer(), name_part);
}

// The caller owns the returned key; null comes with errno set to ENOMEM.
ZOT::ObjectKey *
ZOT_Root_POA::create_object_key(const PortableServer::ObjectId &system_id) {
  const CORBA::ULong id_size = id_.length();
  const CORBA::ULong total = id_size + system_id.length();
  CORBA::Octet *const buffer = new (std::nothrow) CORBA::Octet[total];
  ZOT::ObjectKey *const key =
      buffer == nullptr ? nullptr
                        : new (std::nothrow)
                              ZOT::ObjectKey(total, total, buffer, true);
  // Reached when either allocation fails. No key has taken the buffer over then, so it is freed
  // here; deleting a null buffer does nothing.
  if (key == nullptr) {
    delete[] buffer;
    errno = ENOMEM;
    return nullptr;
  }
  if (id_size != 0)
    std::memcpy(buffer, id_.get_buffer(), id_size);
  if (system_id.length() != 0)
    std::memcpy(buffer + id_size, system_id.get_buffer(), system_id.length());
  return key;
}

bool ZOT_Root_POA::is_poa_generated(CORBA::Object_ptr reference,
                                    CORBA::OctetSeq &system_id) {
  if (CORBA::is_nil(reference))
    return false;
  ZOT::ObjectKey *const raw = reference->_key();
  // Declared before key_name so that it is destroyed after it: key_name is a view into this key's
  // octets.
  std::unique_ptr<ZOT::ObjectKey> key(raw);
  if (key == nullptr)
    return false;

  CORBA::OctetSeq key_name;
  bool is_root = false;
  bool is_persistent = false;
  bool is_system_id = false;
  ZOT::Portable_Server::Temporary_Creation_Time time;
  if (parse_key(*key, key_name, system_id, is_root, is_persistent, is_system_id,
                time) != 0)
    return false;

  // A root key yields no name, so the names are compared only when this POA is not the root. The
  // flag test below still catches a root key met by a non-root POA and the reverse.
  const bool this_root = root();
  if (!this_root) {
    const CORBA::OctetSeq &own = system_name();
    if (key_name.length() != own.length() ||
        (own.length() != 0 && std::memcmp(key_name.get_buffer(),
                                          own.get_buffer(), own.length()) != 0))
      return false;
  }
  if (is_root != this_root || is_system_id != has_system_id())
    return false;
  return validate_lifespan(is_persistent, time);
}

bool ZOT_Root_POA::is_poa_generated_id(const PortableServer::ObjectId &) {
  return true;
}
