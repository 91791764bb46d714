#ifndef QEL_SERVICE_REPOSITORY_H
#define QEL_SERVICE_REPOSITORY_H

// The service records of one configuration, in order of arrival. A record
// keeps its slot for the repository's life (a removed one leaves its slot
// empty), so the order in which services are finalised is the order in
// which their names first arrived. A finalised record stays and hides any
// later record of the same name from lookups.

#include <atomic>
#include <cstddef>
#include <vector>

#include "qel/Array_Map.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Thread_Annotations.h"

class QEL_DLL;
class QEL_Service_Type;

class QEL_Service_Repository {
public:
  // Slots of the process's repository.
  enum { DEFAULT_SIZE = 1024 };

  // Room for `size` records before the map grows.
  explicit QEL_Service_Repository(size_t size = DEFAULT_SIZE);
  // Closes the repository: every record is deleted (finalised first when
  // that has not happened).
  ~QEL_Service_Repository();

  QEL_Service_Repository(const QEL_Service_Repository &) = delete;
  QEL_Service_Repository &operator=(const QEL_Service_Repository &) = delete;

  // The process's repository, made on first use with `size` slots while
  // the object manager is starting up or not shutting down. Null when it
  // cannot be made (ENOMEM) or the process is going down.
  static QEL_Service_Repository *instance(size_t size = DEFAULT_SIZE);
  // Installs `repository` as the process's one; the previous one is given
  // back and belongs to the caller, as does `repository`. Null when the
  // static-object lock cannot be taken.
  static QEL_Service_Repository *instance(QEL_Service_Repository *repository);
  // Deletes the process's repository if it was made by instance().
  static void close_singleton();

  // Forgets every record (without finalising them) and makes room for
  // `size`. 0.
  int open(size_t size = DEFAULT_SIZE);
  // Finalises every record, newest first: service objects and streams,
  // then stream modules. The records stay. 0, or -1 when a finalisation
  // did not give 0 or the lock cannot be taken.
  int fini();
  // Deletes every record, newest first, and empties the repository. 0, or
  // -1 when the lock cannot be taken.
  int close();

  // Puts `record` in the slot of a live record of the same name, which is
  // deleted; else appends it. 0; -1 when the lock cannot be taken.
  int insert(QEL_Service_Type *record);

  // Lookups by exact name: 0 found; -1 not found, finalised, or the lock
  // failed; -2 found but suspended when `ignore_suspended` (the record is
  // still passed back).
  int find(const char *name, QEL_Service_Type **record = nullptr,
           bool ignore_suspended = true) const;
  // Takes the record out of its slot: into *record when given (the caller
  // then owns it), else deletes it. 0 or -1.
  int remove(const char *name, QEL_Service_Type **record = nullptr);
  // The record's suspend (resume) result, -1 when it is not found.
  int suspend(const char *name, QEL_Service_Type **record = nullptr);
  int resume(const char *name, QEL_Service_Type **record = nullptr);

  // Slots in use, empty ones included.
  size_t current_size() const;

  // The lock every operation takes, only for as long as the operation:
  // never while a library loads or a service runs (their start-up may wait
  // for another thread that is using the repository).
  QEL_Recursive_Thread_Mutex &lock() const QEL_RETURN_CAPABILITY(lock_) {
    return lock_;
  }

  // The records the calling thread puts into a repository while an
  // Arrivals of it lives: those a library registers while this thread
  // loads it (a library's static initialisers run on the loading thread),
  // whatever other threads insert meanwhile. Arrivals nest.
  class Arrivals {
  public:
    explicit Arrivals(QEL_Service_Repository &repository);
    ~Arrivals();
    Arrivals(const Arrivals &) = delete;
    Arrivals &operator=(const Arrivals &) = delete;

  private:
    friend class QEL_Service_Repository;
    struct Arrival {
      size_t slot;
      const QEL_Service_Type *record;
    };

    QEL_Service_Repository &repository_;
    Arrivals *outer_;
    std::vector<Arrival> arrived_;
  };

  // The "_i" forms expect the lock held. find_i also gives the slot of the
  // record that decided.
  int find_i(const char *name, size_t &slot,
             QEL_Service_Type **record = nullptr,
             bool ignore_suspended = true) const QEL_REQUIRES(lock_);
  int remove_i(const char *name, QEL_Service_Type **record) QEL_REQUIRES(lock_);
  // Gives every record of the slots [begin, end) that holds no library a
  // reference to `dll`'s library. 0.
  int relocate_i(size_t begin, size_t end, const QEL_DLL &dll)
      QEL_REQUIRES(lock_);
  // The same for each record that arrived in this repository under
  // `arrivals` and still holds its slot.
  void relocate_i(const Arrivals &arrivals, const QEL_DLL &dll)
      QEL_REQUIRES(lock_);

private:
  friend class QEL_Service_Repository_Iterator;

  // The record of a slot, null when the slot is empty or out of range.
  QEL_Service_Type *slot_i(size_t slot) const QEL_REQUIRES(lock_);
  // Runs `operation` on the live record of that name under the lock: its
  // result, or -1 when there is none.
  int apply(const char *name, QEL_Service_Type **record,
            int (QEL_Service_Type::*operation)());
  // Tells the calling thread's Arrivals of this repository that `record`
  // took `slot`.
  void arrived_i(size_t slot, const QEL_Service_Type *record)
      QEL_REQUIRES(lock_);
  // Finalises, newest first, the records whose type code is (or, without
  // `modules`, is not) that of a stream module; the sum of their results.
  int fini_pass_i(bool modules) QEL_REQUIRES(lock_);

  // Slot index -> record; indices run 0, 1, 2, ... in order of arrival.
  QEL_Array_Map<size_t, QEL_Service_Type *> services_ QEL_GUARDED_BY(lock_);
  mutable QEL_Recursive_Thread_Mutex lock_;

  static std::atomic<QEL_Service_Repository *> svc_rep_;
  // Whether instance() made the process's repository.
  static bool delete_svc_rep_;
};

// Walks the records of a repository in slot order, skipping empty slots
// (and suspended services when asked to). The lock is taken for each step,
// not between steps: a slot emptied meanwhile shows as a null record.
class QEL_Service_Repository_Iterator {
public:
  explicit QEL_Service_Repository_Iterator(QEL_Service_Repository &repository,
                                           bool ignore_suspended = true);

  QEL_Service_Repository_Iterator(const QEL_Service_Repository_Iterator &) =
      delete;
  QEL_Service_Repository_Iterator &
  operator=(const QEL_Service_Repository_Iterator &) = delete;

  // 1 with the current slot's record in `record`, 0 when done.
  int next(QEL_Service_Type *&record);
  // Steps to the next valid slot: 1 while not done, else 0.
  int advance();
  int done() const;

private:
  // Whether the current slot is one to visit; the repository's lock is
  // held.
  bool valid() const QEL_NO_THREAD_SAFETY_ANALYSIS;
  // Moves forward while the slot is not valid.
  void skip_invalid();

  QEL_Service_Repository &repository_;
  size_t position_;
  bool ignore_suspended_;
};

#endif
