#ifndef QEL_SHARED_MEMORY_POOL_H
#define QEL_SHARED_MEMORY_POOL_H

// A memory pool made of System V shared-memory segments attached one after
// the other from a base address. The first page of the first segment holds
// the segment table that every process sharing the pool reads; the pool's
// memory starts one page later. A process that touches a segment another
// process added faults, and the pool attaches that segment in place.
//
// The pool reserves address space for its largest size at its base and
// attaches segments only inside that reservation, so a segment never lands
// on anything else mapped in the process and always finds its place. The
// reservation, like the attachments, stays until the process ends.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "qel/Event_Handler.h"

class QEL_Shared_Memory_Pool_Options {
public:
  explicit QEL_Shared_Memory_Pool_Options(const char *base_addr = nullptr,
                                          size_t max_segments = 6,
                                          size_t file_perms = 0644,
                                          size_t minimum_bytes = 0,
                                          size_t segment_size = 131072);

  const char *base_addr_;
  size_t max_segments_;
  size_t minimum_bytes_;
  size_t file_perms_;
  size_t segment_size_;
};

class QEL_Shared_Memory_Pool : public QEL_Event_Handler {
public:
  typedef QEL_Shared_Memory_Pool_Options OPTIONS;

  // One entry of the shared segment table.
  struct SHM_TABLE {
    int32_t key_;
    int32_t shmid_;
    int32_t used_; // 1: the segment exists
  };

  // The base key is the number the name starts with, else the name's
  // CRC-32; 0 or no name gives 1234. Segment i has the base key plus i.
  explicit QEL_Shared_Memory_Pool(const char *backing_store_name = nullptr,
                                  const OPTIONS *options = nullptr);
  ~QEL_Shared_Memory_Pool() override;

  QEL_Shared_Memory_Pool(const QEL_Shared_Memory_Pool &) = delete;
  QEL_Shared_Memory_Pool &operator=(const QEL_Shared_Memory_Pool &) = delete;

  // The first segment, made (first_time 1, `rounded_bytes` its size less
  // the table's page) or found (first_time 0, `rounded_bytes` 0: the size
  // of a pool others grew is not known here).
  virtual void *init_acquire(size_t nbytes, size_t &rounded_bytes,
                             int &first_time);
  // A new segment after the used ones; its start, or null.
  virtual void *acquire(size_t nbytes, size_t &rounded_bytes);
  // Removes every used segment from the system.
  virtual int release(int destroy = 1);
  virtual int sync(ssize_t len = -1, int flags = 0);
  virtual int sync(void *addr, size_t len, int flags = 0);
  virtual int protect(ssize_t len = -1, int prot = 0);
  virtual int protect(void *addr, size_t len, int prot = 0);
  virtual void *base_addr() const;
  virtual void dump() const;
  // The larger of `nbytes` and the segment size, rounded up to pages.
  virtual size_t round_up(size_t nbytes);

  // A fault in a segment this process has not attached attaches it. Signal
  // context: system calls only.
  int handle_signal(int signum, siginfo_t *info = nullptr,
                    ucontext_t *context = nullptr) override;

  key_t base_shm_key() const { return base_shm_key_; }

  // The largest total size of the segments.
  static constexpr size_t RESERVED_SPAN = size_t(1) << 31;
  size_t max_segments() const { return max_segments_; }

protected:
  virtual int commit_backing_store_name(size_t rounded_bytes, size_t &offset);
  // The segment holding `addr` and its offset from the base.
  virtual int find_seg(const void *addr, size_t &offset, size_t &index);
  // Total size and number of the used segments.
  virtual int in_use(size_t &offset, size_t &count);

private:
  SHM_TABLE *table() const;
  // Attaches segment `shmid` of `size` bytes at `offset` in the
  // reservation; false when it would not fit or the system refuses.
  bool attach(int shmid, size_t offset, size_t size) const;
  // Reserves RESERVED_SPAN bytes at the base (the system's choice when
  // there is none): 0 or -1.
  int reserve();
  int in_use_i(size_t &offset, size_t &count) const;

  char *base_addr_ = nullptr;
  size_t file_perms_ = 0644;
  size_t max_segments_ = 6;
  size_t minimum_bytes_ = 0;
  size_t segment_size_ = 131072;
  key_t base_shm_key_ = 1234;
  bool reserved_ = false;
};

static_assert(sizeof(QEL_Shared_Memory_Pool::SHM_TABLE) == 12,
              "a segment table entry is three 32-bit words");

#endif
