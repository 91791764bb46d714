#include "qel/MEM_SAP.h"

#include <cerrno>
#include <climits>
#include <new>

#include "qel/OS_ASan.h"
#include "qel/QEL.h"

namespace {
ssize_t size_result(uint32_t size) {
  return size > INT32_MAX ? INT32_MAX : static_cast<ssize_t>(size);
}

// A word of the shared pool, fetched once: the compiler may not fetch it
// again later, when the peer may have changed it.
uint32_t read_once(const uint32_t &shared) {
  return *static_cast<const volatile uint32_t *>(&shared);
}

typedef QEL_MEM_SAP::MALLOC_TYPE::MALLOC_HEADER Block_Header;
constexpr uint64_t unit = QEL_MEM_SAP::MALLOC_TYPE::unit;
// The allocator hands out memory right after a block header, the first of
// which follows the control block; headers lie on 8-byte boundaries, as the
// control block and the unit are multiples of 8 and the pool grows by pages.
constexpr uint64_t first_node = sizeof(QEL_PI_Control_Block) + unit;
constexpr uint64_t node_alignment = 8;
static_assert(sizeof(QEL_PI_Control_Block) % node_alignment == 0 &&
                  unit % node_alignment == 0,
              "blocks of the shared pool start on 8-byte boundaries");

const Block_Header *header_of(const QEL_MEM_SAP_Node *node) {
  return reinterpret_cast<const Block_Header *>(node) - 1;
}

// The four octets of an offset, which may come in pieces: 4, 0 when the
// peer closed before the first, or -1 (ECONNRESET when it closed within).
ssize_t recv_offset(int handle, uint32_t &offset, int flags,
                    const QEL_Time_Value *timeout) {
  char *const octets = reinterpret_cast<char *>(&offset);
  const ssize_t n = QEL::recv(handle, octets, sizeof offset, flags, timeout);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof offset))
    return n;
  const size_t missing = sizeof offset - static_cast<size_t>(n);
  const ssize_t rest = QEL::recv_n(handle, octets + n, missing, flags, timeout);
  if (rest == static_cast<ssize_t>(missing))
    return sizeof offset;
  if (rest == 0)
    errno = ECONNRESET;
  return -1;
}
} // namespace

QEL_MEM_SAP::~QEL_MEM_SAP() {
  delete shm_malloc_;
}

int QEL_MEM_SAP::fini() {
  return close_shm_malloc();
}

int QEL_MEM_SAP::create_shm_malloc(const char *pool_name,
                                   MALLOC_OPTIONS *options, bool pool_owner) {
  if (shm_malloc_ != nullptr)
    return -1;
  mapping_stays_ =
      options == nullptr ||
      options->use_fixed_addr_ != MALLOC_OPTIONS::NEVER_FIXED_ADDRESS;
  shm_malloc_ = new (std::nothrow) MALLOC_TYPE(pool_name, nullptr, options);
  if (shm_malloc_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  if (shm_malloc_->bad() == -1) {
    // Only the side that made the pool may take it away.
    if (pool_owner)
      shm_malloc_->remove();
    delete shm_malloc_;
    shm_malloc_ = nullptr;
    return -1;
  }
  return 0;
}

int QEL_MEM_SAP::close_shm_malloc() {
  if (shm_malloc_ == nullptr)
    return -1;
  shm_malloc_->release();
  delete shm_malloc_;
  shm_malloc_ = nullptr;
  return 0;
}

QEL_MEM_SAP_Node *QEL_MEM_SAP::acquire_buffer(size_t size) {
  if (shm_malloc_ == nullptr || size > UINT32_MAX - sizeof(QEL_MEM_SAP_Node)) {
    errno = ENOMEM;
    return nullptr;
  }
  // The allocator serialises itself with the process mutex.
  void *memory = shm_malloc_->malloc(sizeof(QEL_MEM_SAP_Node) + size);
  if (memory == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  QEL_MEM_SAP_Node *node = new (memory) QEL_MEM_SAP_Node;
  node->capacity_ = static_cast<uint32_t>(size);
  node->size_ = 0;
  return node;
}

int QEL_MEM_SAP::release_buffer(QEL_MEM_SAP_Node *buf) {
  if (shm_malloc_ == nullptr)
    return -1;
  shm_malloc_->free(buf);
  return 0;
}

int QEL_MEM_SAP::release_arrival(const QEL_MEM_SAP_Arrival &received) {
  if (received.node == nullptr || shm_malloc_ == nullptr)
    return -1;
  if (read_once(header_of(received.node)->size_) != received.units) {
    errno = EBADMSG;
    return -1;
  }
  return release_buffer(received.node);
}

uint64_t QEL_MEM_SAP::readable_extent() {
  QEL_MMAP_Memory_Pool &pool = shm_malloc_->memory_pool();
  const ssize_t file_size = pool.mapped_file_size();
  if (file_size == -1)
    return 0;
  const uint64_t file = static_cast<uint64_t>(file_size);
  // Mapped again only in place: the allocator keeps its control block's
  // address. A pool too large for the mapping stays mapped as it was.
  if (file > pool.mmap().size() && mapping_stays_)
    pool.remap(static_cast<char *>(pool.base_addr()) + (file - 1));
  return file < pool.mmap().size() ? file : pool.mmap().size();
}

bool QEL_MEM_SAP::check_arrival(uint32_t offset) {
  arrival_ = QEL_MEM_SAP_Arrival();
  const uint64_t extent = readable_extent();
  if (offset < first_node || offset % node_alignment != 0 ||
      offset + sizeof(QEL_MEM_SAP_Node) > extent)
    return false;
  QEL_MEM_SAP_Node *node = reinterpret_cast<QEL_MEM_SAP_Node *>(
      static_cast<char *>(shm_malloc_->memory_pool().base_addr()) + offset);
  // The peer made the node, perhaps where this side freed one: this
  // process's marks of freed memory do not hold for it.
  QEL_UNPOISON_MEMORY(header_of(node), unit + sizeof *node);
  const uint32_t units = read_once(header_of(node)->size_);
  const uint32_t capacity = read_once(node->capacity_);
  const uint32_t size = read_once(node->size_);
  // The block, as its header tells it, must lie in the pool and hold the
  // node with all the data it claims.
  const uint64_t room = units == 0 ? 0 : (uint64_t{units} - 1) * unit;
  if (size > capacity || sizeof *node + uint64_t{capacity} > room ||
      offset + room > extent)
    return false;
  QEL_UNPOISON_MEMORY(node, room);
  arrival_.node = node;
  arrival_.size = size;
  arrival_.units = units;
  return true;
}

int QEL_Reactive_MEM_IO::init(int handle, const char *pool_name,
                              MALLOC_OPTIONS *options, bool pool_owner) {
  handle_ = handle;
  return create_shm_malloc(pool_name, options, pool_owner);
}

ssize_t QEL_Reactive_MEM_IO::send_buf(QEL_MEM_SAP_Node *buf, int flags,
                                      const QEL_Time_Value *timeout) {
  if (shm_malloc_ == nullptr || handle_ == -1)
    return -1;
  const uint32_t offset = static_cast<uint32_t>(
      reinterpret_cast<char *>(buf) -
      static_cast<char *>(shm_malloc_->memory_pool().base_addr()));
  // Once the offset is out the node is the peer's: it may read it, free it
  // and reuse the memory before this call returns.
  const ssize_t sent = size_result(buf->size_);
  if (QEL::send(handle_, &offset, sizeof offset, flags, timeout) !=
      static_cast<ssize_t>(sizeof offset)) {
    release_buffer(buf);
    return -1;
  }
  return sent;
}

ssize_t QEL_Reactive_MEM_IO::recv_buf(QEL_MEM_SAP_Node *&buf, int flags,
                                      const QEL_Time_Value *timeout) {
  buf = nullptr;
  arrival_ = QEL_MEM_SAP_Arrival();
  if (shm_malloc_ == nullptr || handle_ == -1)
    return -1;
  uint32_t offset = 0;
  const ssize_t n = recv_offset(handle_, offset, flags, timeout);
  if (n <= 0)
    return n;
  if (!check_arrival(offset)) {
    errno = EBADMSG;
    return -1;
  }
  buf = arrival_.node;
  return size_result(arrival_.size);
}
