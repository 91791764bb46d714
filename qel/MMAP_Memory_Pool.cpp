/*
 * Backs a growable pool with a mapped file. init_acquire() must come first: it creates or attaches
 * to the file; acquire() then lengthens it through commit_backing_store_name() and maps the result
 * with map_file(). The reservation, the mapping and base_addr_ have to agree, so map_file() is
 * where they change together. Growth by another process arrives through handle_signal() or
 * remap(), and release() gives up both mapping and reservation.
 */
#include "qel/MMAP_Memory_Pool.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel/Based_Pointer_Repository.h"
#include "qel/Log_Macros.h"
#include "qel/Memory_Pool_Faults.h"
#include "qel/OS_NS_unistd.h"
#include "qel/QEL.h"
#include "qel/Temp_Directory.h"

namespace {
const char NAME_PATTERN[] = "qel-malloc-XXXXXX";
// Adding the 18 bytes of NAME_PATTERN, terminator included, gives 4097, which the name buffer must
// hold for make_name()'s strcat().
const size_t TEMP_DIR_ROOM = 4079;
} // namespace

QEL_MMAP_Memory_Pool_Options::QEL_MMAP_Memory_Pool_Options(
    const void *base_addr, int use_fixed_addr, bool write_each_page,
    size_t minimum_bytes, unsigned flags, bool guess_on_fault, void *sa,
    mode_t file_mode, bool unique, bool install_signal_handler)
    : base_addr_(base_addr), use_fixed_addr_(use_fixed_addr),
      write_each_page_(write_each_page), minimum_bytes_(minimum_bytes),
      flags_(flags), guess_on_fault_(guess_on_fault), sa_(sa),
      file_mode_(file_mode), unique_(unique),
      install_signal_handler_(install_signal_handler) {
  if (use_fixed_addr_ == ALWAYS_FIXED_ADDRESS && base_addr_ == nullptr)
    use_fixed_addr_ = FIXED_AFTER_FIRST_MAP;
}

QEL_MMAP_Memory_Pool::QEL_MMAP_Memory_Pool(const char *backing_store_name,
                                           const OPTIONS *options) {
  bool unique = false;
  if (options != nullptr) {
    // Nonzero flags replace the default MAP_SHARED outright, so the caller has to include the
    // sharing mode itself.
    if (options->flags_ != 0)
      flags_ = static_cast<int>(options->flags_);
    use_fixed_addr_ = options->use_fixed_addr_;
    if (use_fixed_addr_ == OPTIONS::ALWAYS_FIXED_ADDRESS)
      base_addr_ = const_cast<void *>(options->base_addr_);
    write_each_page_ = options->write_each_page_;
    minimum_bytes_ = options->minimum_bytes_;
    if (options->sa_ != nullptr)
      sa_ = options->sa_;
    file_mode_ = options->file_mode_;
    guess_on_fault_ = options->guess_on_fault_;
    install_signal_handler_ = options->install_signal_handler_;
    unique = options->unique_;
  }
  // The address is kept with MAP_FIXED_NOREPLACE or in-place growth, never
  // by replacing whatever else is mapped there.
  flags_ &= ~MAP_FIXED;
  make_name(backing_store_name, unique);
  if (install_signal_handler_ && QEL_Memory_Pool_Faults::add(this) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", backing_store_name_);
}

// Unregisters first, so that no fault is handed to a pool being torn down; the reservation goes
// last, since the file is mapped inside it.
QEL_MMAP_Memory_Pool::~QEL_MMAP_Memory_Pool() {
  QEL_Memory_Pool_Faults::remove(this);
  mmap_.close();
  unreserve();
}

void QEL_MMAP_Memory_Pool::make_name(const char *backing_store_name,
                                     bool unique) {
  if (backing_store_name != nullptr) {
    std::snprintf(backing_store_name_, sizeof backing_store_name_, "%s",
                  backing_store_name);
  } else {
    QEL::temp_dir_or_cwd(backing_store_name_, TEMP_DIR_ROOM);
    std::strcat(backing_store_name_, NAME_PATTERN);
  }
  if (!unique)
    return;
  // The unique file is created here, exclusively, so that nobody can slip
  // another file or a link in under the name before it is used.
  const size_t len = std::strlen(backing_store_name_);
  // mkstemp() needs six trailing X characters; under any other name init_acquire() does the
  // creating, or attaches to a file already there.
  if (len < 6 || std::strcmp(backing_store_name_ + len - 6, "XXXXXX") != 0)
    return;
  const int fd = ::mkstemp(backing_store_name_);
  if (fd == -1)
    return;
  struct stat st;
  // mkstemp() makes the file with mode 0600, so the wanted mode is set here. Device and inode let
  // init_acquire() recognise the file when it reopens it by name.
  if (::fchmod(fd, file_mode_) == 0 && ::fstat(fd, &st) == 0) {
    made_unique_ = true;
    unique_dev_ = st.st_dev;
    unique_ino_ = st.st_ino;
  }
  ::close(fd);
}

// fixed_ and base_addr_ survive release(), so a later init_acquire() must get the same address
// again or fail.
bool QEL_MMAP_Memory_Pool::address_required() const {
  return base_addr_ != nullptr &&
         (fixed_ || use_fixed_addr_ == OPTIONS::ALWAYS_FIXED_ADDRESS);
}

int QEL_MMAP_Memory_Pool::open_existing() {
  if (mmap_.open(backing_store_name_, O_RDWR | O_NOFOLLOW | O_CLOEXEC) == -1)
    return -1;
  struct stat st;
  if (::fstat(mmap_.handle(), &st) == -1)
    return -1;
  // Another user's file, or one others may write, would let them steer
  // where this process writes: the control block inside is trusted.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    mmap_.close();
    errno = EACCES;
    return -1;
  }
  return 0;
}

// Exclusive creation lets at most one of several starting processes see first_time 1. A new file
// grows through acquire(); only EEXIST leads to attaching.
void *QEL_MMAP_Memory_Pool::init_acquire(size_t nbytes, size_t &rounded_bytes,
                                         int &first_time) {
  first_time = 0;
  int result;
  if (made_unique_) {
    result = open_existing();
    struct stat st;
    // If the name now leads to another file, EEXIST sends control to the attach path, so that file
    // is not initialised as new.
    if (result == 0 && (::fstat(mmap_.handle(), &st) == -1 ||
                        st.st_dev != unique_dev_ || st.st_ino != unique_ino_)) {
      mmap_.close();
      errno = EEXIST;
      result = -1;
    }
    made_unique_ = false;
  } else {
    result =
        mmap_.open(backing_store_name_,
                   O_RDWR | O_CREAT | O_TRUNC | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   file_mode_, sa_);
  }
  if (result == 0) {
    first_time = 1;
    void *region = acquire(nbytes > minimum_bytes_ ? nbytes : minimum_bytes_,
                           rounded_bytes);
    if (region == nullptr)
      QELIB_LOG(LM_ERROR, "%p\n", "MMAP_Memory_Pool::init_acquire");
    return region;
  }
  if (errno != EEXIST) {
    QELIB_LOG(LM_ERROR, "%p\n", "MMAP_Memory_Pool::init_acquire");
    return nullptr;
  }
  errno = 0;
  struct stat st;
  if (open_existing() == -1 || ::fstat(mmap_.handle(), &st) == -1 ||
      map_file(static_cast<size_t>(st.st_size)) == -1) {
    mmap_.close();
    QELIB_LOG(LM_ERROR, "%p\n", "MMAP_Memory_Pool::init_acquire, EEXIST");
    return nullptr;
  }
  rounded_bytes = static_cast<size_t>(st.st_size);
  return base_addr_;
}

// The result is the tail of the new mapping: with 8192 bytes in the file and 5000 requested on
// 4096-byte pages, 8192 are added, 16384 mapped, and base + 8192 returned. Under
// NEVER_FIXED_ADDRESS the base may move, leaving earlier raw pointers stale.
void *QEL_MMAP_Memory_Pool::acquire(size_t nbytes, size_t &rounded_bytes) {
  // Leaves room to round up to a page without wrapping round.
  if (nbytes > SIZE_MAX / 2) {
    errno = ENOMEM;
    return nullptr;
  }
  rounded_bytes = round_up(nbytes);
  size_t map_size = 0;
  if (commit_backing_store_name(rounded_bytes, map_size) == -1 ||
      map_file(map_size) == -1)
    return nullptr;
  return static_cast<char *>(mmap_.addr()) + mmap_.size() - rounded_bytes;
}

// Starts from the file's size, not the mapping's, to keep what other processes added. Reading the
// size and writing past it are separate calls, so growers must take turns.
int QEL_MMAP_Memory_Pool::commit_backing_store_name(size_t rounded_bytes,
                                                    size_t &map_size) {
  struct stat st;
  if (::fstat(mmap_.handle(), &st) == -1) {
    QELIB_LOG(LM_ERROR, "(%P|%t) %p\n", backing_store_name_);
    return -1;
  }
  const size_t end = static_cast<size_t>(st.st_size);
  const size_t page = QEL::round_to_pagesize(1);
  // From 8192, adding 8192 in 4096-byte pages writes offsets 12287 and 16383. Without
  // write_each_page_ only 16383 is written, leaving a hole, and a full disk then shows as SIGBUS
  // on first touch, not as a failed write here.
  const size_t step = write_each_page_ ? page : rounded_bytes;
  for (size_t added = 0; added < rounded_bytes; added += step) {
    const char zero = 0;
    if (QEL_OS::pwrite(mmap_.handle(), &zero, 1,
                       static_cast<off_t>(end + added + step - 1)) != 1) {
      QELIB_LOG(LM_ERROR, "(%P|%t) %p\n", backing_store_name_);
      return -1;
    }
  }
  map_size = end + rounded_bytes;
  return 0;
}

// Claims addresses only: PROT_NONE and MAP_NORESERVE commit no memory, and map_file() later
// overlays the front.
int QEL_MMAP_Memory_Pool::reserve() {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  const bool required = address_required();
  if (required)
    flags |= MAP_FIXED_NOREPLACE;
  void *p = ::mmap(base_addr_, RESERVED_SPAN, PROT_NONE, flags, -1, 0);
  if (p == MAP_FAILED)
    return -1;
  if (required && p != base_addr_) {
    // An older kernel takes the flag as a hint.
    ::munmap(p, RESERVED_SPAN);
    errno = EEXIST;
    return -1;
  }
  reserved_ = p;
  return 0;
}

void QEL_MMAP_Memory_Pool::unreserve() {
  if (reserved_ != nullptr)
    ::munmap(reserved_, RESERVED_SPAN);
  reserved_ = nullptr;
}

// The first call lays the file over the start of the reservation; later ones extend it with
// map_over(). Sizes above RESERVED_SPAN, 2 GiB, are refused, since a fixed mapping past it could
// replace foreign memory.
int QEL_MMAP_Memory_Pool::map_file(size_t map_size) {
  if (use_fixed_addr_ == OPTIONS::NEVER_FIXED_ADDRESS)
    return map_moving(map_size);
  if (map_size > RESERVED_SPAN) {
    errno = ENOMEM;
    return -1;
  }
  if (reserved_ == nullptr && reserve() == -1)
    return -1;
  // Only this pool's own reservation and mapping are covered.
  const int result =
      mmap_.addr() == MAP_FAILED
          ? mmap_.map(static_cast<ssize_t>(map_size), PROT_READ | PROT_WRITE,
                      flags_ | MAP_FIXED, reserved_)
          : mmap_.map_over(map_size, PROT_READ | PROT_WRITE, flags_);
  if (result == -1)
    return -1;
  base_addr_ = reserved_;
  fixed_ = true;
  bind_region();
  return 0;
}

// The system chooses a new address every time.
int QEL_MMAP_Memory_Pool::map_moving(size_t map_size) {
  void *const old_base = mmap_.addr() != MAP_FAILED ? mmap_.addr() : nullptr;
  mmap_.close_map();
  // Stays null if mapping fails, so base_addr() does not report an address given up.
  base_addr_ = nullptr;
  if (mmap_.map(static_cast<ssize_t>(map_size), PROT_READ | PROT_WRITE, flags_,
                nullptr) == -1)
    return -1;
  base_addr_ = mmap_.addr();
  if (old_base != nullptr && old_base != base_addr_)
    if (QEL_Based_Pointer_Repository *repo =
            QEL_BASED_POINTER_REPOSITORY::instance())
      repo->unbind(old_base);
  bind_region();
  return 0;
}

void QEL_MMAP_Memory_Pool::bind_region() {
  if (QEL_Based_Pointer_Repository *repo =
          QEL_BASED_POINTER_REPOSITORY::instance())
    repo->bind(mmap_.addr(), mmap_.size());
}

// Judges by the file's present size: with 8192 bytes mapped and 16384 in the file, base + 10000 is
// accepted and base + 16384 refused. Unlike handle_signal(), it also rebinds the region, through
// map_file().
int QEL_MMAP_Memory_Pool::remap(void *addr) {
  struct stat st;
  if (mmap_.addr() == MAP_FAILED || ::fstat(mmap_.handle(), &st) == -1)
    return -1;
  const char *base = static_cast<const char *>(mmap_.addr());
  const char *a = static_cast<const char *>(addr);
  if (a < base ||
      static_cast<size_t>(a - base) >= static_cast<size_t>(st.st_size))
    return -1;
  return map_file(static_cast<size_t>(st.st_size));
}

// Uses map_over() directly, as map_file() would also call the pointer repository. A pool whose
// address moves has no reservation and declines: the retried instruction would still use the old
// address.
int QEL_MMAP_Memory_Pool::handle_signal(int signum, siginfo_t *info,
                                        ucontext_t *) {
  if (signum != SIGSEGV || info == nullptr || reserved_ == nullptr ||
      mmap_.addr() != reserved_)
    return -1;
  struct stat st;
  if (::fstat(mmap_.handle(), &st) == -1)
    return -1;
  const char *base = static_cast<const char *>(reserved_);
  const char *a = static_cast<const char *>(info->si_addr);
  // With 8192 bytes mapped and 16384 in the file, a fault at base + 9000 is served. One at base +
  // 100 is declined: that page is mapped already, and mapping it again could repeat the fault
  // forever.
  const size_t file_size = static_cast<size_t>(st.st_size);
  // Only an address that the grown file covers and this mapping does not.
  if (a < base || static_cast<size_t>(a - base) >= file_size ||
      static_cast<size_t>(a - base) < mmap_.size() || file_size > RESERVED_SPAN)
    return -1;
  return mmap_.map_over(file_size, PROT_READ | PROT_WRITE, flags_);
}

// Unbinds while addr() still gives the address to look up.
int QEL_MMAP_Memory_Pool::release(int destroy) {
  if (mmap_.addr() != MAP_FAILED)
    if (QEL_Based_Pointer_Repository *repo =
            QEL_BASED_POINTER_REPOSITORY::instance())
      repo->unbind(mmap_.addr());
  if (destroy)
    mmap_.remove();
  else
    mmap_.close();
  unreserve();
  return 0;
}

// A negative length means the whole mapping. An int argument picks the flags overload, so a length
// must be passed as ssize_t.
int QEL_MMAP_Memory_Pool::sync(ssize_t len, int flags) {
  if (mmap_.addr() == MAP_FAILED)
    return 0;
  return mmap_.sync(len < 0 ? mmap_.size() : static_cast<size_t>(len), flags);
}

ssize_t QEL_MMAP_Memory_Pool::mapped_file_size() const {
  struct stat st;
  if (mmap_.addr() == MAP_FAILED || ::fstat(mmap_.handle(), &st) == -1)
    return -1;
  return static_cast<ssize_t>(st.st_size);
}

int QEL_MMAP_Memory_Pool::sync(int flags) {
  const ssize_t size = mapped_file_size();
  return size == -1 ? -1 : mmap_.sync(static_cast<size_t>(size), flags);
}

int QEL_MMAP_Memory_Pool::sync(void *addr, size_t len, int flags) {
  return mmap_.sync(addr, len, flags);
}

int QEL_MMAP_Memory_Pool::protect(ssize_t len, int prot) {
  if (mmap_.addr() == MAP_FAILED)
    return -1;
  return mmap_.protect(len < 0 ? mmap_.size() : static_cast<size_t>(len), prot);
}

int QEL_MMAP_Memory_Pool::protect(int prot) {
  const ssize_t size = mapped_file_size();
  return size == -1 ? -1 : mmap_.protect(static_cast<size_t>(size), prot);
}

int QEL_MMAP_Memory_Pool::protect(void *addr, size_t len, int prot) {
  return mmap_.protect(addr, len, prot);
}

void *QEL_MMAP_Memory_Pool::base_addr() const {
  return base_addr_;
}

void QEL_MMAP_Memory_Pool::dump() const {}

size_t QEL_MMAP_Memory_Pool::round_up(size_t nbytes) {
  return QEL::round_to_pagesize(nbytes);
}

// ------------------------------------------------------------------ lite

QEL_Lite_MMAP_Memory_Pool::QEL_Lite_MMAP_Memory_Pool(
    const char *backing_store_name, const OPTIONS *options)
    : QEL_MMAP_Memory_Pool(backing_store_name, options) {}

// Reports success, so callers written for the full pool carry on unchanged.
int QEL_Lite_MMAP_Memory_Pool::sync(ssize_t, int) {
  return 0;
}
int QEL_Lite_MMAP_Memory_Pool::sync(int) {
  return 0;
}
int QEL_Lite_MMAP_Memory_Pool::sync(void *, size_t, int) {
  return 0;
}
