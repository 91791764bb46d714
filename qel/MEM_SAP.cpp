#include "qel/MEM_SAP.h"

#include <cerrno>
#include <climits>
#include <new>
#include <sys/stat.h>

#include "qel/OS_ASan.h"
#include "qel/QEL.h"

namespace {
ssize_t size_result(const QEL_MEM_SAP_Node *node) {
  return node->size_ > INT32_MAX ? INT32_MAX
                                 : static_cast<ssize_t>(node->size_);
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

QEL_MEM_SAP_Node *QEL_MEM_SAP::node_at(uint32_t offset) const {
  // The pool's file size is its extent for both sides: the peer may have
  // grown it, and the fault handler maps what this side has not seen yet.
  struct stat st;
  const QEL_MMAP_Memory_Pool &pool = shm_malloc_->memory_pool();
  if (::fstat(pool.mmap().handle(), &st) == -1)
    return nullptr;
  const uint64_t extent = static_cast<uint64_t>(st.st_size);
  const uint64_t header = uint64_t(offset) + sizeof(QEL_MEM_SAP_Node);
  if (offset < sizeof(QEL_PI_Control_Block) || header > extent)
    return nullptr;
  QEL_MEM_SAP_Node *node = reinterpret_cast<QEL_MEM_SAP_Node *>(
      static_cast<char *>(pool.base_addr()) + offset);
  // The peer made the node, perhaps where this side freed one: this
  // process's marks of freed memory do not hold for it.
  QEL_UNPOISON_MEMORY(node, sizeof *node);
  if (node->size_ > node->capacity_ || header + node->capacity_ > extent)
    return nullptr;
  QEL_UNPOISON_MEMORY(node->data(), node->capacity_);
  return node;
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
  const ssize_t sent = size_result(buf);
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
  if (shm_malloc_ == nullptr || handle_ == -1)
    return -1;
  uint32_t offset = 0;
  const ssize_t n = QEL::recv(handle_, &offset, sizeof offset, flags, timeout);
  if (n == 0)
    return 0;
  if (n != static_cast<ssize_t>(sizeof offset))
    return -1;
  buf = node_at(offset);
  if (buf == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return size_result(buf);
}
