#ifndef QEL_MMAP_MEMORY_POOL_H
#define QEL_MMAP_MEMORY_POOL_H

// A memory pool in a memory-mapped backing file that several processes can
// share. The pool grows by extending the file and mapping it again; another
// process that touches the new part faults, and the pool maps the grown file
// there (see Memory_Pool_Faults.h). The light variant never writes back.
//
// Unless its address may move, the pool reserves address space for its
// largest size when it first maps the file and grows only inside that
// reservation, so growth never replaces anything else mapped in the process
// and a faulting process can always map the new part in place.

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <sys/types.h>

#include "qel/Event_Handler.h"
#include "qel/Mem_Map.h"
#include "qel/OS_ASan.h"

// Where pools that must share one address map by default. 0x80000000 lies
// inside AddressSanitizer's shadow memory on x86_64, so such builds use an
// address in its high application range (clear of its allocator) instead.
#ifdef QEL_ASAN
constexpr uintptr_t QEL_DEFAULT_BASE_ADDRESS = 0x300000000000;
#else
constexpr uintptr_t QEL_DEFAULT_BASE_ADDRESS = 0x80000000;
#endif
#define QEL_DEFAULT_BASE_ADDR                                                  \
  (reinterpret_cast<void *>(QEL_DEFAULT_BASE_ADDRESS))

class QEL_MMAP_Memory_Pool_Options {
public:
  enum {
    // The system chooses the first address; every later mapping stays there.
    FIXED_AFTER_FIRST_MAP = 0,
    // Always at the base address.
    ALWAYS_FIXED_ADDRESS = 1,
    // The system chooses every time.
    NEVER_FIXED_ADDRESS = 2
  };

  // ALWAYS_FIXED_ADDRESS without a base address means FIXED_AFTER_FIRST_MAP.
  explicit QEL_MMAP_Memory_Pool_Options(
      const void *base_addr = QEL_DEFAULT_BASE_ADDR,
      int use_fixed_addr = ALWAYS_FIXED_ADDRESS, bool write_each_page = true,
      size_t minimum_bytes = 0, unsigned flags = 0, bool guess_on_fault = true,
      void *sa = nullptr, mode_t file_mode = 0644, bool unique = false,
      bool install_signal_handler = true);

  const void *base_addr_;
  int use_fixed_addr_;
  bool write_each_page_;
  size_t minimum_bytes_;
  unsigned flags_;
  bool guess_on_fault_; // no effect on this platform
  void *sa_;
  mode_t file_mode_;
  bool unique_;
  bool install_signal_handler_;
};

class QEL_MMAP_Memory_Pool : public QEL_Event_Handler {
public:
  typedef QEL_MMAP_Memory_Pool_Options OPTIONS;

  // Without a name the backing file is "qel-malloc-XXXXXX" in the temporary
  // directory: literally so, unless the options ask for a unique name.
  explicit QEL_MMAP_Memory_Pool(const char *backing_store_name = nullptr,
                                const OPTIONS *options = nullptr);
  ~QEL_MMAP_Memory_Pool() override;

  QEL_MMAP_Memory_Pool(const QEL_MMAP_Memory_Pool &) = delete;
  QEL_MMAP_Memory_Pool &operator=(const QEL_MMAP_Memory_Pool &) = delete;

  // Creates the backing file (first_time 1) or maps the existing one whole
  // (first_time 0); `rounded_bytes` is the size of the region, the file's
  // whole size for an existing one. An existing file is used only when it
  // is a regular file of this effective user that no one else may write.
  virtual void *init_acquire(size_t nbytes, size_t &rounded_bytes,
                             int &first_time);
  // Extends the file by `nbytes` rounded up to pages and maps it again; the
  // start of the added part, or null.
  virtual void *acquire(size_t nbytes, size_t &rounded_bytes);
  // Unmaps; with `destroy` the file is also truncated and removed.
  virtual int release(int destroy = 1);

  virtual int sync(ssize_t len, int flags = MS_SYNC);
  virtual int sync(int flags = MS_SYNC);
  virtual int sync(void *addr, size_t len, int flags = MS_SYNC);
  virtual int protect(ssize_t len, int prot = PROT_READ | PROT_WRITE);
  virtual int protect(int prot = PROT_READ | PROT_WRITE);
  virtual int protect(void *addr, size_t len,
                      int prot = PROT_READ | PROT_WRITE);

  // Maps the grown file when `addr` lies inside it; -1 otherwise.
  virtual int remap(void *addr);
  virtual void *base_addr() const;
  virtual void dump() const;
  virtual size_t round_up(size_t nbytes);

  // A fault inside the grown file maps the new part in place. Signal
  // context: no lock, no allocation, no log.
  int handle_signal(int signum, siginfo_t *info = nullptr,
                    ucontext_t *context = nullptr) override;

  const QEL_Mem_Map &mmap() const { return mmap_; }
  // The mapped file's whole size now (a part another process added is
  // mapped here when touched); -1 when nothing is mapped or the file
  // cannot be looked at.
  ssize_t mapped_file_size() const;

  // The largest pool whose address stays fixed (the mapping limit).
  static constexpr size_t RESERVED_SPAN = size_t(1) << 31;
  const char *backing_store_name() const { return backing_store_name_; }

protected:
  // Extends the file by `rounded_bytes`; `map_size` is its new size.
  virtual int commit_backing_store_name(size_t rounded_bytes, size_t &map_size);
  // Maps `map_size` bytes of the file, in place once the address is fixed.
  virtual int map_file(size_t map_size);

private:
  void make_name(const char *backing_store_name, bool unique);
  // Opens the file this pool made or finds; -1 (logged by the caller).
  int open_existing();
  void bind_region();
  bool address_required() const;
  // Reserves RESERVED_SPAN bytes at (or, when not required, near) the base.
  int reserve();
  void unreserve();
  int map_moving(size_t map_size);

  QEL_Mem_Map mmap_;
  void *base_addr_ = nullptr;
  int use_fixed_addr_ = OPTIONS::FIXED_AFTER_FIRST_MAP;
  int flags_ = MAP_SHARED;
  bool write_each_page_ = false;
  size_t minimum_bytes_ = 0;
  char backing_store_name_[QEL_Mem_Map::MAXPATHLEN + 1] = {};
  bool guess_on_fault_ = false;
  void *sa_ = nullptr;
  mode_t file_mode_ = 0644;
  bool install_signal_handler_ = true;
  // Set after the first mapping unless the address may move.
  bool fixed_ = false;
  void *reserved_ = nullptr;
  // The unique file made at construction, to be used as new.
  bool made_unique_ = false;
  dev_t unique_dev_ = 0;
  ino_t unique_ino_ = 0;
};

// The same pool without write-back: every sync does nothing.
class QEL_Lite_MMAP_Memory_Pool : public QEL_MMAP_Memory_Pool {
public:
  explicit QEL_Lite_MMAP_Memory_Pool(const char *backing_store_name = nullptr,
                                     const OPTIONS *options = nullptr);

  int sync(ssize_t len, int flags = MS_SYNC) override;
  int sync(int flags = MS_SYNC) override;
  int sync(void *addr, size_t len, int flags = MS_SYNC) override;
};

#endif
