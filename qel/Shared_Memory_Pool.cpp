/*
 * Provides a memory pool that grows by placing System V segments side by side inside one reserved
 * stretch of addresses. init_acquire() must come first: it reserves the stretch, creates or finds
 * the segment of the base key and, when it created it, fills the table in that segment's first
 * page. The table holds the segments' keys and ids and is shared by the processes using that key.
 * acquire() adds a segment behind those in use. When a process touches a segment that another one
 * added, handle_signal() looks it up in the table and attaches it.
 */
#include "qel/Shared_Memory_Pool.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include "qel/Log_Macros.h"
#include "qel/Memory_Pool_Faults.h"
#include "qel/QEL.h"

namespace {
const key_t DEFAULT_KEY = 1234;

size_t page_size() {
  return QEL::round_to_pagesize(1);
}

// Processes that give the same name get the same key, which is how they meet. A name that starts
// with a number uses that number, so "42" and "42abc" both give 42; other names are hashed. Key 0
// is replaced because it equals IPC_PRIVATE, which would make a new segment on each call that
// nobody else could find; "0" therefore gives 1234, as a null name does.
key_t key_of(const char *name) {
  if (name == nullptr)
    return DEFAULT_KEY;
  int number = 0;
  const key_t key = std::sscanf(name, "%d", &number) == 1
                        ? static_cast<key_t>(number)
                        : static_cast<key_t>(QEL::crc32(name));
  return key == 0 ? DEFAULT_KEY : key;
}

// A segment's size, or -1 (signal-safe: one system call).
ssize_t segment_size_of(int shmid) {
  shmid_ds buf;
  if (::shmctl(shmid, IPC_STAT, &buf) == -1)
    return -1;
  return static_cast<ssize_t>(buf.shm_segsz);
}
} // namespace

QEL_Shared_Memory_Pool_Options::QEL_Shared_Memory_Pool_Options(
    const char *base_addr, size_t max_segments, size_t file_perms,
    size_t minimum_bytes, size_t segment_size)
    : base_addr_(base_addr), max_segments_(max_segments),
      minimum_bytes_(minimum_bytes), file_perms_(file_perms),
      segment_size_(segment_size) {}

QEL_Shared_Memory_Pool::QEL_Shared_Memory_Pool(const char *backing_store_name,
                                               const OPTIONS *options)
    : base_shm_key_(key_of(backing_store_name)) {
  if (options != nullptr) {
    base_addr_ = const_cast<char *>(options->base_addr_);
    max_segments_ = options->max_segments_;
    file_perms_ = options->file_perms_;
    minimum_bytes_ = options->minimum_bytes_;
    segment_size_ = options->segment_size_;
  }
  // The table must fit its page.
  if (max_segments_ > page_size() / sizeof(SHM_TABLE))
    max_segments_ = page_size() / sizeof(SHM_TABLE);
  // Puts the pool among those asked about memory faults, which handle_signal() needs to attach
  // segments made elsewhere. A failure is logged and construction goes on.
  if (QEL_Memory_Pool_Faults::add(this) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_Sig_Handler::register_handler");
}

// The segments stay in the system; release() is what marks them for removal.
QEL_Shared_Memory_Pool::~QEL_Shared_Memory_Pool() {
  QEL_Memory_Pool_Faults::remove(this);
}

QEL_Shared_Memory_Pool::SHM_TABLE *QEL_Shared_Memory_Pool::table() const {
  return reinterpret_cast<SHM_TABLE *>(base_addr_);
}

size_t QEL_Shared_Memory_Pool::round_up(size_t nbytes) {
  // With a segment_size_ of 65536 and pages of 4096 bytes, a request for 100 gives 65536 and one
  // for 70000 gives 73728.
  return QEL::round_to_pagesize(nbytes > segment_size_ ? nbytes
                                                       : segment_size_);
}

int QEL_Shared_Memory_Pool::reserve() {
  if (reserved_)
    return 0;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (base_addr_ != nullptr)
    flags |= MAP_FIXED_NOREPLACE;
  // PROT_NONE keeps other mappings out of the stretch and makes a touch of a part not yet attached
  // fault instead of reading stray memory.
  void *p = ::mmap(base_addr_, RESERVED_SPAN, PROT_NONE, flags, -1, 0);
  if (p == MAP_FAILED)
    return -1;
  if (base_addr_ != nullptr && p != base_addr_) {
    // An older kernel takes the flag as a hint.
    ::munmap(p, RESERVED_SPAN);
    errno = EEXIST;
    return -1;
  }
  base_addr_ = static_cast<char *>(p);
  reserved_ = true;
  return 0;
}

bool QEL_Shared_Memory_Pool::attach(int shmid, size_t offset,
                                    size_t size) const {
  // Written as a subtraction so that a large offset plus size cannot overflow and pass the test.
  if (offset > RESERVED_SPAN || size > RESERVED_SPAN - offset) {
    errno = ENOMEM;
    return false;
  }
  // SHM_REMAP replaces only this pool's own reservation.
  return ::shmat(shmid, base_addr_ + offset, SHM_REMAP) == base_addr_ + offset;
}

void *QEL_Shared_Memory_Pool::init_acquire(size_t nbytes, size_t &rounded_bytes,
                                           int &first_time) {
  const size_t wanted = nbytes > minimum_bytes_ ? nbytes : minimum_bytes_;
  // Tested before rounding, where a count near SIZE_MAX could wrap to a small one.
  if (wanted > RESERVED_SPAN) {
    errno = ENOMEM;
    return nullptr;
  }
  rounded_bytes = round_up(wanted);
  // One page more than the caller is told of, for the table. With 4096-byte pages, a rounded 65536
  // makes a segment of 69632, and the caller's memory starts at base_addr_ + 4096.
  const size_t size = rounded_bytes + page_size();
  const int perms = static_cast<int>(file_perms_ & 0777);
  // IPC_EXCL decides who is first: just one process can create the segment, and the others get
  // EEXIST and look it up. They ask for size 0 because the creator may have chosen a different
  // size.
  int shmid = ::shmget(base_shm_key_, size, perms | IPC_CREAT | IPC_EXCL);
  first_time = shmid != -1;
  if (shmid == -1 && errno == EEXIST)
    shmid = ::shmget(base_shm_key_, 0, 0);
  if (shmid == -1) {
    QELIB_LOG(LM_ERROR, "(%P|%t) %p\n", "shmget");
    return nullptr;
  }
  const ssize_t existing =
      first_time ? static_cast<ssize_t>(size) : segment_size_of(shmid);
  if (existing == -1 || reserve() == -1 ||
      !attach(shmid, 0, static_cast<size_t>(existing))) {
    QELIB_LOG(LM_ERROR, "(%P|%t) %p, base_addr = %u\n", "shmat", base_addr_);
    // Only a segment made by this call is removed; one that was found may be in use by others.
    if (first_time)
      ::shmctl(shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  // What others made is not measured here: its segments are attached as
  // they are touched.
  if (!first_time)
    rounded_bytes = 0;
  if (first_time) {
    SHM_TABLE *t = table();
    for (size_t i = 0; i < max_segments_; ++i) {
      // Later segments take the keys that follow the base key: 1234, then 1235, 1236 and so on.
      // The shmid_ of 0 is a filler; used_ tells whether an entry counts.
      t[i].key_ = static_cast<int32_t>(base_shm_key_ + static_cast<key_t>(i));
      t[i].shmid_ = i == 0 ? shmid : 0;
      t[i].used_ = i == 0 ? 1 : 0;
    }
  }
  return base_addr_ + page_size();
}

// Sums the sizes of the used segments, which is also the offset where the next one goes: segments
// of 8192 and 4096 bytes give offset 12288 and count 2. Entries are used from the front without
// gaps, so the first unused one ends the walk. It does not log, because handle_signal() calls it
// too.
int QEL_Shared_Memory_Pool::in_use_i(size_t &offset, size_t &count) const {
  offset = 0;
  count = 0;
  if (!reserved_) {
    errno = EINVAL;
    return -1;
  }
  const SHM_TABLE *t = table();
  for (; count < max_segments_ && t[count].used_ == 1; ++count) {
    const ssize_t size = segment_size_of(t[count].shmid_);
    if (size == -1)
      return -1;
    offset += static_cast<size_t>(size);
  }
  return 0;
}

int QEL_Shared_Memory_Pool::in_use(size_t &offset, size_t &count) {
  if (in_use_i(offset, count) == -1) {
    QELIB_LOG(LM_ERROR, "(%P|%t) %p\n", "shmctl");
    return -1;
  }
  return 0;
}

int QEL_Shared_Memory_Pool::commit_backing_store_name(size_t rounded_bytes,
                                                      size_t &offset) {
  size_t count = 0;
  if (in_use(offset, count) == -1)
    return -1;
  if (count >= max_segments_) {
    QELIB_LOG(LM_ERROR,
              "exceeded max number of segments = %d, base = %u, offset = %u\n",
              static_cast<int>(count), base_addr_, offset);
    errno = ENOMEM;
    return -1;
  }
  SHM_TABLE &entry = table()[count];
  // IPC_EXCL makes this fail when the key is already taken, rather than adopt a segment whose size
  // and contents are unknown.
  const int shmid =
      ::shmget(static_cast<key_t>(entry.key_), rounded_bytes,
               static_cast<int>(file_perms_ & 0777) | IPC_CREAT | IPC_EXCL);
  if (shmid == -1) {
    QELIB_LOG(LM_ERROR, "(%P|%t) %p\n", "shmget");
    return -1;
  }
  if (!attach(shmid, offset, rounded_bytes)) {
    QELIB_LOG(LM_ERROR, "(%P|%t) %p, shmem = %u, address = %u\n", "shmat",
              nullptr, base_addr_ + offset);
    ::shmctl(shmid, IPC_RMID, nullptr);
    return -1;
  }
  entry.shmid_ = shmid;
  // Marked only once the segment exists and is attached, so a failure above leaves the entry
  // unused.
  entry.used_ = 1;
  return 0;
}

void *QEL_Shared_Memory_Pool::acquire(size_t nbytes, size_t &rounded_bytes) {
  if (nbytes > RESERVED_SPAN) {
    errno = ENOMEM;
    return nullptr;
  }
  rounded_bytes = round_up(nbytes);
  size_t offset = 0;
  if (commit_backing_store_name(rounded_bytes, offset) == -1)
    return nullptr;
  return base_addr_ + offset;
}

// Finds the used segment that contains addr and gives its index and its start as an offset from
// the base. With segments of 8192 and 4096 bytes, base_addr_ + 9000 gives index 1 and offset 8192.
// An address in none of them is -1 with EINVAL.
int QEL_Shared_Memory_Pool::find_seg(const void *addr, size_t &offset,
                                     size_t &index) {
  const SHM_TABLE *t = table();
  const char *a = static_cast<const char *>(addr);
  offset = 0;
  for (index = 0; index < max_segments_ && t[index].used_ == 1; ++index) {
    const ssize_t size = segment_size_of(t[index].shmid_);
    if (size == -1)
      return -1;
    if (a >= base_addr_ + offset && a < base_addr_ + offset + size)
      return 0;
    offset += static_cast<size_t>(size);
  }
  errno = EINVAL;
  return -1;
}

int QEL_Shared_Memory_Pool::handle_signal(int signum, siginfo_t *info,
                                          ucontext_t *) {
  if (signum != SIGSEGV || info == nullptr || !reserved_)
    return -1;
  size_t total = 0;
  size_t count = 0;
  if (in_use_i(total, count) == -1)
    return -1;
  const char *a = static_cast<const char *>(info->si_addr);
  // A fault outside the used segments is not this pool's to repair, so it is declined with -1.
  if (a < base_addr_ || a >= base_addr_ + total)
    return -1;
  size_t offset = 0;
  size_t index = 0;
  if (find_seg(a, offset, index) == -1)
    return -1;
  const int shmid = table()[index].shmid_;
  const ssize_t size = segment_size_of(shmid);
  // The whole segment is attached at the same offset as in the other processes, not just the page
  // touched, so later accesses to it need no further fault.
  return size != -1 && attach(shmid, offset, static_cast<size_t>(size)) ? 0
                                                                        : -1;
}

int QEL_Shared_Memory_Pool::release(int) {
  if (!reserved_)
    return 0;
  int result = 0;
  const SHM_TABLE *t = table();
  // The table lies in segment 0, which is marked first. Marking does not unmap it here, so the
  // remaining entries can still be read.
  for (size_t i = 0; i < max_segments_; ++i)
    if (t[i].used_ == 1 && ::shmctl(t[i].shmid_, IPC_RMID, nullptr) == -1)
      result = -1;
  return result;
}

// The segments have no file behind them, so there is nothing to write out and each sync() reports
// success.
int QEL_Shared_Memory_Pool::sync(ssize_t, int) {
  return 0;
}
int QEL_Shared_Memory_Pool::sync(void *, size_t, int) {
  return 0;
}
// Protection is not changed: a caller that gets 0 must not take the memory to be read-only.
int QEL_Shared_Memory_Pool::protect(ssize_t, int) {
  return 0;
}
int QEL_Shared_Memory_Pool::protect(void *, size_t, int) {
  return 0;
}
void *QEL_Shared_Memory_Pool::base_addr() const {
  return base_addr_;
}
void QEL_Shared_Memory_Pool::dump() const {}
