/*
 * Keeps wide-character bindings in a hash map inside a memory-mapped pool file, where other
 * processes that open the file find them too. open() builds the allocator, then the record lock,
 * and then has find_map() adopt the stored map after checking it or create a new one; until that
 * succeeds, usable() turns callers away. Changes go through store() and unbind(), look-ups through
 * resolve() and list(), and these four hold both locks through a Hold while they touch the map.
 * The value leads a binding's pool block, so its address is also the one to free.
 */
#include "qel/Local_Name_Space.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/Name_Space_Map_Check.h"
#include "qel/OS_Errno.h"
#include "qel/QEL.h"
#include "qel/Shared_Memory_Extent.h"

namespace {

// Part of the file format: with another name here, find_map() would miss the map in existing
// files, see that other names are bound, and refuse them.
const char MAP_NAME[] = "Name Server Map";
// Used for new maps and for the check of stored ones. The layout stamp does not cover this count.
const size_t MAP_BUCKETS = 1024;

// The map as stored under MAP_NAME, behind the stamp of its layout.
struct Stored_Map {
  // Compared before map_ is looked at, so it must keep its place at the front. The sizes in the
  // stamp are cut to 12 bits each: 64 is kept as 64, but 4100 would be stamped as 4.
  uint64_t layout_;
  QEL_Name_Space_Map map_;
};

// "QNSM", a format version and the sizes of the records the file holds, so
// that a file of another build (or word size) is refused, not followed.
constexpr uint64_t LAYOUT_STAMP =
    (uint64_t{0x514e534d} << 32) | (uint64_t{1} << 24) |
    (uint64_t{sizeof(Stored_Map) & 0xfff} << 12) |
    uint64_t{sizeof(QEL_Name_Space_Map::ENTRY) & 0xfff};

// The map seen without its allocator handling; lookup(), list() and dump_i() cast to it to get the
// find() and begin() that take no allocator.
typedef QEL_Hash_Map_Manager_Ex<QEL_NS_String, QEL_NS_Internal,
                                QEL_Hash<QEL_NS_String>,
                                QEL_Equal_To<QEL_NS_String>, QEL_Null_Mutex>
    Plain_Map;

// Readers look without re-pointing the map's allocators: they need none,
// and readers of one process run side by side.
int lookup(QEL_Name_Space_Map *map, const QEL_NS_String &key,
           QEL_Name_Space_Map::ENTRY *&entry) {
  // On 0 `entry` points into the shared map, so the caller must keep its Hold for as long as it
  // uses the entry.
  return static_cast<Plain_Map *>(map)->find(key, entry);
}

// `dir` + `middle` + `name`, cut to `size` - 1 characters.
void join(char *out, size_t size, const char *dir, const char *middle,
          const char *name) {
  size_t used = 0;
  for (const char *part : {dir, middle, name}) {
    // `used` never passes `size` - 1, so the subtraction cannot wrap and the final zero has room;
    // `size` must be at least 1. With size 8, "/tmp", "/" and "names" copy 4, 1 and min(5, 2)
    // characters, giving "/tmp/na".
    const size_t length = std::min(std::strlen(part), size - 1 - used);
    std::memcpy(out + used, part, length);
    used += length;
  }
  out[used] = '\0';
}

// `characters` wide characters and a zero one at `out`.
wchar_t *put(char *out, const QEL_NS_WString &s) {
  // `out` must be aligned for wchar_t; store() sees to it by placing only whole wide characters
  // before the name.
  wchar_t *chars = reinterpret_cast<wchar_t *>(out);
  // memcpy() may not be given a null pointer even for zero bytes, so an empty string skips it.
  if (s.length() != 0)
    std::memcpy(chars, s.fast_rep(), s.length() * sizeof(wchar_t));
  chars[s.length()] = L'\0';
  return chars;
}

} // namespace

// Both locks, the thread lock first: record locks do not exclude the
// threads of one process.
template <class MEM_POOL, class LOCK>
class QEL_Local_Name_Space<MEM_POOL, LOCK>::Hold {
public:
  // Shared locks for a reader, exclusive ones for a writer. A constructor cannot return a failure,
  // so callers must test locked() before they touch the map.
  Hold(QEL_Local_Name_Space &ns, bool write) QEL_NO_THREAD_SAFETY_ANALYSIS
      : ns_(ns) {
    if ((write ? ns_.thread_lock_.acquire_write()
               : ns_.thread_lock_.acquire_read()) != 0)
      return;
    // Noted apart from locked_, so that the destructor gives the thread lock back even when the
    // record lock could not be had.
    thread_held_ = true;
    if (ns_.lock_ == nullptr) {
      errno = EINVAL;
      return;
    }
    locked_ =
        (write ? ns_.lock_->acquire_write() : ns_.lock_->acquire_read()) == 0;
  }
  // Releases in reverse order. A record lock belongs to the whole process: were the thread lock
  // released first, another thread could enter and then lose its record lock to this release.
  ~Hold() QEL_NO_THREAD_SAFETY_ANALYSIS {
    // Callers set errno and return with the Hold still alive; the releases must not overwrite,
    // say, the ENOENT of resolve().
    const QEL_Errno_Guard keep;
    if (locked_)
      ns_.lock_->release();
    if (thread_held_)
      ns_.thread_lock_.release();
  }
  Hold(const Hold &) = delete;
  Hold &operator=(const Hold &) = delete;

  bool locked() const { return locked_; }

private:
  QEL_Local_Name_Space &ns_;
  bool thread_held_ = false;
  // True only when both locks are held.
  bool locked_ = false;
};

// After a failed open() name_space_map_ is still null, which is how usable() recognises the object
// as unfit.
template <class MEM_POOL, class LOCK>
QEL_Local_Name_Space<MEM_POOL, LOCK>::QEL_Local_Name_Space(
    QEL_Naming_Context::Context_Scope_Type scope, QEL_Name_Options *options) {
  if (open(scope, options) != 0)
    QELIB_LOG_RETURN(LM_ERROR, "%p\n",
                     "QEL_Local_Name_Space::QEL_Local_Name_Space");
}

// Either pointer may be null after a failed open(). The map is not destroyed, as it lives on in
// the file, and the options stay the caller's.
template <class MEM_POOL, class LOCK>
QEL_Local_Name_Space<MEM_POOL, LOCK>::~QEL_Local_Name_Space() {
  delete allocator_;
  delete lock_;
}

// The steps depend on their order: the lock must exist before find_map() makes a Hold, and the
// allocator before the map can be looked up. A failure past the allocator's creation leaves it in
// place for the destructor, so another open() on the same object gives EBUSY.
template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::open(
    QEL_Naming_Context::Context_Scope_Type scope, QEL_Name_Options *options) {
  if (allocator_ != nullptr || lock_ != nullptr) {
    errno = EBUSY;
    return -1;
  }
  if (options == nullptr || options->namespace_dir() == nullptr ||
      options->database() == nullptr) {
    errno = EINVAL;
    return -1;
  }
  ns_scope_ = scope;
  name_options_ = options;
  const char *dir = options->namespace_dir();
  const char *database = options->database();
  // The 2 stands for the slash and the final zero. A directory of 4000 characters allows a
  // database name of 348 (4350 in all) but not 349, so join() never cuts context_file_.
  if (std::strlen(dir) + std::strlen(database) + 2 > MAXPATHLEN) {
    errno = ENAMETOOLONG;
    return -1;
  }
  join(context_file_, sizeof context_file_, dir, "/", database);

  // The fixed address is required because the stored map holds absolute pointers, which are good
  // only where the file was first mapped.
  const typename MEM_POOL::OPTIONS pool_options(
      options->base_address(),
      QEL_MMAP_Memory_Pool_Options::ALWAYS_FIXED_ADDRESS, true, 0, 0, true,
      nullptr, 0644, false, true);
  char lock_name[MAXPATHLEN + 1];
  join(lock_name, sizeof lock_name, dir, "/backing_store_", database);
  allocator_ =
      new (std::nothrow) ALLOCATOR(context_file_, lock_name, &pool_options);
  if (allocator_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // Set before the test below, so that the lock file is also kept when this open fails and the
  // allocator is deleted.
  allocator_->alloc().keep_lock_file();
  if (allocator_->alloc().bad() == -1) {
    QELIB_LOG_RETURN(LM_ERROR, "Allocator::Allocator\n");
    return -1;
  }

  join(lock_name, sizeof lock_name, dir, "/name_space_", database);
  // The name space's own lock, on another file than the allocator's. O_NOFOLLOW makes the open
  // fail if the last part of the path is a symbolic link.
  lock_ =
      new (std::nothrow) LOCK(lock_name, O_CREAT | O_RDWR | O_NOFOLLOW, 0600);
  if (lock_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  lock_->keep_file();
  // The constructor cannot return an error; a handle of -1 shows that the lock file was not
  // opened.
  if (lock_->lock().get_handle() == -1)
    return -1;

  // Other processes reach the bindings through this path, so the file has to exist under it before
  // a map is looked for or made.
  if (::access(context_file_, F_OK) != 0) {
    QELIB_LOG_RETURN(LM_ERROR, "create_manager\n");
    return -1;
  }
  return find_map();
}

// Sets name_space_map_ on success. An existing map costs only a read lock; the write lock is taken
// on a miss and kept through create_map(), so that two openers cannot both create one.
template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::find_map() {
  void *found = nullptr;
  // This look is made without the name space's lock. The address stays good until the Hold below
  // is taken, since nothing in this class unbinds MAP_NAME.
  if (allocator_->find(MAP_NAME, found) != 0) {
    // Two first processes race: look again as the writer.
    Hold hold(*this, true);
    if (!hold.locked())
      return -1;
    if (allocator_->find(MAP_NAME, found) == 0)
      return adopt_map(found);
    // Only the map is bound in the file: other names mean that its own
    // name was damaged, and a new map would hide the bindings.
    if (allocator_->alloc().control_block()->name_head_.get() != nullptr)
      return refuse_file("create_manager: the file holds no map\n");
    return create_map();
  }
  Hold hold(*this, false);
  if (!hold.locked())
    return -1;
  return adopt_map(found);
}

// Takes the map found in the file once it has this build's layout and
// passes the check of Name_Space_Map_Check.h, with the file as large as
// it is now (a part another process added is mapped here when touched).
// Called with the name space locked, so that no writer changes the map.
template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::adopt_map(void *found) {
  const MEM_POOL &pool = allocator_->alloc().memory_pool();
  // A size that cannot be read (-1) becomes an extent of 0 bytes, which no map fits in, so the
  // file is refused.
  const ssize_t file_size = pool.mapped_file_size();
  const QEL_Shared_Memory_Extent file(
      pool.base_addr(), file_size == -1 ? 0 : static_cast<size_t>(file_size));
  Stored_Map *stored = static_cast<Stored_Map *>(found);
  // The order matters: layout_ may be read only once the whole record is known to lie inside the
  // file and to be aligned.
  if (!file.holds(stored, sizeof(Stored_Map), alignof(Stored_Map)) ||
      stored->layout_ != LAYOUT_STAMP)
    return refuse_file("create_manager: the map has another layout\n");
  if (!QEL_Name_Space_Map_Check(file).sound(stored->map_, MAP_BUCKETS))
    return refuse_file("create_manager: the map is damaged\n");
  // Set only after both tests, because usable() takes a non-null map as ready and later operations
  // follow its pointers without checking again.
  name_space_map_ = &stored->map_;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "name_space_map_ = %@, ns_map = %@\n",
              static_cast<void *>(name_space_map_),
              static_cast<void *>(name_space_map_));
  return 0;
}

// Logs `why`, then gives the pool back its count of this opener: the file
// keeps the bytes it had. -1 with EINVAL.
template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::refuse_file(const char *why) {
  QELIB_LOG_RETURN(LM_ERROR, "%s", why);
  allocator_->alloc().leave();
  // Set last, as logging and leave() may change errno.
  errno = EINVAL;
  return -1;
}

// The caller must hold the write lock. The name is bound as the last step of building, so a
// process that finds the map finds it stamped and constructed; a failure undoes the steps in
// reverse.
template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::create_map() {
  Stored_Map *stored =
      static_cast<Stored_Map *>(allocator_->malloc(sizeof(Stored_Map)));
  if (stored == nullptr) {
    QELIB_LOG_RETURN(LM_ERROR, "create_manager\n");
    errno = ENOMEM;
    return -1;
  }
  stored->layout_ = LAYOUT_STAMP;
  new (&stored->map_) QEL_Name_Space_Map(MAP_BUCKETS, allocator_);
  // The constructor cannot report a failure, so a table of size 0 is taken as one.
  if (stored->map_.total_size() != 0 &&
      allocator_->bind(MAP_NAME, stored) == 0) {
    name_space_map_ = &stored->map_;
    allocator_->sync(stored, sizeof(Stored_Map), MS_SYNC);
    return 0;
  }
  const QEL_Errno_Guard keep;
  QELIB_LOG_RETURN(LM_ERROR, "create_manager\n");
  // The map was built in place in pool memory, so it is taken down by hand: close() gets the
  // allocator to return the map's memory, then the destructor runs, and only then may the record
  // itself be freed.
  stored->map_.close(allocator_);
  stored->map_.~QEL_Name_Space_Map();
  allocator_->free(stored);
  return -1;
}

// Reads the members before any lock is taken, so open() must have returned before other threads
// use the object.
template <class MEM_POOL, class LOCK>
bool QEL_Local_Name_Space<MEM_POOL, LOCK>::usable() const {
  if (allocator_ != nullptr && name_space_map_ != nullptr && lock_ != nullptr)
    return true;
  errno = EINVAL;
  return false;
}

// Common body of bind() and rebind(). Copies the three strings into one pool block and gives the
// map strings that point into it, so the block must live as long as its binding. Returns 0 for a
// new name, 1 for a name that was already bound, -1 on failure.
template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::store(const QEL_NS_WString &name,
                                                const QEL_NS_WString &value,
                                                const char *type,
                                                bool replace) {
  if (!usable())
    return -1;
  if (type == nullptr)
    type = "";
  // Byte lengths are 32-bit in the stored strings.
  const size_t limit = UINT32_MAX / sizeof(wchar_t) / 4;
  // With a 4-byte wchar_t the limit is 268435455. The longest string let through takes 1073741820
  // bytes with its zero, so each length fits 32 bits, and so does the sum of both.
  if (name.length() >= limit || value.length() >= limit) {
    errno = ENOMEM;
    return -1;
  }
  // With a 4-byte wchar_t, name "ab", value "xyz" and type "t" give n = 12, v = 16 and t = 2: a
  // block of 30 bytes with the value at 0, the name at 16 and the type at 28.
  const size_t n = (name.length() + 1) * sizeof(wchar_t);
  const size_t v = (value.length() + 1) * sizeof(wchar_t);
  const size_t t = std::strlen(type) + 1;

  Hold hold(*this, true);
  if (!hold.locked())
    return -1;
  char *block = static_cast<char *>(allocator_->malloc(v + n + t));
  if (block == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // The value must come first: unbind() and a later rebind() free the block by the value's
  // address. The narrow type goes last because it needs no alignment.
  wchar_t *value_part = put(block, value);
  wchar_t *name_part = put(block + v, name);
  char *type_part = block + v + n;
  std::memcpy(type_part, type, t);
  // The length is in bytes and counts the final zero.
  const QEL_NS_String key(name_part, name_part, static_cast<uint32_t>(n));
  const QEL_NS_Internal record(
      QEL_NS_String(value_part, value_part, static_cast<uint32_t>(v)),
      type_part);

  int result;
  if (replace) {
    QEL_NS_String old_key;
    QEL_NS_Internal old_record;
    result =
        name_space_map_->rebind(key, record, old_key, old_record, allocator_);
    // The old block holds the old name as well as the old value and type, so this relies on
    // rebind() having put the new key in the entry.
    if (result == 1)
      allocator_->free(const_cast<wchar_t *>(old_record.value().fast_rep()));
  } else {
    result = name_space_map_->bind(key, record, allocator_);
  }
  // The map did not take the block: either bind() found the name bound (1), which is no error and
  // leaves errno alone, or the map failed (-1).
  if (result != 0 && !(replace && result == 1)) {
    allocator_->free(block);
    if (result == -1)
      errno = ENOMEM;
    return result;
  }
  // Done with the locks still held, so that no other writer can free the block meanwhile.
  allocator_->sync(block, v + n + t, MS_SYNC);
  return result;
}

template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::bind(const QEL_NS_WString &name,
                                               const QEL_NS_WString &value,
                                               const char *type) {
  return store(name, value, type, false);
}

template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::rebind(const QEL_NS_WString &name,
                                                 const QEL_NS_WString &value,
                                                 const char *type) {
  return store(name, value, type, true);
}

// Order matters once the entry is found: the block's address is read while the entry exists, and
// the block is freed only after the map has let go of it.
template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::unbind(const QEL_NS_WString &name) {
  if (!usable())
    return -1;
  const QEL_NS_String key(name);
  // A null string means that the key could not be built; this is found out before any lock is
  // taken.
  if (key.fast_rep() == nullptr)
    return -1;
  Hold hold(*this, true);
  if (!hold.locked())
    return -1;
  QEL_Name_Space_Map::ENTRY *entry = nullptr;
  // The form of find() that takes the allocator re-points the map's allocators, which is allowed
  // here because the write lock is held.
  if (name_space_map_->find(key, entry, allocator_) != 0) {
    errno = ENOENT;
    return -1;
  }
  void *block = const_cast<wchar_t *>(entry->int_id_.value().fast_rep());
  if (name_space_map_->unbind(entry, allocator_) != 0)
    return -1;
  // Frees value, name and type at once, as they share the block.
  allocator_->free(block);
  return 0;
}

// The caller owns the returned `type`. Both results are taken from the entry under the read lock,
// since a writer could free its block afterwards.
template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::resolve(const QEL_NS_WString &name,
                                                  QEL_NS_WString &value,
                                                  char *&type) {
  if (!usable())
    return -1;
  const QEL_NS_String key(name);
  if (key.fast_rep() == nullptr)
    return -1;
  Hold hold(*this, false);
  if (!hold.locked())
    return -1;
  QEL_Name_Space_Map::ENTRY *entry = nullptr;
  if (lookup(name_space_map_, key, entry) != 0) {
    errno = ENOENT;
    return -1;
  }
  // Copied before either output is set, so that running out of memory here leaves `value` and
  // `type` as they were.
  char *type_copy = QEL::strnew(entry->int_id_.type());
  if (type_copy == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  value = entry->int_id_.value();
  type = type_copy;
  return 0;
}

// A substring test on one field: by name, "net" selects "ethernet". Names and values are compared
// as wide strings, types as narrow ones, hence the two forms of the pattern.
template <class MEM_POOL, class LOCK>
bool QEL_Local_Name_Space<MEM_POOL, LOCK>::selected(
    typename QEL_Name_Space_Map::ENTRY *entry, const QEL_NS_String &pattern,
    const char *narrow, Selector by) const {
  switch (by) {
  case BY_NAME:
    return entry->ext_id_.strstr(pattern) != -1;
  case BY_VALUE:
    return entry->int_id_.value().strstr(pattern) != -1;
  case BY_TYPE:
    return narrow == nullptr ||
           std::strstr(entry->int_id_.type(), narrow) != nullptr;
  }
  return false;
}

// The one scan behind the six list calls: `by` picks the field to test and `add` what goes into
// the set. Finding nothing is still 0, with `matched` false. When `add` fails the scan stops, and
// items added earlier stay in the set.
template <class MEM_POOL, class LOCK>
template <class SET, class ADD>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::list(SET &set,
                                               const QEL_NS_WString &pattern,
                                               Selector by, ADD add,
                                               bool &matched) {
  matched = false;
  if (!usable())
    return -1;
  const QEL_NS_String wide(pattern);
  if (wide.fast_rep() == nullptr)
    return -1;
  // An empty type pattern selects every binding.
  std::unique_ptr<char[]> narrow;
  // Both forms of the pattern are made before locking, so a failure here holds up no writer.
  if (by == BY_TYPE && pattern.length() != 0) {
    narrow.reset(pattern.char_rep());
    if (!narrow)
      return -1;
  }
  Hold hold(*this, false);
  if (!hold.locked())
    return -1;
  for (auto i = static_cast<Plain_Map *>(name_space_map_)->begin(); !i.done();
       i.advance()) {
    if (!selected(&*i, wide, narrow.get(), by))
      continue;
    matched = true;
    if (add(set, *i) == -1)
      return -1;
  }
  return 0;
}

namespace {

typedef QEL_Name_Space_Map::ENTRY Entry;

// Only -1 from insert() counts as failure in these helpers, so an item the set already has, such
// as a type shared by several bindings, does not end the scan.
int add_name(QEL_WString_Set &set, Entry &e) {
  return set.insert(QEL_NS_WString(e.ext_id_)) == -1 ? -1 : 0;
}
int add_value(QEL_WString_Set &set, Entry &e) {
  return set.insert(QEL_NS_WString(e.int_id_.value())) == -1 ? -1 : 0;
}
int add_type(QEL_WString_Set &set, Entry &e) {
  return set.insert(QEL_NS_WString(e.int_id_.type())) == -1 ? -1 : 0;
}
int add_binding(QEL_BINDING_SET &set, Entry &e) {
  const QEL_Name_Binding binding(QEL_NS_WString(e.ext_id_),
                                 QEL_NS_WString(e.int_id_.value()),
                                 e.int_id_.type());
  return set.insert(binding) == -1 ? -1 : 0;
}

// 0 when something matched, 1 when nothing did.
int found(int result, bool matched) {
  // The error is tested first, because `matched` may already be true when adding to the set
  // failed.
  return result == -1 ? -1 : matched ? 0 : 1;
}

} // namespace

template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::list_names(
    QEL_WString_Set &set, const QEL_NS_WString &pattern) {
  // Left unset here because list() clears it before it can fail.
  bool matched;
  const int result = list(set, pattern, BY_NAME, add_name, matched);
  return found(result, matched);
}

template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::list_values(
    QEL_WString_Set &set, const QEL_NS_WString &pattern) {
  bool matched;
  const int result = list(set, pattern, BY_VALUE, add_value, matched);
  return found(result, matched);
}

template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::list_types(
    QEL_WString_Set &set, const QEL_NS_WString &pattern) {
  bool matched;
  const int result = list(set, pattern, BY_TYPE, add_type, matched);
  return found(result, matched);
}

template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::list_name_entries(
    QEL_BINDING_SET &set, const QEL_NS_WString &pattern) {
  bool matched;
  // `matched` is dropped: for the entry lists an empty result is a success.
  return list(set, pattern, BY_NAME, add_binding, matched);
}

template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::list_value_entries(
    QEL_BINDING_SET &set, const QEL_NS_WString &pattern) {
  bool matched;
  return list(set, pattern, BY_VALUE, add_binding, matched);
}

template <class MEM_POOL, class LOCK>
int QEL_Local_Name_Space<MEM_POOL, LOCK>::list_type_entries(
    QEL_BINDING_SET &set, const QEL_NS_WString &pattern) {
  bool matched;
  return list(set, pattern, BY_TYPE, add_binding, matched);
}

// The caller must make sure that no writer is at work, since the loop follows pointers a writer
// may change or free.
template <class MEM_POOL, class LOCK>
void QEL_Local_Name_Space<MEM_POOL, LOCK>::dump_i() {
  if (name_space_map_ == nullptr)
    return;
  QELIB_LOG(LM_DEBUG, "\n====\n(%P|%t|%@)\n", static_cast<void *>(this));
  for (auto i = static_cast<Plain_Map *>(name_space_map_)->begin(); !i.done();
       i.advance()) {
    // char_rep() hands over an array; if it returns null the entry is still logged, with an empty
    // string in its place.
    std::unique_ptr<char[]> key(i->ext_id_.char_rep());
    std::unique_ptr<char[]> value(i->int_id_.value().char_rep());
    QELIB_LOG(LM_DEBUG, "key=%s\nvalue=%s\ntype=%s\n", key ? key.get() : "",
              value ? value.get() : "", i->int_id_.type());
  }
  QELIB_LOG(LM_DEBUG, "====\n");
}

// The member bodies are visible only in this file and the header declares these two instances
// extern, so another pool type needs a line in both places.
template class QEL_Local_Name_Space<QEL_MMAP_Memory_Pool>;
template class QEL_Local_Name_Space<QEL_Lite_MMAP_Memory_Pool>;
