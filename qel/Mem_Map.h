#ifndef QEL_MEM_MAP_H
#define QEL_MEM_MAP_H

// One memory mapping of a file, growing the file when the requested length
// exceeds it. Not copyable; the destructor unmaps and closes a file that the
// object opened itself.

#include <cstddef>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>

class QEL_Mem_Map {
public:
  static constexpr size_t MAXPATHLEN = 4096;

  QEL_Mem_Map() = default;
  // Both log "%p\n" with "QEL_Mem_Map::QEL_Mem_Map" and stay unmapped on
  // failure.
  QEL_Mem_Map(const char *filename, ssize_t length = -1, int flags = O_RDWR,
              mode_t mode = 0644, int prot = PROT_READ | PROT_WRITE,
              int share = MAP_PRIVATE, void *addr = nullptr, off_t offset = 0,
              void *sa = nullptr);
  QEL_Mem_Map(int handle, ssize_t length = -1,
              int prot = PROT_READ | PROT_WRITE, int share = MAP_PRIVATE,
              void *addr = nullptr, off_t offset = 0, void *sa = nullptr);
  ~QEL_Mem_Map();

  QEL_Mem_Map(const QEL_Mem_Map &) = delete;
  QEL_Mem_Map &operator=(const QEL_Mem_Map &) = delete;

  // Opens the file (the object closes it later): 0 or -1.
  int open(const char *filename, int flags = O_RDWR, mode_t mode = 0644,
           void *sa = nullptr);

  // Maps `handle`. A regular file: length -1 maps from `offset` to its end;
  // otherwise the file is extended with one zero byte at the end when it is
  // shorter, and the end must lie below 2^31. A character device is mapped
  // as asked; anything else fails.
  int map_it(int handle, ssize_t length = -1, int prot = PROT_READ | PROT_WRITE,
             int share = MAP_SHARED, void *addr = nullptr, off_t offset = 0,
             void *sa = nullptr);
  int map(const char *filename, ssize_t length = -1, int flags = O_RDWR,
          mode_t mode = 0644, int prot = PROT_READ | PROT_WRITE,
          int share = MAP_SHARED, void *addr = nullptr, off_t offset = 0,
          void *sa = nullptr);
  // Maps the open handle again (after close_map).
  int map(ssize_t length = -1, int prot = PROT_READ | PROT_WRITE,
          int share = MAP_SHARED, void *addr = nullptr, off_t offset = 0,
          void *sa = nullptr);

  // Maps the file from its start again at the same address, `length`
  // bytes, over the current mapping and the pages after it, which the
  // caller must own (a reservation of its own): nothing is unmapped in
  // between. Async-signal-safe.
  int map_over(size_t length, int prot = PROT_READ | PROT_WRITE,
               int share = MAP_SHARED);

  // Unmaps; the handle stays open.
  int close_map();
  // Unmaps and closes a handle the object opened.
  int close();
  // Truncates the file to 0 bytes, closes, and unlinks it when named.
  int remove();

  int sync(size_t len, int flags = MS_SYNC);
  int sync(void *addr, size_t len, int flags = MS_SYNC);
  int protect(size_t len, int prot = PROT_READ | PROT_WRITE);
  int protect(void *addr, size_t len, int prot = PROT_READ | PROT_WRITE);

  // MAP_FAILED when nothing is mapped.
  void *addr() const { return base_addr_; }
  size_t size() const { return length_; }
  int handle() const { return handle_; }
  const char *filename() const { return filename_; }

private:
  // The file's length to map, or -1.
  ssize_t length_to_map(int handle, ssize_t length, off_t offset);

  void *base_addr_ = MAP_FAILED;
  char filename_[MAXPATHLEN + 1] = {};
  size_t length_ = 0;
  int handle_ = -1;
  bool close_handle_ = false;
};

#endif
