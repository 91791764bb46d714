/*
 * Keeps the records of lazily made singletons in a fixed array and closes a singleton by deleting
 * its record. Records are added at the end and deleted from the end on close, so a singleton goes
 * before those registered earlier. Removals empty a slot before deleting its record, then compact
 * the array, which may still hold null entries that the loops must skip. The instance pointer is
 * guarded by the static-object lock, the array by lock_, except once shutting_down_ is set.
 */
#include "qel/Framework_Repository.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/DLL_Manager.h"
#include "qel/Framework_Component.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/Object_Manager.h"
#include "qel/QEL.h"
#include "qel/Recursive_Thread_Mutex.h"

std::atomic<QEL_Framework_Repository *> QEL_Framework_Repository::repository_{
    nullptr};
std::atomic<int> QEL_Framework_Repository::shutting_down_{0};

QEL_Framework_Repository::QEL_Framework_Repository(int size)
    : component_vector_(nullptr), current_size_(0), total_size_(0) {
  // A failed open is only logged: the object exists without an array, and register_component then
  // refuses every record.
  if (open(size) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_Framework_Repository");
}

QEL_Framework_Repository::~QEL_Framework_Repository() {
  close();
}

QEL_Framework_Repository *QEL_Framework_Repository::instance(int size) {
  QEL_Framework_Repository *repository = repository_.load();
  if (repository != nullptr)
    return repository;

  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return repository_.load();

  // Another thread may have made the repository between the first load and the lock, so the
  // pointer is read again.
  repository = repository_.load();
  if (repository == nullptr && (QEL_Object_Manager::starting_up() ||
                                !QEL_Object_Manager::shutting_down())) {
    repository = new (std::nothrow) QEL_Framework_Repository(size);
    if (repository == nullptr)
      errno = ENOMEM;
    // Stored only after construction, because callers on the path without the lock use whatever
    // pointer they find.
    repository_.store(repository);
  }
  return repository;
}

void QEL_Framework_Repository::close_singleton() {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return;
  // The destructor runs with the pointer still set: the library manager it
  // closes reaches this repository through instance().
  delete repository_.load();
  repository_.store(nullptr);
}

int QEL_Framework_Repository::open(int size) {
  // Reopening would lose the registered components.
  if (size < 0 || component_vector_ != nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_Framework_Component **vector =
      new (std::nothrow) QEL_Framework_Component *[size];
  if (vector == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  for (int i = 0; i < size; ++i)
    vector[i] = nullptr;
  component_vector_ = vector;
  current_size_ = 0;
  total_size_ = size;
  return 0;
}

int QEL_Framework_Repository::close() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;

  // Set before the first delete: a record's destructor may lead back to remove_dll_components,
  // which would otherwise try to take the lock held here.
  shutting_down_.store(1);
  if (component_vector_ != nullptr) {
    for (int i = current_size_ - 1; i >= 0; --i) {
      QEL_Framework_Component *component = component_vector_[i];
      // The slot is emptied first, so a nested search during the delete cannot find the dying
      // record and delete it twice.
      component_vector_[i] = nullptr;
      delete component;
    }
    delete[] component_vector_;
    component_vector_ = nullptr;
    current_size_ = 0;
  }
  // Unloading the remaining libraries takes their records' locks, which
  // come before this one (a record calls remove_dll_components while it
  // holds its own): the lock goes first. Closed, the repository has
  // nothing left to find and, shutting down, takes no lock.
  guard.release();
  QEL_DLL_Manager::close_singleton();
  return 0;
}

int QEL_Framework_Repository::register_component(
    QEL_Framework_Component *component) {
  if (component == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;

  // Identity is the singleton's address, not its name: two records with equal names but different
  // objects are both accepted.
  if (is_registered(component->object())) {
    QELIB_LOG(LM_ERROR,
              "AFR::register_component: error, compenent already registered\n");
    return -1;
  }
  // Here, as for a duplicate, ownership stays with the caller, which must dispose of the record.
  if (component_vector_ == nullptr || current_size_ >= total_size_)
    return -1;
  component_vector_[current_size_++] = component;
  return 0;
}

int QEL_Framework_Repository::remove_component(const char *name) {
  if (name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;

  for (int i = 0; i < current_size_; ++i) {
    QEL_Framework_Component *component = component_vector_[i];
    if (component != nullptr && std::strcmp(component->name(), name) == 0) {
      // Emptied before the delete, as in close(); the hole is closed only after the destructor has
      // returned.
      component_vector_[i] = nullptr;
      delete component;
      compact();
      return 0;
    }
  }
  return -1;
}

int QEL_Framework_Repository::remove_dll_components(const char *dll_name) {
  if (dll_name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (shutting_down_.load() != 0)
    return remove_dll_components_i(dll_name);

  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;
  return remove_dll_components_i(dll_name);
}

// Runs with the lock held, or without it during shutdown. The loop leaves holes instead of
// shifting entries, so the index stays valid while records are deleted.
int QEL_Framework_Repository::remove_dll_components_i(const char *dll_name) {
  int removed = 0;
  for (int i = 0; i < current_size_; ++i) {
    QEL_Framework_Component *component = component_vector_[i];
    if (component == nullptr ||
        std::strcmp(component->dll_name(), dll_name) != 0)
      continue;
    if (QEL::debug())
      QELIB_LOG(LM_DEBUG,
                "AFR::remove_dll_components_i (%s) component \"%s\"\n",
                dll_name, component->name());
    component_vector_[i] = nullptr;
    delete component;
    ++removed;
  }
  compact();
  return removed > 0 ? 0 : -1;
}

// With A B A C, removing both A entries leaves null B null C. One pass gives B null C and a size
// of 3: only the first run goes, and the second hole stays until a later call.
void QEL_Framework_Repository::compact() {
  int start = 0;
  while (start < current_size_ && component_vector_[start] != nullptr)
    ++start;
  int end = start;
  while (end < current_size_ && component_vector_[end] == nullptr)
    ++end;
  const int run = end - start;
  if (run == 0)
    return;

  for (int i = end; i < current_size_; ++i)
    component_vector_[i - run] = component_vector_[i];
  for (int i = current_size_ - run; i < current_size_; ++i)
    component_vector_[i] = nullptr;
  current_size_ -= run;
}

// The caller holds the lock. Holes left by compact() are skipped.
bool QEL_Framework_Repository::is_registered(const void *object) const {
  for (int i = 0; i < current_size_; ++i)
    if (component_vector_[i] != nullptr &&
        component_vector_[i]->object() == object)
      return true;
  return false;
}
