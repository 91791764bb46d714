/*
 * Lets code use a block of shared memory without knowing which mechanism provides it. Each derived
 * class holds one wrapper by value and is set up either by its constructor with arguments or by
 * default construction followed by open(). open() is not part of the base class because the
 * arguments differ, so whoever opens the block must know the concrete class, while later users can
 * work through the base.
 */
#ifndef QEL_SHARED_MEMORY_H
#define QEL_SHARED_MEMORY_H

// A mapped file and a System V segment behind one interface.

#include <cstddef>
#include <sys/mman.h>
#include <sys/types.h>

#include "qel/Mem_Map.h"
#include "qel/SV_Shared_Memory.h"

class QEL_Shared_Memory {
public:
  // Virtual, so that an object deleted through a base pointer also destroys its wrapper.
  virtual ~QEL_Shared_Memory();
  virtual int close() = 0;
  virtual int remove() = 0;
  // The start of the memory; the size is not looked at.
  virtual void *malloc(size_t size = 0) = 0;
  // Nothing is given back: 1 for a pointer, 0 for null.
  virtual int free(void *p) = 0;
  virtual size_t get_segment_size() const = 0;
  // What the number means depends on the class: a file handle for a mapped file, a segment id for
  // System V. Code that holds only the base must not pass it to system calls of either kind.
  virtual int get_id() const = 0;
};

class QEL_Shared_Memory_MM : public QEL_Shared_Memory {
public:
  QEL_Shared_Memory_MM() = default;
  // The default here is MAP_PRIVATE, so writes stay in this process and do not reach the file. The
  // constructor that takes a filename defaults to MAP_SHARED; pass that here too when others must
  // see the changes.
  QEL_Shared_Memory_MM(int handle, ssize_t length = -1,
                       int prot = PROT_READ | PROT_WRITE,
                       int share = MAP_PRIVATE, void *addr = nullptr,
                       off_t offset = 0);
  QEL_Shared_Memory_MM(const char *filename, ssize_t length = -1,
                       int flags = O_RDWR | O_CREAT, mode_t mode = 0644,
                       int prot = PROT_READ | PROT_WRITE,
                       int share = MAP_SHARED, void *addr = nullptr,
                       off_t offset = 0);

  int open(int handle, ssize_t length = -1, int prot = PROT_READ | PROT_WRITE,
           int share = MAP_PRIVATE, void *addr = nullptr, off_t offset = 0);
  int open(const char *filename, ssize_t length = -1,
           int flags = O_RDWR | O_CREAT, mode_t mode = 0644,
           int prot = PROT_READ | PROT_WRITE, int share = MAP_SHARED,
           void *addr = nullptr, off_t offset = 0);

  // Unmaps only; the handle stays open.
  int close() override;
  int remove() override;
  void *malloc(size_t size = 0) override;
  int free(void *p) override;
  size_t get_segment_size() const override;
  int get_id() const override;

private:
  QEL_Mem_Map shared_memory_;
};

class QEL_Shared_Memory_SV : public QEL_Shared_Memory {
public:
  QEL_Shared_Memory_SV() = default;
  QEL_Shared_Memory_SV(key_t key, size_t size, int create = 0, int perms = 0644,
                       void *addr = nullptr, int flags = 0);

  int open(key_t key, size_t size, int create = 0, int perms = 0644,
           void *addr = nullptr, int flags = 0);

  // Detaches.
  int close() override;
  // Takes the segment out of the system.
  int remove() override;
  void *malloc(size_t size = 0) override;
  int free(void *p) override;
  size_t get_segment_size() const override;
  int get_id() const override;

private:
  QEL_SV_Shared_Memory shared_memory_;
};

#endif
