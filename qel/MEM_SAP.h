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

// A received node as this side checked it when it arrived. The peer shares
// the pool and may rewrite the node, or the allocator's header before it, at
// any time afterwards; a reader goes by this copy and never asks the pool
// again.
struct QEL_MEM_SAP_Arrival {
  QEL_MEM_SAP_Node *node = nullptr;
  uint32_t size = 0;  // bytes of data, all inside the node's block
  uint32_t units = 0; // the block's size in allocation units
};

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
  // The next node and its size (arrival() has both as they were checked);
  // 0 with a null node when the peer closed. -1 with a null node: EBADMSG
  // when the offset or the node lies (outside the pool, not where the
  // allocator puts a node, or claiming more than its block or the pool),
  // ECONNRESET when the peer went in the middle of an offset.
  virtual ssize_t recv_buf(QEL_MEM_SAP_Node *&buf, int flags,
                           const QEL_Time_Value *timeout) = 0;
  // Sends the node's offset; the node's size, or -1 (the node is freed).
  virtual ssize_t send_buf(QEL_MEM_SAP_Node *buf, int flags,
                           const QEL_Time_Value *timeout) = 0;

  // A node with room for `size` bytes (size 0), or null with ENOMEM.
  QEL_MEM_SAP_Node *acquire_buffer(size_t size);
  // Gives a node back to the pool: 0 or -1.
  int release_buffer(QEL_MEM_SAP_Node *buf);
  // The node recv_buf gave last, as it was checked then.
  const QEL_MEM_SAP_Arrival &arrival() const { return arrival_; }
  // Gives a received node back to the pool, unless the peer has rewritten
  // its block's size since it arrived (freeing it would then take the
  // peer's word for the block): 0, or -1 with EBADMSG when it stays.
  int release_arrival(const QEL_MEM_SAP_Arrival &received);

  int get_handle() const { return handle_; }
  MALLOC_TYPE *shm_malloc() const { return shm_malloc_; }

protected:
  QEL_MEM_SAP() = default;

  int create_shm_malloc(const char *pool_name, MALLOC_OPTIONS *options,
                        bool pool_owner);
  int close_shm_malloc();
  // Checks the node at `offset` from the pool's base and makes it the
  // arrival: whether it lies where the allocator hands nodes out, inside
  // its block and the pool.
  bool check_arrival(uint32_t offset);

  int handle_ = -1;
  MALLOC_TYPE *shm_malloc_ = nullptr;
  QEL_MEM_SAP_Arrival arrival_;

private:
  // How far from the pool's base this process can read: the file's size,
  // once the mapping covers it (the peer may have grown the pool).
  uint64_t readable_extent();

  // Whether the pool is mapped again where it was (not moved) as it grows.
  bool mapping_stays_ = true;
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
