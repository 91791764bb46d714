#ifndef QEL_LOCAL_NAME_SPACE_H
#define QEL_LOCAL_NAME_SPACE_H

// A name space kept in a memory-mapped file, shared by every process of the
// machine that opens the same directory and database, and kept across
// restarts. The bindings live in a hash map placed in the file's pool and
// found there under "Name Server Map"; each binding's value, name and type
// share one pool block.
//
// Writers (bind, rebind, unbind) and readers (resolve, lists) exclude each
// other through a record lock on "name_space_<database>" in the directory,
// between processes, and through a readers/writer lock inside the process
// (record locks do not exclude threads). Lock files are kept when a name
// space closes: others may still hold them.
//
// The file holds absolute pointers and the records of this build: it is
// used only when the pool accepts it (a regular file of this user that
// nobody else may write, mapped at the address it was made at, its lists
// inside it), its map carries this build's layout stamp and the map's
// structures lie inside the file (Name_Space_Map_Check.h). No
// compatibility with files of other builds (a 32-bit one, say) is promised.

#include <cstddef>

#include "qel/Allocator_Adapter_T.h"
#include "qel/Hash_Map_With_Allocator_T.h"
#include "qel/MMAP_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Name_Space.h"
#include "qel/Naming_Context.h"
#include "qel/RW_Process_Mutex.h"
#include "qel/RW_Thread_Mutex.h"

typedef QEL_Hash_Map_With_Allocator<QEL_NS_String, QEL_NS_Internal>
    QEL_Name_Space_Map;

template <class MEM_POOL, class LOCK = QEL_RW_Process_Mutex>
class QEL_Local_Name_Space : public QEL_Name_Space {
public:
  typedef QEL_Allocator_Adapter<QEL_Malloc<MEM_POOL, LOCK>> ALLOCATOR;
  // Longest directory + "/" + database (and lock name).
  static constexpr size_t MAXPATHLEN = 4350;

  QEL_Local_Name_Space() = default;
  // Runs open(); a failure is logged and leaves the object unusable.
  QEL_Local_Name_Space(QEL_Naming_Context::Context_Scope_Type scope,
                       QEL_Name_Options *options);
  ~QEL_Local_Name_Space() override;

  QEL_Local_Name_Space(const QEL_Local_Name_Space &) = delete;
  QEL_Local_Name_Space &operator=(const QEL_Local_Name_Space &) = delete;

  // Maps <dir>/<database> at the options' base address and finds or makes
  // the map. -1: ENAMETOOLONG (dir + database + 2 > 4350), a pool error
  // after "Allocator::Allocator\n" (EINVAL for a damaged pool), a refused
  // file (EINVAL: another layout, or a damaged map),
  // "create_manager\n"; EBUSY when already open.
  int open(QEL_Naming_Context::Context_Scope_Type scope,
           QEL_Name_Options *options);

  // 0, or 1 when the name is bound (nothing changes).
  int bind(const QEL_NS_WString &name, const QEL_NS_WString &value,
           const char *type = "") override;
  // 0 for a new name, 1 when a binding was replaced.
  int rebind(const QEL_NS_WString &name, const QEL_NS_WString &value,
             const char *type = "") override;
  int unbind(const QEL_NS_WString &name) override;
  int resolve(const QEL_NS_WString &name, QEL_NS_WString &value,
              char *&type) override;
  // 0 when something matched, 1 when nothing did.
  int list_names(QEL_WString_Set &set, const QEL_NS_WString &pattern) override;
  int list_values(QEL_WString_Set &set, const QEL_NS_WString &pattern) override;
  // By substring of the type (narrowed pattern; "" selects all).
  int list_types(QEL_WString_Set &set, const QEL_NS_WString &pattern) override;
  // 0 whether or not anything matched.
  int list_name_entries(QEL_BINDING_SET &set,
                        const QEL_NS_WString &pattern) override;
  int list_value_entries(QEL_BINDING_SET &set,
                         const QEL_NS_WString &pattern) override;
  int list_type_entries(QEL_BINDING_SET &set,
                        const QEL_NS_WString &pattern) override;
  void dump() const override {}
  // Logs every binding at LM_DEBUG, without locking.
  void dump_i();

  const char *context_file() const { return context_file_; }

private:
  enum Selector { BY_NAME, BY_VALUE, BY_TYPE };
  class Hold;

  int store(const QEL_NS_WString &name, const QEL_NS_WString &value,
            const char *type, bool replace);
  int find_map();
  int adopt_map(void *found);
  int refuse_file(const char *why);
  int create_map();
  template <class SET, class ADD>
  int list(SET &set, const QEL_NS_WString &pattern, Selector by, ADD add,
           bool &matched);
  // Whether the binding of `entry` is selected.
  bool selected(typename QEL_Name_Space_Map::ENTRY *entry,
                const QEL_NS_String &pattern, const char *narrow,
                Selector by) const;
  bool usable() const;

  ALLOCATOR *allocator_ = nullptr;
  QEL_Name_Space_Map *name_space_map_ = nullptr;
  QEL_Naming_Context::Context_Scope_Type ns_scope_ =
      QEL_Naming_Context::PROC_LOCAL;
  QEL_Name_Options *name_options_ = nullptr;
  char context_file_[MAXPATHLEN + 1] = {};
  LOCK *lock_ = nullptr;
  QEL_RW_Thread_Mutex thread_lock_;
};

typedef QEL_Local_Name_Space<QEL_MMAP_Memory_Pool> QEL_LOCAL_NAME_SPACE;
typedef QEL_Local_Name_Space<QEL_Lite_MMAP_Memory_Pool>
    QEL_LITE_LOCAL_NAME_SPACE;

extern template class QEL_Local_Name_Space<QEL_MMAP_Memory_Pool>;
extern template class QEL_Local_Name_Space<QEL_Lite_MMAP_Memory_Pool>;

#endif
