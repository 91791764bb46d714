#ifndef QEL_FILECACHE_H
#define QEL_FILECACHE_H

// A process-wide cache of open, memory-mapped files keyed by name, so that
// many readers share one mapping; a file changed on disk is mapped afresh
// by the next fetch. One writer at a time replaces a file's contents
// through a writable shared mapping.
//
// Names hash to one of 512 slots. Each slot has a table lock (changes of
// the table for its names; lookups hold it as readers) and a file lock,
// held as a reader by everyone using an object of the slot. A replaced
// (stale) object is deleted once a writer try-lock on its file lock shows
// that no reader of the slot is left. Lock order: file lock, then table
// lock.
//
// Written files are created with mode 0666 less the process's umask.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>

#include "qel/Hash_Map_Manager_T.h"
#include "qel/Mem_Map.h"
#include "qel/Null_Mutex.h"
#include "qel/RW_Thread_Mutex.h"

// Whether fetch maps the file: 0 no, non-zero yes.
enum QEL_Filecache_Flag { QEL_NOMAP = 0, QEL_MAPIT = 1 };

// One cached (read) or written file.
class QEL_Filecache_Object {
public:
  enum Action { ACTION_NONE = 0, READING = 1, WRITING = 2 };
  enum Error_Code {
    ERROR_NONE = 0,
    ERROR_ACCESS = 1,
    ERROR_OPEN = 2,
    ERROR_STAT = 4,
    ERROR_MAP = 5,
    ERROR_WRITE = 6
  };
  // The longest name an object can hold.
  static constexpr size_t MAXPATHLEN = QEL_Mem_Map::MAXPATHLEN;

  // Nothing open; its own lock.
  QEL_Filecache_Object();
  // Opens (and with `mapit` maps) a file for reading. A failure is logged
  // and kept as the error code.
  QEL_Filecache_Object(const char *filename, QEL_RW_Thread_Mutex &lock,
                       void *sa = nullptr, int mapit = 1);
  // Creates or truncates a file of `size` bytes and maps it for writing.
  QEL_Filecache_Object(const char *filename, off_t size,
                       QEL_RW_Thread_Mutex &lock, void *sa = nullptr);
  // Unmaps and closes the file. The lock is the owner's business.
  ~QEL_Filecache_Object();

  QEL_Filecache_Object(const QEL_Filecache_Object &) = delete;
  QEL_Filecache_Object &operator=(const QEL_Filecache_Object &) = delete;

  // Tries to take the lock as a reader: 0, or -1 with errno.
  int acquire();
  // A written file is unmapped and closed (its contents are on disk);
  // then the reader hold is given up. 0, or -1 with errno.
  int release();

  int error() const { return error_; }
  // Logs "<text>: <errno text>." and keeps `error_value`, which it returns.
  int error_i(int error_value, const char *s = "QEL_Filecache_Object");

  const char *filename() const { return filename_; }
  int handle() const { return handle_; }
  // The mapping, or null when there is none.
  void *address() const {
    return mmap_.addr() == MAP_FAILED ? nullptr : mmap_.addr();
  }
  off_t size() const { return size_; }
  int action() const { return action_; }

  // 1 when the file's status cannot be read or it was modified after the
  // object was made (to the nanosecond), else 0.
  int update() const;

private:
  friend class QEL_Filecache;

  void close_file();

  char filename_[MAXPATHLEN + 1] = {};
  QEL_Mem_Map mmap_;
  int handle_ = -1;
  struct stat stat_ = {};
  off_t size_ = 0;
  int action_ = 0;
  int error_ = ERROR_NONE;
  // Set (under the slot's table lock) when the table let go of it.
  bool stale_ = false;
  void *sa_ = nullptr;
  QEL_RW_Thread_Mutex junklock_;
  QEL_RW_Thread_Mutex &lock_;
  // A write object's reader hold, taken by a try-lock that may fail.
  bool write_hold_ = false;
  // The slot's stale objects waiting for their readers to finish.
  QEL_Filecache_Object *next_stale_ = nullptr;
};

class QEL_Filecache {
public:
  typedef QEL_Hash_Map_Manager_Ex<const char *, QEL_Filecache_Object *,
                                  QEL_Hash<const char *>,
                                  QEL_Equal_To<const char *>, QEL_Null_Mutex>
      CACHE_MAP;
  static constexpr int DEFAULT_VIRTUAL_FILESYSTEM_TABLE_SIZE = 512;

  // The process-wide cache, made on first use; null with ENOMEM (a later
  // call tries again). Never destroyed.
  static QEL_Filecache *instance();

  QEL_Filecache();
  // Frees the table's name copies, not the objects.
  ~QEL_Filecache();

  QEL_Filecache(const QEL_Filecache &) = delete;
  QEL_Filecache &operator=(const QEL_Filecache &) = delete;

  // 0 when the name is cached, else -1 with ENOENT.
  int find(const char *filename);

  // The cached object of a file for reading, made (or made afresh, when
  // the file changed) as needed; the caller holds the slot's file lock as
  // a reader until finish(). The object may carry an error code. Null with
  // errno when the locks or memory fail, ENAMETOOLONG for a name longer
  // than MAXPATHLEN.
  QEL_Filecache_Object *fetch(const char *filename, int mapit = 1);

  // A new object writing `size` bytes to the file, not cached; it may carry
  // an error code. Null with ENOMEM or ENAMETOOLONG.
  QEL_Filecache_Object *create(const char *filename, off_t size);

  // Takes the name out of the table. The object comes back when still in
  // use (it is stale now and goes with its last user); else null (with
  // ENOENT when the name was not cached).
  QEL_Filecache_Object *remove(const char *filename);

  // Ends the caller's use. A stale read object nobody uses any more is
  // deleted and `file` becomes null. A written object is closed and the
  // cached copy of its name dropped, so the next fetch maps the new
  // contents; it comes back for the caller to delete.
  QEL_Filecache_Object *finish(QEL_Filecache_Object *&file);

private:
  static constexpr size_t SLOTS = DEFAULT_VIRTUAL_FILESYSTEM_TABLE_SIZE;

  static size_t slot(const char *filename);
  // The table's object of the name, or null; the table lock held.
  QEL_Filecache_Object *lookup_i(const char *filename);
  QEL_Filecache_Object *insert_i(const char *filename,
                                 QEL_RW_Thread_Mutex &filelock, int mapit);
  QEL_Filecache_Object *remove_i(const char *filename);
  // Puts a stale object on its slot's list, then reaps.
  void retire_i(QEL_Filecache_Object *file, size_t s);
  // Deletes the slot's stale objects when a writer try-lock shows that no
  // reader of the slot is left: true when it did (errno from the lock
  // otherwise). The table lock held.
  bool reap_i(size_t s);
  QEL_Filecache_Object *fetch_i(const char *filename, size_t s, int mapit);
  QEL_Filecache_Object *finish_write(QEL_Filecache_Object *file);

  CACHE_MAP hash_;
  QEL_RW_Thread_Mutex hash_lock_[SLOTS];
  QEL_RW_Thread_Mutex file_lock_[SLOTS];
  // Per slot, guarded by its table lock.
  QEL_Filecache_Object *stale_[SLOTS] = {};

  static std::atomic<QEL_Filecache *> cvf_;
};

// A scoped use of one cached or written file.
class QEL_Filecache_Handle {
public:
  // Reads the cached file. (The flag is an enum so that a size, an
  // integer, always picks the writing constructor.)
  explicit QEL_Filecache_Handle(const char *filename,
                                QEL_Filecache_Flag mapit = QEL_MAPIT);
  // Writes `size` bytes; size 0 only removes the name from the cache and
  // holds no object.
  QEL_Filecache_Handle(const char *filename, off_t size, int mapit = 1);
  // Closes the own descriptor and finishes the object (deleting a written
  // one).
  ~QEL_Filecache_Handle();

  QEL_Filecache_Handle(const QEL_Filecache_Handle &) = delete;
  QEL_Filecache_Handle &operator=(const QEL_Filecache_Handle &) = delete;

  // The object's; -1 (null for the address) without one.
  int error() const;
  off_t size() const;
  void *address() const;
  // A duplicate of the object's descriptor, made on the first call and
  // kept; -1 without an object.
  int handle();

private:
  QEL_Filecache_Object *file_ = nullptr;
  int handle_ = -1;
};

#endif
