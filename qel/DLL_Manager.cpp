/*
 * Loads shared libraries through the system loader and shares them by name, with one counted
 * record per name in an array of fixed size. open_dll finds or makes a record and lets the record
 * load itself; close_dll drops a reference after should_unload has decided whether a count of zero
 * also unloads. The manager's lock guards the array and the policy, a record's lock its name,
 * handle and count; where both are held here, the manager's is taken first. Neither is held while
 * the loader runs library code, which may call back in. Loader errors go to a per-thread buffer.
 */
#include "qel/DLL_Manager.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <new>
#include <string>

#include "qel/Framework_Repository.h"
#include "qel/Guard_T.h"
#include "qel/Library_Search.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_stdio.h"
#include "qel/Object_Manager.h"
#include "qel/QEL.h"
#include "qel/Recursive_Thread_Mutex.h"

// The framework itself stays loaded once loaded: its singletons and exit
// hooks outlive any one user.
extern "C" int _get_dll_unload_policy() {
  // Has C linkage because should_unload looks the function up by its plain name; the lazy bit in
  // the answer keeps a library loaded at a count of zero unless the unload is forced.
  return static_cast<int>(QEL_DLL_Manager::UNLOAD_LAZY);
}

namespace {

constexpr char LIBRARY_SUFFIX[] = ".so";

// What the loader said about the calling thread's last load or lookup;
// kept here because a failed open leaves no record to ask. A plain array:
// the process-wide services are finalised at exit, after the main thread's
// thread-local objects are destroyed, and closing their libraries still
// writes here. Longer texts are cut.
constexpr size_t LAST_ERROR_SIZE = 1024;
thread_local char last_loader_error[LAST_ERROR_SIZE];

void set_last_error(const char *text) {
  QEL_OS::snprintf(last_loader_error, sizeof last_loader_error, "%s",
                   text != nullptr ? text : "");
}

// Adds one failed attempt: the loader's text, prefixed by the file name
// when the text does not name it.
void add_attempt_error(std::string &all, const char *candidate,
                       const char *text) {
  // Running out of memory here just shortens the message: no exception may escape into load, which
  // reports failure by a null result.
  try {
    if (!all.empty())
      all += "; ";
    if (text == nullptr)
      text = "no error reported";
    if (std::strstr(text, candidate) == nullptr) {
      all += candidate;
      all += ": ";
    }
    all += text;
  } catch (...) {
  }
}

// A new[] text of `a` + `b` + `c` + `d`; null with ENOMEM.
char *join(const char *a, const char *b, const char *c, size_t c_length,
           const char *d) {
  const size_t length =
      std::strlen(a) + std::strlen(b) + c_length + std::strlen(d) + 1;
  char *text = new (std::nothrow) char[length];
  if (text == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  QEL_OS::snprintf(text, length, "%s%s%.*s%s", a, b, static_cast<int>(c_length),
                   c, d);
  return text;
}

} // namespace

// ---------------------------------------------------------- QEL_DLL_Handle

QEL_DLL_Handle::Names::~Names() {
  for (int i = 0; i < count; ++i)
    delete[] name[i];
}

QEL_DLL_Handle::QEL_DLL_Handle()
    : refcount_(0), dll_name_(nullptr), handle_(nullptr) {}

QEL_DLL_Handle::~QEL_DLL_Handle() {
  close(1);
  delete[] dll_name_;
}

int QEL_DLL_Handle::get_dll_names(const char *dll_name, Names &names) {
  if (dll_name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The directory part keeps its slash: "plugins/foo" splits into "plugins/" and "foo", and a name
  // without a slash has an empty directory. A dot in the directory thus does not count as an
  // extension.
  const char *slash = std::strrchr(dll_name, '/');
  const char *file = slash != nullptr ? slash + 1 : dll_name;
  const std::string directory(dll_name, static_cast<size_t>(file - dll_name));

  auto add = [&names](char *candidate) {
    if (candidate == nullptr)
      return false;
    names.name[names.count++] = candidate;
    return true;
  };
  // Decorations go only onto a bare file name with something to decorate.
  if (std::strchr(file, '.') == nullptr && *file != '\0') {
    // "foo" yields libfoo.so, foo.so and foo, whereas "foo.so" or "foo.1" yields just itself.
    const size_t base_length = std::strlen(file);
    if (!add(join(directory.c_str(), "lib", file, base_length,
                  LIBRARY_SUFFIX)) ||
        !add(join(directory.c_str(), "", file, base_length, LIBRARY_SUFFIX)))
      return -1;
  }
  // An empty name yields no candidate and still returns 0; load then fails with its own text.
  if (*dll_name != '\0' && !add(QEL::strnew(dll_name)))
    return -1;
  return 0;
}

int QEL_DLL_Handle::open(const char *dll_name, int open_mode, void *handle) {
  if (dll_name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    // The first open fixes the name, even if its load then fails, and later opens must use the
    // same one.
    if (dll_name_ == nullptr) {
      dll_name_ = QEL::strnew(dll_name);
      if (dll_name_ == nullptr)
        return -1;
    } else if (std::strcmp(dll_name_, dll_name) != 0) {
      if (QEL::debug())
        QELIB_LOG(LM_ERROR,
                  "QEL (%P|%t) DLL_Handle::open: error, tried to reopen %s "
                  "with name %s\n",
                  dll_name_, dll_name);
      errno = EINVAL;
      return -1;
    }
    if (handle_ != nullptr || handle != nullptr) {
      if (handle_ == nullptr)
        handle_ = handle;
      count_open_i();
      return 0;
    }
  }

  // The loader runs the library's initialisers, which call back into the
  // configurator and make singletons (the static-object lock, which comes
  // before record locks): no record lock is held meanwhile.
  void *loaded = load(dll_name, open_mode);
  if (loaded == nullptr)
    return -1;
  void *surplus = nullptr;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    // Another thread may have loaded it meanwhile; the loader counts
    // references, so ours just goes again.
    if (handle_ == nullptr)
      handle_ = loaded;
    else
      surplus = loaded;
    // Counted in the same locked step that stores the handle: a close in between would find a
    // count of zero and could unload the library just loaded.
    count_open_i();
  }
  if (surplus != nullptr)
    ::dlclose(surplus);
  return 0;
}

void QEL_DLL_Handle::count_open_i() {
  ++refcount_;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) DLL_Handle::open - %s (%d), refcount=%d\n",
              dll_name_, static_cast<int>(handle_ != nullptr),
              static_cast<int>(refcount_));
}

void *QEL_DLL_Handle::load(const char *dll_name, int open_mode) {
  Names names;
  if (get_dll_names(dll_name, names) == -1)
    return nullptr;

  std::string errors;
  int load_errno = 0;
  void *handle = nullptr;
  for (int i = 0; i < names.count; ++i) {
    // Cleared so that a non-zero value afterwards comes from this attempt, and saved below before
    // dlerror or the logging can change it.
    errno = 0;
    handle = ::dlopen(names.name[i], open_mode);
    const int attempt_errno = errno;
    const char *text = handle == nullptr ? ::dlerror() : nullptr;
    if (QEL::debug())
      QELIB_LOG(
          LM_DEBUG, "QEL (%P|%t) DLL_Handle::open (\"%s\", 0x%x) -> %s: %s\n",
          names.name[i], open_mode, handle != nullptr ? "succeeded" : "failed",
          text != nullptr ? text : "no error");
    if (handle != nullptr)
      return handle;
    add_attempt_error(errors, names.name[i], text);
    // The last attempt that set errno decides: ENOENT, then EACCES, then 0 leaves EACCES.
    if (attempt_errno != 0)
      load_errno = attempt_errno;
    if (attempt_errno != 0 && attempt_errno != ENOENT && QEL::debug())
      QELIB_LOG(LM_ERROR,
                "QEL (%P|%t) DLL_Handle::open ('%s') failed, errno=%d: <%s>\n",
                names.name[i], attempt_errno, text != nullptr ? text : "");
  }
  if (errors.empty())
    errors = "no file name to try";
  set_last_error(errors.c_str());
  if (QEL::debug())
    QELIB_LOG(LM_ERROR,
              "QEL (%P|%t) DLL_Handle::open (\"%s\"): Invalid handle error: "
              "%s\n",
              dll_name, errors.c_str());
  // Set last, because the logging above may change errno; ENOENT stands in when no attempt set
  // one.
  errno = load_errno != 0 ? load_errno : ENOENT;
  return nullptr;
}

int QEL_DLL_Handle::close(int unload) {
  // Made, when it has to be, before this record's lock is taken: making it
  // takes the static-object lock, which comes before record locks.
  QEL_Framework_Repository *repository = QEL_Framework_Repository::instance();
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  // A count of zero stays zero, so a record kept loaded without references can still be unloaded
  // by close(1). From 2 the count falls to 1 and the library stays, whatever unload says.
  if (refcount_ > 0)
    --refcount_;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) DLL_Handle::close - %s (handle=%d, refcount=%d)\n",
              dll_name_ != nullptr ? dll_name_ : "",
              static_cast<int>(handle_ != nullptr),
              static_cast<int>(refcount_));
  if (refcount_ != 0 || handle_ == nullptr || unload != 1)
    return 0;

  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) DLL_Handle::close: Unloading %s (handle=%d)\n",
              dll_name_ != nullptr ? dll_name_ : "", 1);
  // No singleton may outlive the code that implements it.
  if (repository != nullptr)
    repository->remove_dll_components(dll_name_ != nullptr ? dll_name_ : "");

  // Taking the handle out under the lock makes this thread the one that unloads it; a second close
  // finds null and returns. The lock goes before dlclose, whose library destructors may call back
  // into this record.
  void *handle = handle_;
  handle_ = nullptr;
  guard.release();

  const int result = ::dlclose(handle);
  if (result != 0) {
    const char *text = ::dlerror();
    set_last_error(text);
    if (QEL::debug())
      QELIB_LOG(LM_ERROR,
                "QEL (%P|%t) DLL_Handle::close - Failed with: \"%s\".\n",
                text != nullptr ? text : "");
  }
  return result;
}

int QEL_DLL_Handle::refcount() const {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  return static_cast<int>(refcount_);
}

void *QEL_DLL_Handle::symbol(const char *symbol_name, bool ignore_errors) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  return lookup_i(symbol_name, ignore_errors, false);
}

void *QEL_DLL_Handle::own_symbol(const char *symbol_name) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  return lookup_i(symbol_name, true, true);
}

void *QEL_DLL_Handle::lookup_i(const char *symbol_name, bool ignore_errors,
                               bool own_only) {
  char *decorated = QEL::ldname(symbol_name);
  if (decorated == nullptr)
    return nullptr;
  if (handle_ == nullptr) {
    delete[] decorated;
    set_last_error("no library loaded");
    return nullptr;
  }

  ::dlerror();
  // The pending loader error was cleared just above, so a text read after this lookup belongs to
  // it. A null address is treated as missing, even if the loader reports no error.
  void *address = ::dlsym(handle_, decorated);
  if (address == nullptr) {
    const char *text = ::dlerror();
    set_last_error(text != nullptr ? text : "symbol not found");
    if (!ignore_errors && QEL::debug())
      QELIB_LOG(
          LM_ERROR,
          "QEL (%P|%t) DLL_Handle::symbol (\"%s\")  failed with \"%s\".\n",
          decorated, last_error());
  } else if (own_only) {
    // A link map identifies one loaded object. The first is the handle's own, the second that of
    // the object containing the address; if they differ, a dependency supplied the symbol.
    link_map *own = nullptr;
    link_map *holder = nullptr;
    Dl_info info;
    if (::dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0 ||
        ::dladdr1(address, &info, reinterpret_cast<void **>(&holder),
                  RTLD_DL_LINKMAP) == 0 ||
        holder != own) {
      set_last_error("symbol defined by another library");
      address = nullptr;
    }
  }
  delete[] decorated;
  return address;
}

void *QEL_DLL_Handle::get_handle(bool become_owner) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (refcount_ == 0 && become_owner) {
    if (QEL::debug())
      QELIB_LOG(LM_ERROR,
                "QEL (%P|%t) DLL_Handle::get_handle: cannot become owner, "
                "refcount == 0.\n");
    return nullptr;
  }
  // Saved first, as the next step may clear it. Taking over from a count of 2 leaves 1 and the
  // handle in place; from 1 it leaves 0 and clears the handle.
  void *handle = handle_;
  if (become_owner && --refcount_ == 0)
    handle_ = nullptr;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) DLL_Handle::get_handle: post call: handle %s, "
              "refcount %d\n",
              handle_ != nullptr ? "valid" : "invalid",
              static_cast<int>(refcount_));
  return handle;
}

char *QEL_DLL_Handle::error() const {
  return QEL::strnew(last_loader_error[0] == '\0' ? "no error"
                                                  : last_loader_error);
}

const char *QEL_DLL_Handle::last_error() {
  return last_loader_error;
}

// --------------------------------------------------------- QEL_DLL_Manager

QEL_DLL_Manager *QEL_DLL_Manager::instance_ = nullptr;

QEL_DLL_Manager::QEL_DLL_Manager(int size)
    : handle_vector_(nullptr), current_size_(0), total_size_(0),
      unload_policy_(UNLOAD_ASK_LIBRARY) {
  // Nobody else sees the manager yet: no lock.
  if (open_i(size) == -1 && QEL::debug())
    QELIB_LOG(LM_ERROR, "QEL (%P|%t) DLL_Manager ctor failed to allocate "
                        "handle_vector_.\n");
}

QEL_DLL_Manager::~QEL_DLL_Manager() {
  if (close() != 0 && QEL::debug())
    QELIB_LOG(LM_ERROR, "QEL (%P|%t) DLL_Manager dtor failed to close "
                        "properly.\n");
}

QEL_DLL_Manager *QEL_DLL_Manager::instance(int size) {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;

  // size matters just for the call that makes the manager. If its array cannot be allocated the
  // manager is still returned, with room for no library, so open_dll answers null.
  if (instance_ == nullptr) {
    instance_ = new (std::nothrow) QEL_DLL_Manager(size);
    if (instance_ == nullptr)
      errno = ENOMEM;
  }
  return instance_;
}

void QEL_DLL_Manager::close_singleton() {
  QEL_DLL_Manager *doomed = nullptr;
  {
    QEL_Static_Object_Guard guard;
    if (!guard.locked())
      return;
    doomed = instance_;
  }
  // Deleted without the static-object lock, which comes before the record
  // locks that closing the libraries takes. It stays the process's manager
  // while the libraries' destructors run.
  delete doomed;
  QEL_Static_Object_Guard guard;
  // The lock was free during the deletion, so the pointer is cleared only if it still names the
  // manager deleted here.
  if (instance_ == doomed)
    instance_ = nullptr;
}

int QEL_DLL_Manager::open(int size) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  return open_i(size);
}

int QEL_DLL_Manager::open_i(int size) {
  // A non-null array marks the manager as open; replacing it would lose the records it holds. A
  // size of 0 passes and gives a manager that is full from the start.
  if (size < 0 || handle_vector_ != nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_DLL_Handle **vector = new (std::nothrow) QEL_DLL_Handle *[size]();
  if (vector == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  handle_vector_ = vector;
  current_size_ = 0;
  total_size_ = size;
  return 0;
}

int QEL_DLL_Manager::close() {
  if (handle_vector_ == nullptr)
    return 0;
  for (int i = current_size_ - 1; i >= 0; --i) {
    QEL_DLL_Handle *record = handle_vector_[i];
    handle_vector_[i] = nullptr;
    // Forced, so the lazy policy has no say; the count still does, as close unloads at zero.
    unload_dll(record, 1);
    delete record;
  }
  delete[] handle_vector_;
  // Null marks the manager closed: a second close returns at once, and open may allocate again.
  handle_vector_ = nullptr;
  current_size_ = 0;
  return 0;
}

int QEL_DLL_Manager::current_size() const {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  return current_size_;
}

QEL_DLL_Handle *QEL_DLL_Manager::find_dll_i(const char *dll_name) const {
  // The caller holds the lock, so the array stays as it is during the search. Names compare
  // exactly, so "foo" and "libfoo.so" are two records even when they lead to one file.
  for (int i = 0; i < current_size_; ++i) {
    const char *name = handle_vector_[i]->dll_name();
    if (name != nullptr && std::strcmp(name, dll_name) == 0)
      return handle_vector_[i];
  }
  return nullptr;
}

QEL_DLL_Handle *QEL_DLL_Manager::open_dll(const char *dll_name, int open_mode,
                                          void *handle) {
  if (dll_name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  QEL_DLL_Handle *record = nullptr;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return nullptr;
    record = find_dll_i(dll_name);
    // A full manager refuses a new name before anything is loaded, while names already registered
    // can still gain references.
    if (record == nullptr && current_size_ >= total_size_)
      return nullptr;
  }

  // Loading runs the library's initialisers, which may load libraries in
  // turn: no manager lock is held meanwhile. Records are never removed, so
  // one found stays valid.
  if (record != nullptr) {
    // The record loads its library again if it was unloaded since, and otherwise just counts a
    // reference.
    if (record->open(dll_name, open_mode, handle) == 0)
      return record;
  } else {
    QEL_DLL_Handle *fresh = new (std::nothrow) QEL_DLL_Handle;
    if (fresh == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    // A new record is loaded before it is put in the array, so lookups by other threads do not
    // meet one still loading.
    if (fresh->open(dll_name, open_mode, handle) == 0) {
      QEL_DLL_Handle *other = nullptr;
      {
        QEL_Guard<QEL_Thread_Mutex> guard(lock_);
        other = find_dll_i(dll_name);
        if (other == nullptr && current_size_ < total_size_) {
          handle_vector_[current_size_++] = fresh;
          return fresh;
        }
      }
      // Another thread registered the name meanwhile (or took the last
      // slot): one record per name, so this one goes again.
      QEL_Errno_Guard keep_errno;
      // Drops the one reference fresh holds, which unloads it; if the name is registered by now,
      // the caller gets a reference on that record instead.
      fresh->close(1);
      delete fresh;
      if (other != nullptr && other->open(dll_name, open_mode, nullptr) == 0)
        return other;
    } else {
      QEL_Errno_Guard keep_errno;
      delete fresh;
    }
  }
  if (QEL::debug())
    QELIB_LOG(LM_ERROR,
              "QEL (%P|%t) DLL_Manager::open_dll: Could not open dll %s.\n",
              dll_name);
  return nullptr;
}

int QEL_DLL_Manager::close_dll(const char *dll_name) {
  if (dll_name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_DLL_Handle *record = nullptr;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return -1;
    record = find_dll_i(dll_name);
  }
  if (record == nullptr)
    return -1;
  // Runs without the manager's lock: should_unload takes it to read the policy, and library code
  // may call back. The record stays valid because records leave the array just at shut-down.
  return unload_dll(record, 0);
}

unsigned long QEL_DLL_Manager::unload_policy() const {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  return unload_policy_;
}

void QEL_DLL_Manager::unload_policy(unsigned long unload_policy) {
  QEL_DLL_Handle **kept = nullptr;
  int count = 0;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return;
    const unsigned long old_policy = unload_policy_;
    unload_policy_ = unload_policy;

    const bool was_lazy = (old_policy & UNLOAD_LAZY) != 0;
    const bool is_lazy = (unload_policy & UNLOAD_LAZY) != 0;
    const bool stopped_asking = (old_policy & UNLOAD_ASK_LIBRARY) != 0 &&
                                (unload_policy & UNLOAD_ASK_LIBRARY) == 0;
    // With ask as 1 and lazy as 2: from 3 to 1 the lazy bit goes, and from 1 to 0 the libraries
    // lose their say, so idle ones are swept. From 1 to 2 or from 0 to 1 nothing is.
    if (!((was_lazy && !is_lazy) || (!was_lazy && !is_lazy && stopped_asking)))
      return;
    // Unloading runs library destructors, which may come back here: they
    // run after the lock is given back (records are never removed).
    kept = new (std::nothrow) QEL_DLL_Handle *[current_size_ + 1];
    if (kept == nullptr)
      return;
    for (int i = current_size_ - 1; i >= 0; --i)
      if (handle_vector_[i]->refcount() == 0)
        kept[count++] = handle_vector_[i];
  }
  for (int i = 0; i < count; ++i)
    kept[i]->close(1);
  delete[] kept;
}

bool QEL_DLL_Manager::should_unload(QEL_DLL_Handle &record) const {
  const unsigned long policy = unload_policy();
  if ((policy & UNLOAD_ASK_LIBRARY) != 0) {
    typedef int (*Policy_Function)();
    // Only the library's own answer counts: through its dependencies every
    // library linked against the framework would answer with the
    // framework's own (lazy) policy.
    void *address = record.own_symbol("_get_dll_unload_policy");
    if (address != nullptr) {
      Policy_Function library_policy =
          reinterpret_cast<Policy_Function>(address);
      // The library's answer overrides the manager's lazy bit: an answer of 2 keeps the library
      // and 0 unloads it. Without such a function the manager's own bit decides, so policy 1
      // unloads and policy 3 keeps.
      return (static_cast<unsigned long>(library_policy()) & UNLOAD_LAZY) == 0;
    }
  }
  return (policy & UNLOAD_LAZY) == 0;
}

int QEL_DLL_Manager::unload_dll(QEL_DLL_Handle *record, int force) {
  if (record == nullptr) {
    if (QEL::debug())
      QELIB_LOG(LM_ERROR, "QEL (%P|%t) DLL_Manager::unload_dll called with "
                          "null pointer.\n");
    errno = EINVAL;
    return -1;
  }
  // Decided before close, as the library's own function can be called just while it is loaded, and
  // its lookup takes the lock that close holds. The question is asked on each unforced call, not
  // just for the last reference.
  const int unload = force != 0 ? 1 : (should_unload(*record) ? 1 : 0);
  if (record->close(unload) != 0) {
    if (QEL::debug())
      QELIB_LOG(LM_ERROR, "QEL (%P|%t) DLL_Manager::unload error.\n");
    return -1;
  }
  return 0;
}
