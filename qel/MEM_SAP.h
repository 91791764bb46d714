#ifndef QEL_MEM_SAP_H
#define QEL_MEM_SAP_H

// The shared pool behind a shared-memory stream, and the way offsets of
// message nodes travel between the two sides.

#include <cstdint>
#include <sys/types.h>

#include "qel/Based_Pointer_T.h"
#include "qel/MMAP_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Process_Mutex.h"

class QEL_Time_Value;

// One message in the shared pool: a 16-byte header and its data.
struct QEL_MEM_SAP_Node {
  uint32_t capacity_; // bytes of data the node was allocated for
  uint32_t size_;     // bytes it carries; 0 marks the end of the stream
  QEL_Based_Pointer<QEL_MEM_SAP_Node> next_;

  char *data() { return reinterpret_cast<char *>(this + 1); }
};

static_assert(sizeof(QEL_MEM_SAP_Node) == 16,
              "a shared message node has a 16-byte header");

class QEL_MEM_SAP {
public:
  typedef QEL_Malloc_T<QEL_MMAP_Memory_Pool, QEL_Process_Mutex,
                       QEL_PI_Control_Block>
      MALLOC_TYPE;
  typedef QEL_MMAP_Memory_Pool_Options MALLOC_OPTIONS;

  // Deletes the allocator without releasing or removing anything.
  virtual ~QEL_MEM_SAP();

  // Takes the connection and opens the shared pool; `pool_owner` says that
  // this side created the pool and removes it when opening fails.
  virtual int init(int handle, const char *pool_name, MALLOC_OPTIONS *options,
                   bool pool_owner) = 0;
  // Releases this side's share of the pool (the last side removes it).
  virtual int fini();
  // The next node; 0 with a null node when the peer closed. The result is
  // the node's size.
  virtual ssize_t recv_buf(QEL_MEM_SAP_Node *&buf, int flags,
                           const QEL_Time_Value *timeout) = 0;
  // Sends the node's offset; the node's size, or -1 (the node is freed).
  virtual ssize_t send_buf(QEL_MEM_SAP_Node *buf, int flags,
                           const QEL_Time_Value *timeout) = 0;

  // A node with room for `size` bytes (size 0), or null with ENOMEM.
  QEL_MEM_SAP_Node *acquire_buffer(size_t size);
  // Gives a node back to the pool: 0 or -1.
  int release_buffer(QEL_MEM_SAP_Node *buf);

  int get_handle() const { return handle_; }
  MALLOC_TYPE *shm_malloc() const { return shm_malloc_; }

protected:
  QEL_MEM_SAP() = default;

  int create_shm_malloc(const char *pool_name, MALLOC_OPTIONS *options,
                        bool pool_owner);
  int close_shm_malloc();
  // The node at `offset` from the pool's base, or null when the node and
  // the data it claims do not lie inside the pool.
  QEL_MEM_SAP_Node *node_at(uint32_t offset) const;

  int handle_ = -1;
  MALLOC_TYPE *shm_malloc_ = nullptr;
};

// Offsets travel over the connection, one message at a time.
class QEL_Reactive_MEM_IO : public QEL_MEM_SAP {
public:
  int init(int handle, const char *pool_name, MALLOC_OPTIONS *options,
           bool pool_owner) override;
  ssize_t recv_buf(QEL_MEM_SAP_Node *&buf, int flags,
                   const QEL_Time_Value *timeout) override;
  ssize_t send_buf(QEL_MEM_SAP_Node *buf, int flags,
                   const QEL_Time_Value *timeout) override;
};

#endif
