/*
 * Keeps service records in slots that do not shift: insertion takes over a live namesake's slot or
 * appends, and removal only empties a slot. Lookup, replacement, removal and suspension go through
 * find_i, which lets the first record of a name decide. Around a library load, an Arrivals notes
 * what its thread inserts, so that relocate_i can tie those records to the library. fini finalises
 * records and leaves them in place, while close deletes them and empties the map.
 */
#include "qel/Service_Repository.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/DLL.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/Object_Manager.h"
#include "qel/QEL.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Svc_Conf_Tokens.h"

typedef QEL_Guard<QEL_Recursive_Thread_Mutex> Repository_Guard;

std::atomic<QEL_Service_Repository *> QEL_Service_Repository::svc_rep_{nullptr};
// Read and written only under the static-object lock, unlike svc_rep_, which is atomic so that
// instance() can look at it without the lock.
bool QEL_Service_Repository::delete_svc_rep_ = false;

QEL_Service_Repository::QEL_Service_Repository(size_t size) : services_(size) {}

QEL_Service_Repository::~QEL_Service_Repository() {
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SR::<dtor>, this=%@\n", this);
  close();
}

// ------------------------------------------------------- the process's one

QEL_Service_Repository *QEL_Service_Repository::instance(size_t size) {
  QEL_Service_Repository *repository = svc_rep_.load();
  if (repository != nullptr)
    return repository;

  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;
  // Loaded again under the lock, as another thread may have made one since the first look. If
  // there is still none and the process is going down, this null is what the caller gets.
  repository = svc_rep_.load();
  if (repository == nullptr && (QEL_Object_Manager::starting_up() ||
                                !QEL_Object_Manager::shutting_down())) {
    repository = new (std::nothrow) QEL_Service_Repository(size);
    if (repository == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    delete_svc_rep_ = true;
    svc_rep_.store(repository);
  }
  return repository;
}

QEL_Service_Repository *
QEL_Service_Repository::instance(QEL_Service_Repository *repository) {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;
  // close_singleton() returns early on false, so a repository installed here is left for the
  // caller to delete.
  delete_svc_rep_ = false;
  return svc_rep_.exchange(repository);
}

void QEL_Service_Repository::close_singleton() {
  QEL_Service_Repository *doomed = nullptr;
  {
    QEL_Static_Object_Guard guard;
    if (!guard.locked() || !delete_svc_rep_)
      return;
    doomed = svc_rep_.load();
    delete_svc_rep_ = false;
  }
  // Deleted without the static-object lock: a repository's lock comes
  // before it (a dynamic load holds the repository's lock while the
  // library's initialisers make singletons). It stays the process's
  // repository while its services go.
  delete doomed;
  QEL_Static_Object_Guard guard;
  // Cleared only if it still holds the deleted pointer: a repository installed while the services
  // went stays in place.
  svc_rep_.compare_exchange_strong(doomed, nullptr);
}

// ------------------------------------------------------------------ slots

QEL_Service_Type *QEL_Service_Repository::slot_i(size_t slot) const {
  // Slots are appended in index order and never erased, so a slot's
  // position in the map is its index.
  return slot < services_.size() ? services_.begin()[slot].second : nullptr;
}

size_t QEL_Service_Repository::current_size() const {
  Repository_Guard guard(lock_);
  return guard.locked() ? services_.size() : 0;
}

int QEL_Service_Repository::open(size_t size) {
  Repository_Guard guard(lock_);
  QEL_Array_Map<size_t, QEL_Service_Type *> empty(size);
  services_.swap(empty);
  return 0;
}

// Scans from slot 0, so the earliest slot with the name decides. `slot` and *record are written
// only on a name match, so callers set them beforehand; a finalised match gives its slot and a
// null *record along with the -1.
int QEL_Service_Repository::find_i(const char *name, size_t &slot,
                                   QEL_Service_Type **record,
                                   bool ignore_suspended) const {
  if (name == nullptr)
    return -1;
  for (size_t i = 0; i < services_.size(); ++i) {
    QEL_Service_Type *candidate = slot_i(i);
    if (candidate == nullptr || std::strcmp(name, candidate->name()) != 0)
      continue;
    slot = i;
    // A finalised record hides the name, even from a live namesake after
    // it.
    if (candidate->fini_called()) {
      if (record != nullptr)
        *record = nullptr;
      return -1;
    }
    if (record != nullptr)
      *record = candidate;
    // A suspended service gives -2 when `ignore_suspended` is set and 0 otherwise; *record has
    // been filled in either way.
    return ignore_suspended && !candidate->active() ? -2 : 0;
  }
  return -1;
}

int QEL_Service_Repository::find(const char *name, QEL_Service_Type **record,
                                 bool ignore_suspended) const {
  Repository_Guard guard(lock_);
  if (!guard.locked())
    return -1;
  size_t slot = 0;
  return find_i(name, slot, record, ignore_suspended);
}

int QEL_Service_Repository::insert(QEL_Service_Type *record) {
  if (record == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_Service_Type *replaced = nullptr;
  size_t slot = 0;
  {
    Repository_Guard guard(lock_);
    if (!guard.locked())
      return -1;
    // A live namesake gives up its slot, and with it its place in the
    // finalisation order.
    if (find_i(record->name(), slot, &replaced, false) != 0 ||
        replaced == nullptr) {
      replaced = nullptr;
      // A finalised namesake has set `slot` to its own index. It keeps that slot, and the new
      // record goes to the end, where lookups by name stop at the finalised one first.
      slot = services_.size();
    }
    // With A live in slot 0 and B in slot 1, a new A takes slot 0 and the size stays 2, while a C
    // gets key 2, equal to its position as slot_i needs.
    services_[slot] = record;
    arrived_i(slot, record);
  }
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) SR::insert - repo=%@ [%d], name=%s (%C) (type=%@, "
              "object=%@, active=%d)\n",
              this, static_cast<int>(slot), record->name(),
              replaced != nullptr ? "replacing" : "new", record->type(),
              record->type() != nullptr ? record->type()->object() : nullptr,
              static_cast<int>(record->active()));
  // Deleting it finalises it, which may call into its library: outside the
  // lock.
  delete replaced;
  return 0;
}

int QEL_Service_Repository::remove_i(const char *name,
                                     QEL_Service_Type **record) {
  size_t slot = 0;
  // A suspended record can be removed; a finalised one counts as not found and keeps its slot.
  if (find_i(name, slot, nullptr, false) == -1)
    return -1;
  QEL_Service_Type *removed = slot_i(slot);
  // Emptied, not erased: erasing would shift the later records away from the index that is their
  // key.
  services_[slot] = nullptr;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) SR::remove_i - repo=%@ [%d], name=%s (removed) "
              "(type=%@, active=%d)\n",
              this, static_cast<int>(slot), name, removed->type(),
              static_cast<int>(removed->active()));
  *record = removed;
  return 0;
}

int QEL_Service_Repository::remove(const char *name,
                                   QEL_Service_Type **record) {
  QEL_Service_Type *removed = nullptr;
  {
    Repository_Guard guard(lock_);
    if (!guard.locked() || remove_i(name, &removed) == -1)
      return -1;
  }
  if (record != nullptr)
    *record = removed;
  else
    delete removed;
  return 0;
}

// The lock is held while the operation runs, so no other thread can take the record out of the
// repository and delete it halfway through.
int QEL_Service_Repository::apply(const char *name, QEL_Service_Type **record,
                                  int (QEL_Service_Type::*operation)()) {
  Repository_Guard guard(lock_);
  QEL_Service_Type *found = nullptr;
  size_t slot = 0;
  // With false, find_i gives only 0 or -1, so past this test `found` is a live record, suspended
  // or not.
  if (!guard.locked() || find_i(name, slot, &found, false) == -1)
    return -1;
  if (record != nullptr)
    *record = found;
  return (found->*operation)();
}

int QEL_Service_Repository::suspend(const char *name,
                                    QEL_Service_Type **record) {
  return apply(name, record, &QEL_Service_Type::suspend);
}

int QEL_Service_Repository::resume(const char *name,
                                   QEL_Service_Type **record) {
  return apply(name, record, &QEL_Service_Type::resume);
}

int QEL_Service_Repository::relocate_i(size_t begin, size_t end,
                                       const QEL_DLL &dll) {
  const void *handle = dll.get_handle(false);
  for (size_t i = begin; i < end; ++i) {
    QEL_Service_Type *record = slot_i(i);
    if (record == nullptr) {
      if (QEL::debug())
        QELIB_LOG(LM_DEBUG,
                  "QEL (%P|%t) SR::relocate_i - repo=%@ [%d]: skipping empty "
                  "slot\n",
                  this, static_cast<int>(i));
      continue;
    }
    const void *own = record->dll().get_handle(false);
    if (QEL::debug())
      QELIB_LOG(LM_DEBUG,
                "QEL (%P|%t) SR::relocate_i - repo=%@ [%d]: trying name=%s, "
                "handle: %d -> %d\n",
                this, static_cast<int>(i), record->name(),
                static_cast<int>(own != nullptr),
                static_cast<int>(handle != nullptr));
    // Records that came with a library of their own keep it.
    if (own != nullptr || handle == nullptr)
      continue;
    if (QEL::debug())
      QELIB_LOG(LM_DEBUG,
                "QEL (%P|%t) SR::relocate_i - repo=%@ [%d]: relocating "
                "name=%s, handle: %d -> %d\n",
                this, static_cast<int>(i), record->name(), 0, 1);
    // Reached only when the record has no library handle and `dll` has one. The reference keeps
    // the library from going before the record that needs its code.
    record->dll(dll);
  }
  return 0;
}

// ----------------------------------------------------------------- arrivals

namespace {

// The calling thread's innermost Arrivals, of whichever repository.
thread_local QEL_Service_Repository::Arrivals *innermost_arrivals = nullptr;

} // namespace

// Pushes this object onto the calling thread's chain. The chain links objects by address, so they
// must be destroyed on the same thread in the reverse order of their making, as scoped locals are.
QEL_Service_Repository::Arrivals::Arrivals(QEL_Service_Repository &repository)
    : repository_(repository), outer_(innermost_arrivals) {
  innermost_arrivals = this;
}

QEL_Service_Repository::Arrivals::~Arrivals() {
  innermost_arrivals = outer_;
}

void QEL_Service_Repository::arrived_i(size_t slot,
                                       const QEL_Service_Type *record) {
  // Walks the whole chain, not just its innermost entry: two nested Arrivals of this repository
  // both note the record, even with one of another repository between them.
  for (Arrivals *arrivals = innermost_arrivals; arrivals != nullptr;
       arrivals = arrivals->outer_) {
    if (&arrivals->repository_ != this)
      continue;
    try {
      arrivals->arrived_.push_back(Arrivals::Arrival{slot, record});
    } catch (const std::bad_alloc &) {
      // Unnoted, the record keeps no reference to the library: it is
      // finalised like any other, only its code may go first.
    }
  }
}

void QEL_Service_Repository::relocate_i(const Arrivals &arrivals,
                                        const QEL_DLL &dll) {
  if (&arrivals.repository_ != this)
    return;
  // The noted pointer is only compared, not followed, since the record may have been replaced and
  // deleted meanwhile. A match in slot 3 relocates the range [3, 4).
  for (const Arrivals::Arrival &arrival : arrivals.arrived_)
    if (slot_i(arrival.slot) == arrival.record)
      relocate_i(arrival.slot, arrival.slot + 1, dll);
}

// ---------------------------------------------------------------- shut-down

int QEL_Service_Repository::fini_pass_i(bool modules) {
  int sum = 0;
  // The test sees the index before it is lowered: size 3 visits slots 2, 1 and 0, and size 0
  // visits none.
  for (size_t i = services_.size(); i-- > 0;) {
    QEL_Service_Type *record = slot_i(i);
    if (record == nullptr || record->type() == nullptr ||
        (record->type()->service_type() == MODULE_T) != modules)
      continue;
    if (QEL::debug())
      QELIB_LOG(LM_DEBUG,
                "QEL (%P|%t) SR::fini, repo=%@ [%d], name=%s, type=%@, "
                "object=%@, active=%d\n",
                this, static_cast<int>(i), record->name(), record->type(),
                record->type()->object(), static_cast<int>(record->active()));
    sum += record->fini();
  }
  return sum;
}

// With a service in slot 0, a module in slot 1 and a stream in slot 2, the order is 2, 0, then 1.
int QEL_Service_Repository::fini() {
  Repository_Guard guard(lock_);
  if (!guard.locked())
    return -1;
  if (QEL::debug())
    for (size_t i = services_.size(); i-- > 0;)
      if (slot_i(i) == nullptr)
        QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SR::fini, repo=%@ [%d] -> 0\n", this,
                  static_cast<int>(i));
  // Services and streams before the modules they may hold; a service's
  // fini may add records, so the second pass reads the size again.
  int sum = fini_pass_i(false);
  sum += fini_pass_i(true);
  return sum == 0 ? 0 : -1;
}

int QEL_Service_Repository::close() {
  // Held throughout the deletions. Being recursive, it still admits calls that a service makes
  // into the repository on this thread while it goes.
  Repository_Guard guard(lock_);
  if (!guard.locked())
    return -1;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SR::close - repo=%@, size=%d\n", this,
              static_cast<int>(services_.size()));
  for (size_t i = services_.size(); i-- > 0;) {
    QEL_Service_Type *record = slot_i(i);
    if (QEL::debug()) {
      if (record == nullptr)
        QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SR::close - repo=%@ [%d] -> 0\n", this,
                  static_cast<int>(i));
      else
        QELIB_LOG(LM_DEBUG,
                  "QEL (%P|%t) SR::close - repo=%@ [%d], name=%s, object=%@\n",
                  this, static_cast<int>(i), record->name(),
                  record->type() != nullptr ? record->type()->object()
                                            : nullptr);
    }
    // Emptied before the deletion, so a lookup made during it meets an empty slot and not a
    // half-destroyed record.
    services_.begin()[i].second = nullptr;
    delete record;
  }
  services_.clear();
  return 0;
}

// ----------------------------------------------------------------- iterator

QEL_Service_Repository_Iterator::QEL_Service_Repository_Iterator(
    QEL_Service_Repository &repository, bool ignore_suspended)
    : repository_(repository), position_(0),
      ignore_suspended_(ignore_suspended) {
  skip_invalid();
}

// Past the end slot_i gives null and the answer is false, so a loop that skips invalid slots must
// also test the position, or it would not stop.
bool QEL_Service_Repository_Iterator::valid() const {
  const QEL_Service_Type *record = repository_.slot_i(position_);
  return record != nullptr && (!ignore_suspended_ || record->active());
}

void QEL_Service_Repository_Iterator::skip_invalid() {
  Repository_Guard guard(repository_.lock_);
  while (position_ < repository_.services_.size() && !valid())
    ++position_;
}

int QEL_Service_Repository_Iterator::done() const {
  // The size is read afresh, so a walk also reaches records appended after it began.
  return position_ >= repository_.current_size() ? 1 : 0;
}

int QEL_Service_Repository_Iterator::next(QEL_Service_Type *&record) {
  Repository_Guard guard(repository_.lock_);
  if (position_ >= repository_.services_.size())
    return 0;
  // The position stays put, so repeated calls give the same slot until advance(). The result is 1
  // even when the slot was emptied since the last step, so callers must expect a null record.
  record = repository_.slot_i(position_);
  return 1;
}

int QEL_Service_Repository_Iterator::advance() {
  Repository_Guard guard(repository_.lock_);
  if (position_ < repository_.services_.size()) {
    // With A, an empty slot, a suspended S and B, a walk that ignores suspended services steps
    // from 0 to 3, then to 4, which is the size and gives 0.
    ++position_;
    while (position_ < repository_.services_.size() && !valid())
      ++position_;
  }
  return position_ < repository_.services_.size() ? 1 : 0;
}
