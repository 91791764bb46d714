#ifndef QEL_SV_SHARED_MEMORY_H
#define QEL_SV_SHARED_MEMORY_H

// One System V shared-memory segment, attached to this process.

#include <cstddef>
#include <sys/ipc.h>
#include <sys/shm.h>

class QEL_SV_Shared_Memory {
public:
  QEL_SV_Shared_Memory() = default;
  // Both log "%p\n" with "QEL_SV_Shared_Memory::QEL_SV_Shared_Memory" on
  // failure.
  QEL_SV_Shared_Memory(key_t key, size_t size, int create = 0, int perms = 0644,
                       void *addr = nullptr, int flags = 0);
  // Attaches an existing segment wherever the system puts it.
  explicit QEL_SV_Shared_Memory(int internal_id, int flags = 0);

  // shmget, then shmat: 0 or -1.
  int open_and_attach(key_t key, size_t size, int create = 0, int perms = 0644,
                      void *addr = nullptr, int flags = 0);
  int attach(void *addr = nullptr, int flags = 0);
  int detach();
  // Takes the segment out of the system (IPC_RMID).
  int remove();
  int control(int cmd, shmid_ds *buf = nullptr);

  void *get_segment_ptr() const { return segment_ptr_; }
  size_t get_segment_size() const { return size_; }
  int get_id() const { return internal_id_; }

private:
  int internal_id_ = 0;
  size_t size_ = 0;
  void *segment_ptr_ = nullptr;
};

#endif
