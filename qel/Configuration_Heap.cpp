/*
 * Keeps the configuration tree in an allocator's pool, either in memory or in a mapped file. One
 * index maps the full path of a section to two maps, one for its values and one for the names of
 * its children. An open call sets up the allocator and then finds or builds this index, and has to
 * succeed before sections or values can be reached. Keys live outside the pool and carry a path,
 * which is looked up again on each operation, plus the state of their enumerations. Names, texts
 * and bytes are copied into the pool and released there by hand, and a count of removed sections
 * tells a running enumeration to start again.
 */
#include "qel/Configuration_Heap.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>

#include "qel/Allocator_Adapter_T.h"
#include "qel/Local_Memory_Pool.h"
#include "qel/Log_Macros.h"
#include "qel/Malloc_T.h"
#include "qel/OS_Errno.h"
#include "qel/QEL.h"
#include "qel/Thread_Mutex.h"

namespace {

typedef QEL_Allocator_Adapter<
    QEL_Malloc<QEL_Local_Memory_Pool, QEL_Thread_Mutex>>
    Local_Allocator;
typedef QEL_Allocator_Adapter<
    QEL_Malloc<QEL_MMAP_Memory_Pool, QEL_Thread_Mutex>>
    File_Allocator;

// The name under which a later open finds the index in the pool again.
const char INDEX_NAME[] = "Config_Section_Index";
const size_t INDEX_BUCKETS = 1024;

// Marks an index laid out by a build with these records: "QCFG", a format
// version and the sizes of the records a file holds, so that a file of
// another build (or word size) is refused instead of followed.
constexpr uint64_t LAYOUT_STAMP =
    (uint64_t{0x51434647} << 32) | (uint64_t{1} << 24) |
    (uint64_t{sizeof(QEL_Configuration_Section_Map) & 0xfff} << 12) |
    uint64_t{sizeof(QEL_Configuration_Value_Map::ENTRY) & 0xfff};

// Folds ASCII letters only, whatever the locale. Comparison and hash both go through it, so names
// that compare equal also hash alike.
char fold(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// `base` and `name` joined by a backslash (just `name` below the root).
std::unique_ptr<char[]> join_path(const char *base, const char *name) {
  // The base a and the name b need 1 + 1 + 1 + 1 = 4 characters for a\b and its null; below the
  // root the separator drops out and b takes 2.
  const size_t base_length = std::strlen(base);
  const size_t name_length = std::strlen(name);
  const size_t separator = base_length != 0 ? 1 : 0;
  std::unique_ptr<char[]> path(
      new (std::nothrow) char[base_length + separator + name_length + 1]);
  if (!path) {
    errno = ENOMEM;
    return path;
  }
  std::memcpy(path.get(), base, base_length);
  if (separator)
    path[base_length] = '\\';
  // The extra character is the name's own null, which ends the joined path.
  std::memcpy(path.get() + base_length + separator, name, name_length + 1);
  return path;
}

} // namespace

// ------------------------------------------------------------ records

bool QEL_Configuration_ExtId::operator==(
    const QEL_Configuration_ExtId &rhs) const {
  // A null name counts as empty. The loop leaves at the first difference or at a common end, so
  // neither text is read past its null.
  const char *a = name_ != nullptr ? name_ : "";
  const char *b = rhs.name_ != nullptr ? rhs.name_ : "";
  for (;; ++a, ++b) {
    if (*a != *b && fold(*a) != fold(*b))
      return false;
    if (*a == '\0')
      return true;
  }
}

// Paths can be longer than the buffer, so the text is folded and hashed in pieces: 300 characters
// give pieces of 256 and 44, joined as first * 31 + second. A mapped file keeps its entries
// between runs, so a changed result would no longer lead to names stored earlier.
unsigned long QEL_Configuration_ExtId::hash() const {
  const char *p = name_ != nullptr ? name_ : "";
  char folded[256];
  unsigned long h = 0;
  bool first = true;
  // The body runs once even for an empty name, which is how the root's path and default values get
  // their hash.
  do {
    size_t n = 0;
    for (; n < sizeof folded && *p != '\0'; ++p)
      folded[n++] = fold(*p);
    const uint32_t piece = QEL::hash_pjw(folded, n);
    h = first ? piece : h * 31 + piece;
    first = false;
  } while (*p != '\0');
  return h;
}

// For names copied into the pool. The ids built for a lookup wrap the caller's own text and must
// not be released this way.
void QEL_Configuration_ExtId::free(QEL_Allocator *alloc) {
  alloc->free(const_cast<char *>(name_));
  name_ = nullptr;
}

// Takes over a text that already lies in the pool; copies of the record share it, so just one of
// them may be freed.
QEL_Configuration_Value_IntId::QEL_Configuration_Value_IntId(char *text)
    : type_(QEL_Configuration::VT_STRING) {
  data_.str_ = text;
}

QEL_Configuration_Value_IntId::QEL_Configuration_Value_IntId(
    unsigned int integer)
    : type_(QEL_Configuration::VT_INTEGER) {
  // The members share storage. Clearing the pointer first gives the bytes beside the integer a
  // defined content.
  data_.ptr_ = nullptr;
  data_.int_ = integer;
}

QEL_Configuration_Value_IntId::QEL_Configuration_Value_IntId(void *data,
                                                             uint32_t length)
    : type_(QEL_Configuration::VT_BINARY), length_(length) {
  data_.ptr_ = data;
}

// An integer owns nothing in the pool, and its bits must not be taken for a pointer.
void QEL_Configuration_Value_IntId::free(QEL_Allocator *alloc) {
  if (type_ == QEL_Configuration::VT_STRING ||
      type_ == QEL_Configuration::VT_BINARY)
    alloc->free(data_.ptr_);
}

// Gives back the memory of the two map objects alone. Their tables have to be closed and their
// destructors run first, as destroy_section does.
void QEL_Configuration_Section_IntId::free(QEL_Allocator *alloc) {
  alloc->free(value_hash_map_);
  alloc->free(section_hash_map_);
}

// The object comes back with a count of 0; the caller wraps it in a section key, which then owns
// it.
QEL_Configuration_Section_Key_Heap *
QEL_Configuration_Section_Key_Heap::make(const char *path) {
  std::unique_ptr<QEL_Configuration_Section_Key_Heap> key(
      new (std::nothrow) QEL_Configuration_Section_Key_Heap);
  if (key)
    key->path_ = QEL::strnew(path);
  if (!key || key->path_ == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  return key.release();
}

QEL_Configuration_Section_Key_Heap::~QEL_Configuration_Section_Key_Heap() {
  delete value_iter_;
  delete section_iter_;
  delete[] path_;
}

// ------------------------------------------------------------ opening

QEL_Configuration_Heap::QEL_Configuration_Heap() {
  // If this allocation fails the root key stays empty, and create_index tries again when it
  // attaches to an existing index.
  if (QEL_Configuration_Section_Key_Heap *key =
          QEL_Configuration_Section_Key_Heap::make(""))
    root_ = QEL_Configuration_Section_Key(key);
}

QEL_Configuration_Heap::~QEL_Configuration_Heap() {
  if (allocator_ == nullptr)
    return;
  // Stored data is flushed while the pool still exists; deleting the allocator comes after.
  allocator_->sync(-1, MS_SYNC);
  delete allocator_;
}

int QEL_Configuration_Heap::open(size_t default_map_size) {
  if (allocator_ != nullptr) {
    errno = EBUSY;
    return -1;
  }
  if (default_map_size == 0) {
    errno = EINVAL;
    return -1;
  }
  // Set before create_index, because building the root section already sizes its two maps with it.
  default_map_size_ = default_map_size;
  Local_Allocator *local = new (std::nothrow) Local_Allocator;
  if (local == nullptr || local->alloc().bad() == -1) {
    delete local;
    errno = ENOMEM;
    return -1;
  }
  allocator_ = local;
  if (create_index() == 0)
    return 0;
  // The cleanup may change errno, so the guard holds the reason of the failure. Clearing both
  // pointers lets open be called again and keeps index_ from pointing into a released pool.
  QEL_Errno_Guard keep;
  delete allocator_;
  allocator_ = nullptr;
  index_ = nullptr;
  return -1;
}

int QEL_Configuration_Heap::open(const char *file_name, void *base_address,
                                 size_t default_map_size) {
  if (allocator_ != nullptr) {
    errno = EBUSY;
    return -1;
  }
  if (file_name == nullptr || default_map_size == 0) {
    errno = EINVAL;
    return -1;
  }
  if (std::strlen(file_name) > MAX_FILE_NAME) {
    errno = ENAMETOOLONG;
    return -1;
  }
  default_map_size_ = default_map_size;
  // lstat does not follow links, so a symbolic link without a target also counts as existing and
  // is not removed.
  struct stat st;
  // Only a file this call makes may be removed again on failure.
  const bool existed = ::lstat(file_name, &st) == 0;
  // The stored records hold plain pointers into the pool, which mean something only while the file
  // is mapped at the same address.
  const QEL_MMAP_Memory_Pool_Options options(
      base_address, QEL_MMAP_Memory_Pool_Options::ALWAYS_FIXED_ADDRESS);
  File_Allocator *file =
      new (std::nothrow) File_Allocator(file_name, file_name, &options);
  if (file == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  if (file->alloc().bad() == -1) {
    // A file made here and then not mapped would only be in the way.
    QEL_Errno_Guard keep;
    if (!existed)
      file->remove();
    delete file;
    return -1;
  }
  // allocator_ is still unset at this point, so releasing the local object is enough to leave the
  // repository closed.
  if (::lstat(file_name, &st) != 0) {
    QELIB_LOG(LM_ERROR, "create_index\n");
    QEL_Errno_Guard keep;
    delete file;
    return -1;
  }
  allocator_ = file;
  if (create_index() == 0)
    return 0;
  QEL_Errno_Guard keep;
  // Removal has to come before the delete, since it goes through the allocator.
  if (!existed)
    allocator_->remove();
  delete allocator_;
  allocator_ = nullptr;
  index_ = nullptr;
  return -1;
}

// Attaches to an index an earlier run left in the pool, or builds one when the name is not found,
// as in a fresh pool.
int QEL_Configuration_Heap::create_index() {
  void *found = nullptr;
  if (allocator_->find(INDEX_NAME, found) != 0)
    return make_index();
  Stored_Index *stored = static_cast<Stored_Index *>(found);
  // The stamp is compared before the map behind it is touched, because a foreign layout would make
  // its pointers meaningless.
  if (stored == nullptr || stored->layout_ != LAYOUT_STAMP) {
    QELIB_LOG(LM_ERROR, "create_index: the index has another layout\n");
    errno = EINVAL;
    return -1;
  }
  index_ = &stored->map_;
  if (load_key(root_) == nullptr) {
    QEL_Configuration_Section_Key_Heap *key =
        QEL_Configuration_Section_Key_Heap::make("");
    if (key == nullptr)
      return -1;
    root_ = QEL_Configuration_Section_Key(key);
  }
  return 0;
}

// index_ is null on entry and doubles as the success flag. The stamp and the map are complete
// before bind publishes them, so a later find cannot meet a half-built index.
int QEL_Configuration_Heap::make_index() {
  Stored_Index *stored =
      static_cast<Stored_Index *>(allocator_->malloc(sizeof(Stored_Index)));
  if (stored != nullptr) {
    stored->layout_ = LAYOUT_STAMP;
    new (&stored->map_)
        QEL_Configuration_Section_Map(INDEX_BUCKETS, allocator_);
    // A map without buckets is one whose table could not be allocated.
    if (stored->map_.total_size() == 0)
      QELIB_LOG(LM_ERROR, "%p\n", "QEL_Hash_Map_Manager_Ex open");
    else if (allocator_->bind(INDEX_NAME, stored) == 0)
      index_ = &stored->map_;
    if (index_ == nullptr) {
      stored->map_.close(allocator_);
      stored->map_.~QEL_Configuration_Section_Map();
    }
  }
  if (index_ == nullptr) {
    QELIB_LOG(LM_ERROR, "create_index failed\n");
    allocator_->free(stored);
    errno = ENOMEM;
    return -1;
  }
  // The root is an ordinary section with an empty path; storing it also replaces root_ with a key
  // to it.
  return new_section("", root_);
}

// ------------------------------------------------------------ helpers

QEL_Configuration_Section_Key_Heap *QEL_Configuration_Heap::heap_key(
    const QEL_Configuration_Section_Key &key) const {
  // Gives null for an empty key and for one that belongs to another kind of repository.
  return dynamic_cast<QEL_Configuration_Section_Key_Heap *>(
      get_internal_key(key));
}

// The text belongs to the key's internal object and lasts no longer than that object.
const char *QEL_Configuration_Heap::load_key(
    const QEL_Configuration_Section_Key &key) const {
  QEL_Configuration_Section_Key_Heap *heap = heap_key(key);
  return heap != nullptr ? heap->path_ : nullptr;
}

const char *QEL_Configuration_Heap::indexed_path(
    const QEL_Configuration_Section_Key &key) const {
  const char *path = load_key(key);
  // The constructor makes a root key before any open, so a valid path may meet a missing index.
  if (path != nullptr && index_ == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  return path;
}

// ids receives a copy of the record, but its pointers lead to the stored maps, so changes made
// through them reach the section. Looking up by path means a key to a removed section fails here,
// and one whose section was made anew works again.
int QEL_Configuration_Heap::section_of(const QEL_Configuration_Section_Key &key,
                                       QEL_Configuration_Section_IntId &ids) {
  const char *path = indexed_path(key);
  if (path == nullptr)
    return -1;
  return index_->find(QEL_Configuration_ExtId(path), ids, allocator_);
}

char *QEL_Configuration_Heap::copy_in(const void *data, size_t length,
                                      bool terminate) {
  // A length of SIZE_MAX plus the terminator would wrap to 0 and ask for an empty block.
  void *copy = length < SIZE_MAX
                   ? allocator_->malloc(length + (terminate ? 1 : 0))
                   : nullptr;
  if (copy == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (length != 0)
    std::memcpy(copy, data, length);
  if (terminate)
    static_cast<char *>(copy)[length] = '\0';
  return static_cast<char *>(copy);
}

// Null means failure with nothing left allocated: a map without buckets is destroyed and its
// memory returned.
template <class MAP> MAP *QEL_Configuration_Heap::new_map(size_t buckets) {
  void *memory = allocator_->malloc(sizeof(MAP));
  if (memory == nullptr)
    return nullptr;
  MAP *map = new (memory) MAP(buckets, allocator_);
  if (map->total_size() == 0) {
    map->~MAP();
    allocator_->free(memory);
    return nullptr;
  }
  return map;
}

// Accepts null, so new_section can undo a pair of which only one map was made.
template <class MAP> void QEL_Configuration_Heap::delete_map(MAP *map) {
  if (map == nullptr)
    return;
  map->close(allocator_);
  map->~MAP();
  allocator_->free(map);
}

// ------------------------------------------------------------ sections

int QEL_Configuration_Heap::new_section(const char *path,
                                        QEL_Configuration_Section_Key &result) {
  // Path copy and maps exist before the index entry does, so a failure up to the bind is undone by
  // freeing them. A bind result of 1 is passed on as 1, without setting errno.
  const size_t length = std::strlen(path);
  char *stored_path = copy_in(path, length, true);
  if (stored_path == nullptr)
    return -1;
  QEL_Configuration_Section_IntId ids(
      new_map<QEL_Configuration_Value_Map>(default_map_size_),
      new_map<QEL_Configuration_Subsection_Map>(default_map_size_));
  int bound = -1;
  if (ids.value_hash_map_ != nullptr && ids.section_hash_map_ != nullptr)
    bound = index_->bind(QEL_Configuration_ExtId(stored_path), ids, allocator_);
  if (bound != 0) {
    delete_map(ids.value_hash_map_);
    delete_map(ids.section_hash_map_);
    allocator_->free(stored_path);
    if (bound == 1)
      return 1;
    errno = ENOMEM;
    return -1;
  }
  allocator_->sync(stored_path, length + 1, MS_SYNC);

  QEL_Configuration_Section_Key_Heap *key =
      QEL_Configuration_Section_Key_Heap::make(path);
  if (key == nullptr)
    return -1;
  result = QEL_Configuration_Section_Key(key);
  return 0;
}

int QEL_Configuration_Heap::open_section(
    const QEL_Configuration_Section_Key &base, const char *sub_section,
    int create, QEL_Configuration_Section_Key &result) {
  if (validate_name(sub_section, 1) != 0)
    return -1;
  // The walk moves result along from base. On failure it stands at the last section that opened,
  // and sections created on the way stay.
  result = base;
  // A valid name has at most 255 characters.
  char pieces[256];
  std::strcpy(pieces, sub_section);
  char *rest = pieces;
  while (char *piece = ::strsep(&rest, "\\")) {
    // result is both base and target here. That works because the base path is joined into a new
    // buffer before result is assigned. For a\b the first round opens a, and the second opens b
    // below it and finds rest null.
    const int opened = open_simple_section(result, piece, create, result);
    if (opened != 0 || rest == nullptr)
      return opened;
  }
  return 0;
}

int QEL_Configuration_Heap::open_simple_section(
    const QEL_Configuration_Section_Key &base, const char *name, int create,
    QEL_Configuration_Section_Key &result) {
  const char *base_path = indexed_path(base);
  if (base_path == nullptr)
    return -1;
  std::unique_ptr<char[]> path = join_path(base_path, name);
  if (!path)
    return -1;
  // The index knows full paths, so the parent's map of children is not consulted. A fresh key is
  // made for each opening, with enumerations of its own.
  if (index_->find(QEL_Configuration_ExtId(path.get()), allocator_) == 0) {
    QEL_Configuration_Section_Key_Heap *key =
        QEL_Configuration_Section_Key_Heap::make(path.get());
    if (key == nullptr)
      return -1;
    result = QEL_Configuration_Section_Key(key);
    return 0;
  }
  if (!create) {
    errno = ENOENT;
    return -1;
  }
  return add_section(base, name, result);
}

// A section is recorded twice: by name in its parent's map, which enumeration reads, and by full
// path in the index, which opening reads. Both have to be kept in step.
int QEL_Configuration_Heap::add_section(
    const QEL_Configuration_Section_Key &base, const char *name,
    QEL_Configuration_Section_Key &result) {
  QEL_Configuration_Section_IntId parent;
  if (section_of(base, parent) != 0)
    return -1;
  QEL_Configuration_Subsection_Map *children = parent.section_hash_map_;
  if (children->find(QEL_Configuration_ExtId(name), allocator_) == 0) {
    errno = EEXIST;
    return -1;
  }
  // Joined before anything is stored, so a failure here has nothing to undo.
  std::unique_ptr<char[]> path = join_path(load_key(base), name);
  if (!path)
    return -1;
  char *stored_name = copy_in(name, std::strlen(name), true);
  if (stored_name == nullptr)
    return -1;
  const QEL_Configuration_ExtId child(stored_name);
  // The map serves as a set of names, and the 0 bound to the name carries no meaning.
  if (children->bind(child, 0, allocator_) != 0) {
    allocator_->free(stored_name);
    errno = ENOMEM;
    return -1;
  }
  const int made = new_section(path.get(), result);
  if (made == -1) {
    // The entry's key points at stored_name, so the entry goes before the text does.
    QEL_Errno_Guard keep;
    children->unbind(child, allocator_);
    allocator_->free(stored_name);
  }
  return made;
}

int QEL_Configuration_Heap::remove_section(
    const QEL_Configuration_Section_Key &key, const char *sub_section,
    bool recursive) {
  // Backslashes are refused, so the section removed is a direct child of key.
  if (validate_name(sub_section, 0) != 0)
    return -1;
  QEL_Configuration_Section_IntId parent;
  if (section_of(key, parent) != 0)
    return -1;
  std::unique_ptr<char[]> path = join_path(load_key(key), sub_section);
  if (!path)
    return -1;
  // The record is read before the descendants go, yet its pointers lead to the live maps, so the
  // size tested below already reflects their removal.
  QEL_Configuration_Section_IntId child;
  if (index_->find(QEL_Configuration_ExtId(path.get()), child, allocator_) != 0)
    return -1;
  if (recursive && remove_children(key, sub_section) != 0)
    return -1;
  if (child.section_hash_map_->current_size() != 0) {
    errno = ENOTEMPTY;
    return -1;
  }
  // The parent's entry goes first, then the section itself with its index entry.
  if (unlink_child(parent, sub_section) != 0)
    return -1;
  return destroy_section(path.get(), child);
}

int QEL_Configuration_Heap::remove_children(
    const QEL_Configuration_Section_Key &base, const char *name) {
  QEL_Configuration_Section_Key child;
  if (open_section(base, name, 0, child) != 0)
    return -1;
  QEL_String_Base<char> grandchild;
  // A successful removal changes removals_, so the next call starts its pass afresh although index
  // is not 0. With children x, y and z, index 0 meets one of them, index 1 meets the first of the
  // two left, and so on until none remains.
  for (int index = 0; enumerate_sections(child, index, grandchild) == 0;
       ++index)
    if (remove_section(child, grandchild.c_str(), true) != 0)
      return -1;
  return 0;
}

int QEL_Configuration_Heap::unlink_child(
    QEL_Configuration_Section_IntId &parent, const char *name) {
  QEL_Configuration_Subsection_Map::ENTRY *entry = nullptr;
  if (parent.section_hash_map_->find(QEL_Configuration_ExtId(name), entry,
                                     allocator_) != 0)
    return -1;
  // The stored name is reached through the entry, so it is copied out before unbind takes the
  // entry away, and released after.
  QEL_Configuration_ExtId stored = entry->key();
  if (parent.section_hash_map_->unbind(entry, allocator_) != 0)
    return -1;
  stored.free(allocator_);
  return 0;
}

// Expects a section without children that is already out of its parent's map. Names and contents
// of the values are freed while the map can still list them; tables, destructors and the memory of
// the maps follow in that order.
int QEL_Configuration_Heap::destroy_section(
    const char *path, QEL_Configuration_Section_IntId &ids) {
  QEL_Configuration_Value_Map *values = ids.value_hash_map_;
  for (QEL_Configuration_Value_Map::ITERATOR it = values->begin();
       it != values->end(); ++it) {
    it->key().free(allocator_);
    it->item().free(allocator_);
  }
  QEL_Configuration_Section_Map::ENTRY *entry = nullptr;
  if (index_->find(QEL_Configuration_ExtId(path), entry, allocator_) != 0)
    return -1;
  // path is the caller's text; the copy held by the index is the one to free, once its entry is
  // gone.
  QEL_Configuration_ExtId stored_path = entry->key();
  index_->unbind(entry, allocator_);
  values->close(allocator_);
  ids.section_hash_map_->close(allocator_);
  stored_path.free(allocator_);
  values->~QEL_Configuration_Value_Map();
  ids.section_hash_map_->~QEL_Configuration_Subsection_Map();
  ids.free(allocator_);
  // Makes any enumeration under way on this repository start again, since its iterator may refer
  // to memory released here.
  ++removals_;
  return 0;
}

// ------------------------------------------------------------ enumeration

namespace {

// One step of a key's pass over `map`, started afresh at index 0, when none
// was begun, or when a section was removed since it began (its map, and the
// entry the pass stands at, may be gone, and a new map may stand at the same
// address): 0 with the entry met (its name in `name`), 1 at the end, -1
// with ENOMEM.
template <class MAP>
int step_pass(typename MAP::ITERATOR *&iter, const void *&walked,
              uint64_t &seen_removals, MAP &map, uint64_t removals, int index,
              QEL_String_Base<char> &name, typename MAP::ENTRY *&entry) {
  // Apart from 0 the index is not used as a position: 3 and 7 both take the next entry. A pass
  // restarted after a removal can meet names it has given before.
  if (index == 0 || iter == nullptr || walked != &map ||
      seen_removals != removals) {
    delete iter;
    iter = new (std::nothrow) typename MAP::ITERATOR(map);
    walked = &map;
    seen_removals = removals;
    // A null iterator makes the next call begin a new pass, whatever its index.
    if (iter == nullptr) {
      errno = ENOMEM;
      return -1;
    }
  }
  if (iter->next(entry) == 0)
    return 1;
  if (name.set(entry->key().name(), true) != 0)
    return -1;
  // Advancing after the name is set means a failed set leaves the pass where it was, and the same
  // entry comes again. On success the iterator already stands past the entry returned.
  iter->advance();
  return 0;
}

} // namespace

int QEL_Configuration_Heap::enumerate_values(
    const QEL_Configuration_Section_Key &key, int index,
    QEL_String_Base<char> &name, VALUETYPE &type) {
  // The pass lives in the key's internal object, so loops over two copies of one key disturb each
  // other. Values and sections have separate iterators and can be walked side by side.
  QEL_Configuration_Section_Key_Heap *heap = heap_key(key);
  QEL_Configuration_Section_IntId ids;
  if (heap == nullptr || section_of(key, ids) != 0)
    return -1;
  QEL_Configuration_Value_Map::ENTRY *entry = nullptr;
  const int result =
      step_pass(heap->value_iter_, heap->value_map_, heap->value_removals_,
                *ids.value_hash_map_, removals_, index, name, entry);
  // entry is set only when a value was met; at the end or on an error type keeps its content.
  if (result == 0)
    type = static_cast<VALUETYPE>(entry->item().type_);
  return result;
}

int QEL_Configuration_Heap::enumerate_sections(
    const QEL_Configuration_Section_Key &key, int index,
    QEL_String_Base<char> &name) {
  QEL_Configuration_Section_Key_Heap *heap = heap_key(key);
  QEL_Configuration_Section_IntId ids;
  if (heap == nullptr || section_of(key, ids) != 0)
    return -1;
  QEL_Configuration_Subsection_Map::ENTRY *entry = nullptr;
  return step_pass(heap->section_iter_, heap->section_map_,
                   heap->section_removals_, *ids.section_hash_map_, removals_,
                   index, name, entry);
}

// ------------------------------------------------------------ values

int QEL_Configuration_Heap::value_entry(
    const QEL_Configuration_Section_Key &key, const char *name,
    VALUE_ENTRY *&entry, QEL_Configuration_Section_IntId *section) {
  QEL_Configuration_Section_IntId ids;
  // Callers that want just the value pass no section, and the record read on the way is dropped.
  if (value_slot(key, name, section != nullptr ? *section : ids, entry) != 0)
    return -1;
  // value_slot reports a missing value as success with a null entry, which suits the setters;
  // readers and remove_value need it as an error.
  if (entry == nullptr) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

int QEL_Configuration_Heap::find_value(const QEL_Configuration_Section_Key &key,
                                       const char *name, VALUETYPE &type) {
  VALUE_ENTRY *entry = nullptr;
  if (value_entry(key, name, entry) != 0)
    return -1;
  type = static_cast<VALUETYPE>(entry->item().type_);
  return 0;
}

int QEL_Configuration_Heap::get_string_value(
    const QEL_Configuration_Section_Key &key, const char *name,
    QEL_String_Base<char> &value) {
  VALUE_ENTRY *entry = nullptr;
  if (value_entry(key, name, entry) != 0)
    return -1;
  // A value of another type counts as missing; nothing is converted.
  if (entry->item().type_ != VT_STRING) {
    errno = ENOENT;
    return -1;
  }
  return value.set(entry->item().data_.str_, true);
}

int QEL_Configuration_Heap::get_integer_value(
    const QEL_Configuration_Section_Key &key, const char *name,
    unsigned int &value) {
  VALUE_ENTRY *entry = nullptr;
  if (value_entry(key, name, entry) != 0)
    return -1;
  if (entry->item().type_ != VT_INTEGER) {
    errno = ENOENT;
    return -1;
  }
  value = entry->item().data_.int_;
  return 0;
}

int QEL_Configuration_Heap::get_binary_value(
    const QEL_Configuration_Section_Key &key, const char *name, void *&data,
    size_t &length) {
  VALUE_ENTRY *entry = nullptr;
  if (value_entry(key, name, entry) != 0)
    return -1;
  const QEL_Configuration_Value_IntId &stored = entry->item();
  if (stored.type_ != VT_BINARY) {
    errno = ENOENT;
    return -1;
  }
  // A length of 0 still gives a non-null array, which the caller releases like any other.
  char *copy = new (std::nothrow) char[stored.length_];
  if (copy == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  if (stored.length_ != 0)
    std::memcpy(copy, stored.data_.ptr_, stored.length_);
  // The outputs are written last, so they stay untouched on failure.
  data = copy;
  length = stored.length_;
  return 0;
}

int QEL_Configuration_Heap::set_string_value(
    const QEL_Configuration_Section_Key &key, const char *name,
    const QEL_String_Base<char> &value) {
  VALUE_ENTRY *entry = nullptr;
  QEL_Configuration_Section_IntId ids;
  if (value_slot(key, name, ids, entry) != 0)
    return -1;
  // The new text is copied before the old value is touched, so running out of memory here leaves
  // the old one in place. No length is kept beside it: the null marks its end.
  char *text = copy_in(value.c_str(), value.length(), true);
  if (text == nullptr)
    return -1;
  return put_value(ids, entry, name, QEL_Configuration_Value_IntId(text));
}

int QEL_Configuration_Heap::set_integer_value(
    const QEL_Configuration_Section_Key &key, const char *name,
    unsigned int value) {
  VALUE_ENTRY *entry = nullptr;
  QEL_Configuration_Section_IntId ids;
  if (value_slot(key, name, ids, entry) != 0)
    return -1;
  return put_value(ids, entry, name, QEL_Configuration_Value_IntId(value));
}

int QEL_Configuration_Heap::set_binary_value(
    const QEL_Configuration_Section_Key &key, const char *name,
    const void *data, size_t length) {
  // The record keeps a 32-bit length, so 4294967295 bytes pass this test and 4294967296 do not.
  // Null data is accepted with a length of 0.
  if (length > UINT32_MAX || (data == nullptr && length != 0)) {
    errno = EINVAL;
    return -1;
  }
  VALUE_ENTRY *entry = nullptr;
  QEL_Configuration_Section_IntId ids;
  if (value_slot(key, name, ids, entry) != 0)
    return -1;
  char *bytes = copy_in(data, length, false);
  if (bytes == nullptr)
    return -1;
  return put_value(
      ids, entry, name,
      QEL_Configuration_Value_IntId(bytes, static_cast<uint32_t>(length)));
}

// Returns 0 whether or not the value exists: entry is null when it does not, and ids is filled
// either way, so a setter can go on to add it.
int QEL_Configuration_Heap::value_slot(const QEL_Configuration_Section_Key &key,
                                       const char *name,
                                       QEL_Configuration_Section_IntId &ids,
                                       VALUE_ENTRY *&entry) {
  if (validate_value_name(name) != 0 || section_of(key, ids) != 0)
    return -1;
  entry = nullptr;
  // A null name is looked up as the empty one, the section's default value.
  if (ids.value_hash_map_->find(
          QEL_Configuration_ExtId(name != nullptr ? name : &NULL_String_),
          entry, allocator_) != 0)
    entry = nullptr;
  return 0;
}

// Takes over value: it ends up in the map, or is freed when it cannot be added.
int QEL_Configuration_Heap::put_value(QEL_Configuration_Section_IntId &ids,
                                      VALUE_ENTRY *entry, const char *name,
                                      QEL_Configuration_Value_IntId value) {
  // An existing entry keeps its stored name. As names match without regard to case, setting PORT
  // over port changes the value and leaves the spelling port.
  if (entry != nullptr) {
    entry->item().free(allocator_);
    entry->item() = value;
    return 0;
  }
  if (name == nullptr)
    name = &NULL_String_;
  char *stored_name = copy_in(name, std::strlen(name), true);
  if (stored_name == nullptr ||
      ids.value_hash_map_->bind(QEL_Configuration_ExtId(stored_name), value,
                                allocator_) != 0) {
    allocator_->free(stored_name);
    value.free(allocator_);
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

int QEL_Configuration_Heap::remove_value(
    const QEL_Configuration_Section_Key &key, const char *name) {
  VALUE_ENTRY *entry = nullptr;
  QEL_Configuration_Section_IntId ids;
  if (value_entry(key, name, entry, &ids) != 0)
    return -1;
  // Both records are copied out because unbind takes the entry away, while the pool memory they
  // point to still has to be freed.
  QEL_Configuration_ExtId stored_name = entry->key();
  QEL_Configuration_Value_IntId stored = entry->item();
  ids.value_hash_map_->unbind(entry, allocator_);
  stored_name.free(allocator_);
  stored.free(allocator_);
  return 0;
}
