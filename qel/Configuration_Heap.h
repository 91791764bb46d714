#ifndef QEL_CONFIGURATION_HEAP_H
#define QEL_CONFIGURATION_HEAP_H

// The configuration repository kept in hash maps inside an allocator: a
// local memory pool (the contents die with the object) or a memory-mapped
// file (the contents are found again when the file is reopened). Every
// record below lives in the allocator's memory; a stored map is re-pointed
// at this process's allocator before each use.
//
// Names are matched without regard to ASCII letter case, both in the
// comparison and in the hash, so "Port" and "port" are always one name.
//
// The mapped form holds absolute pointers: a file is used only when it is
// a regular file of this user that nobody else may write, mapped at the
// address it was laid out at (the pool checks both), and made by a build
// with this record layout (the index carries a stamp).
//
// The file has no journal: a process killed inside a change can leave it
// half made. Killed in open_section(..., create) after the new name went
// into its parent and before the section was indexed, it leaves a name the
// parent lists that neither opens (ENOENT) nor is created again (EEXIST),
// and that nothing removes: remove_section of it fails (ENOENT), and so
// does removing the parent (ENOTEMPTY, or -1 recursively).

#include <cstddef>
#include <cstdint>

#include "qel/Allocator.h"
#include "qel/Configuration.h"
#include "qel/Hash_Map_With_Allocator_T.h"
#include "qel/MMAP_Memory_Pool.h"

// The key of every stored map: a NUL-terminated name in allocator memory.
class QEL_Configuration_ExtId {
public:
  QEL_Configuration_ExtId() = default;
  explicit QEL_Configuration_ExtId(const char *name) : name_(name) {}

  // Letter case is ignored (ASCII), a null name is the empty name.
  bool operator==(const QEL_Configuration_ExtId &rhs) const;
  bool operator!=(const QEL_Configuration_ExtId &rhs) const {
    return !(*this == rhs);
  }
  // QEL::hash_pjw of the lower-cased name (longer than 256 bytes: of each
  // 256-byte piece, combined).
  unsigned long hash() const;

  const char *name() const { return name_; }
  // Returns the name to `alloc`.
  void free(QEL_Allocator *alloc);

  const char *name_ = nullptr;
};

// One stored value. Text and bytes live in allocator memory.
class QEL_Configuration_Value_IntId {
public:
  QEL_Configuration_Value_IntId() { data_.ptr_ = nullptr; }
  // A text value (`text` is NUL-terminated).
  explicit QEL_Configuration_Value_IntId(char *text);
  explicit QEL_Configuration_Value_IntId(unsigned int integer);
  QEL_Configuration_Value_IntId(void *data, uint32_t length);

  // Returns the text or bytes to `alloc`; an integer holds nothing.
  void free(QEL_Allocator *alloc);

  int32_t type_ = QEL_Configuration::VT_INVALID;
  union {
    void *ptr_;
    char *str_;
    uint32_t int_;
  } data_;
  uint32_t length_ = 0; // bytes of a binary value
};

typedef QEL_Hash_Map_With_Allocator<QEL_Configuration_ExtId,
                                    QEL_Configuration_Value_IntId>
    QEL_Configuration_Value_Map;
typedef QEL_Hash_Map_With_Allocator<QEL_Configuration_ExtId, int>
    QEL_Configuration_Subsection_Map;

// One stored section: its values and the names of its children.
class QEL_Configuration_Section_IntId {
public:
  QEL_Configuration_Section_IntId() = default;
  QEL_Configuration_Section_IntId(QEL_Configuration_Value_Map *values,
                                  QEL_Configuration_Subsection_Map *sections)
      : value_hash_map_(values), section_hash_map_(sections) {}

  // Returns the two map headers to `alloc` (their contents must be gone).
  void free(QEL_Allocator *alloc);

  QEL_Configuration_Value_Map *value_hash_map_ = nullptr;
  QEL_Configuration_Subsection_Map *section_hash_map_ = nullptr;
};

typedef QEL_Hash_Map_With_Allocator<QEL_Configuration_ExtId,
                                    QEL_Configuration_Section_IntId>
    QEL_Configuration_Section_Map;

// The key data of the heap repository: the section's full path and the
// passes of its two enumerations.
class QEL_Configuration_Section_Key_Heap : public QEL_Section_Key_Internal {
public:
  typedef QEL_Configuration_Value_Map::ITERATOR VALUE_ITERATOR;
  typedef QEL_Configuration_Subsection_Map::ITERATOR SECTION_ITERATOR;

  // Null with ENOMEM when the key or its path copy cannot be had.
  static QEL_Configuration_Section_Key_Heap *make(const char *path);
  ~QEL_Configuration_Section_Key_Heap() override;

  const char *path() const { return path_; }

  char *path_ = nullptr;
  VALUE_ITERATOR *value_iter_ = nullptr;
  SECTION_ITERATOR *section_iter_ = nullptr;
  // The maps the passes walk, and the repository's count of removed
  // sections when they began: a pass that may stand on a freed entry
  // starts again.
  const void *value_map_ = nullptr;
  const void *section_map_ = nullptr;
  uint64_t value_removals_ = 0;
  uint64_t section_removals_ = 0;

private:
  QEL_Configuration_Section_Key_Heap() = default;
};

// Enumeration walks the maps in bucket order, newest first in a bucket. A
// pass goes on where it stood unless a section was removed through this
// object since it began; then it starts again from the first entry (so a
// loop that removes each section it is shown still meets them all).
class QEL_Configuration_Heap : public QEL_Configuration {
public:
  static constexpr size_t DEFAULT_MAP_SIZE = 16;
  // Longest file name `open` takes.
  static constexpr size_t MAX_FILE_NAME = 4350;

  QEL_Configuration_Heap();
  // Flushes a file-backed repository to its file.
  ~QEL_Configuration_Heap() override;

  QEL_Configuration_Heap(const QEL_Configuration_Heap &) = delete;
  QEL_Configuration_Heap &operator=(const QEL_Configuration_Heap &) = delete;

  // In this process only. EBUSY when already open, EINVAL for a map size
  // of 0.
  int open(size_t default_map_size = DEFAULT_MAP_SIZE);
  // In the file `file_name`, mapped at `base_address` (null: where the
  // system puts it). An existing file keeps its contents and must be
  // reopened at the address it was made at. The pool reserves its largest
  // size at that address, so two repositories open at once need two
  // addresses. A file refused (another user's, writable by others, a link,
  // laid out elsewhere or by another build) gives -1 and stays as it is; a
  // file this call made is removed again when the open fails.
  int open(const char *file_name, void *base_address = QEL_DEFAULT_BASE_ADDR,
           size_t default_map_size = DEFAULT_MAP_SIZE);

  int open_section(const QEL_Configuration_Section_Key &base,
                   const char *sub_section, int create,
                   QEL_Configuration_Section_Key &result) override;
  int remove_section(const QEL_Configuration_Section_Key &key,
                     const char *sub_section, bool recursive) override;
  int enumerate_values(const QEL_Configuration_Section_Key &key, int index,
                       QEL_String_Base<char> &name, VALUETYPE &type) override;
  int enumerate_sections(const QEL_Configuration_Section_Key &key, int index,
                         QEL_String_Base<char> &name) override;
  int set_string_value(const QEL_Configuration_Section_Key &key,
                       const char *name,
                       const QEL_String_Base<char> &value) override;
  int set_integer_value(const QEL_Configuration_Section_Key &key,
                        const char *name, unsigned int value) override;
  int set_binary_value(const QEL_Configuration_Section_Key &key,
                       const char *name, const void *data,
                       size_t length) override;
  int get_string_value(const QEL_Configuration_Section_Key &key,
                       const char *name, QEL_String_Base<char> &value) override;
  int get_integer_value(const QEL_Configuration_Section_Key &key,
                        const char *name, unsigned int &value) override;
  int get_binary_value(const QEL_Configuration_Section_Key &key,
                       const char *name, void *&data, size_t &length) override;
  int find_value(const QEL_Configuration_Section_Key &key, const char *name,
                 VALUETYPE &type) override;
  int remove_value(const QEL_Configuration_Section_Key &key,
                   const char *name) override;

private:
  // The index and its layout stamp, as stored under "Config_Section_Index".
  struct Stored_Index {
    uint64_t layout_;
    QEL_Configuration_Section_Map map_;
  };

  typedef QEL_Configuration_Value_Map::ENTRY VALUE_ENTRY;

  int create_index();
  int make_index();
  int new_section(const char *path, QEL_Configuration_Section_Key &result);
  int open_simple_section(const QEL_Configuration_Section_Key &base,
                          const char *name, int create,
                          QEL_Configuration_Section_Key &result);
  int add_section(const QEL_Configuration_Section_Key &base, const char *name,
                  QEL_Configuration_Section_Key &result);
  int remove_children(const QEL_Configuration_Section_Key &base,
                      const char *name);
  int unlink_child(QEL_Configuration_Section_IntId &parent, const char *name);
  // Frees the values, maps and index entry of a childless section.
  int destroy_section(const char *path, QEL_Configuration_Section_IntId &ids);

  // The path of a heap key of this repository; null (errno untouched)
  // for an empty or foreign key.
  const char *load_key(const QEL_Configuration_Section_Key &key) const;
  // As load_key, but null with ENOENT while nothing is indexed.
  const char *indexed_path(const QEL_Configuration_Section_Key &key) const;
  // The section of a key: -1 (ENOENT when the path is not indexed).
  int section_of(const QEL_Configuration_Section_Key &key,
                 QEL_Configuration_Section_IntId &ids);
  // After the name rule: the key's section and the entry of `name` in it
  // (null when there is none).
  int value_slot(const QEL_Configuration_Section_Key &key, const char *name,
                 QEL_Configuration_Section_IntId &ids, VALUE_ENTRY *&entry);
  // As value_slot, but a missing value is ENOENT; the section goes to
  // `section` when it is given.
  int value_entry(const QEL_Configuration_Section_Key &key, const char *name,
                  VALUE_ENTRY *&entry,
                  QEL_Configuration_Section_IntId *section = nullptr);
  // Stores `value` (whose text or bytes are already allocator memory) in
  // `entry`, or under a copy of `name` when `entry` is null; on failure
  // the value's memory is returned to the allocator.
  int put_value(QEL_Configuration_Section_IntId &ids, VALUE_ENTRY *entry,
                const char *name, QEL_Configuration_Value_IntId value);
  // A copy of `length` bytes (plus a NUL with `terminate`) in allocator
  // memory; null with ENOMEM.
  char *copy_in(const void *data, size_t length, bool terminate);
  QEL_Configuration_Section_Key_Heap *
  heap_key(const QEL_Configuration_Section_Key &key) const;
  template <class MAP> MAP *new_map(size_t buckets);
  template <class MAP> void delete_map(MAP *map);

  QEL_Allocator *allocator_ = nullptr;
  QEL_Configuration_Section_Map *index_ = nullptr;
  size_t default_map_size_ = DEFAULT_MAP_SIZE;
  // Sections removed through this object, for the enumeration passes.
  uint64_t removals_ = 0;
};

#endif
