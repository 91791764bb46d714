#ifndef QEL_CACHED_ALLOCATOR_T_H
#define QEL_CACHED_ALLOCATOR_T_H

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Allocator.h"
#include "qel/Free_List.h"

// One chunk of a cached allocator: room for one T. While the chunk is free
// its first word links it to the next free chunk; once handed out all of it
// belongs to the caller. Chunks are a multiple of 8 bytes (and never smaller
// than the link), so consecutive chunks stay aligned.
template <class T> class QEL_Cached_Mem_Pool_Node {
public:
  static constexpr size_t chunk_size =
      ((sizeof(T) > sizeof(void *) ? sizeof(T) : sizeof(void *)) + 7) &
      ~static_cast<size_t>(7);

  QEL_Cached_Mem_Pool_Node *get_next() const { return next_; }
  void set_next(QEL_Cached_Mem_Pool_Node *next) { next_ = next; }

private:
  union {
    QEL_Cached_Mem_Pool_Node *next_;
    alignas(T) unsigned char storage_[chunk_size];
  };
};

// A fixed number of chunks, each big enough for one T, made in one array
// and recycled through a free list guarded by LOCK. Requests larger than a
// T are refused.
template <class T, class LOCK>
class QEL_Cached_Allocator : public QEL_New_Allocator {
public:
  typedef QEL_Cached_Mem_Pool_Node<T> Chunk;

  // When the chunks cannot be allocated errno is ENOMEM and every malloc
  // yields null.
  explicit QEL_Cached_Allocator(size_t n_chunks)
      : free_list_(QEL_PURE_FREE_LIST, 0, 0, QEL_DEFAULT_FREE_LIST_HWM,
                   QEL_DEFAULT_FREE_LIST_INC) {
    static_assert(sizeof(Chunk) == Chunk::chunk_size, "chunks are packed");
    static_assert(alignof(Chunk) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "the heap aligns every chunk");
    if (n_chunks > static_cast<size_t>(-1) / sizeof(Chunk)) {
      errno = ENOMEM;
      return;
    }
    // Raw storage: the chunks are made in it one by one below.
    pool_ = static_cast<char *>(
        ::operator new(n_chunks * sizeof(Chunk), std::nothrow));
    if (pool_ == nullptr) {
      errno = ENOMEM;
      return;
    }
    // In address order: the list is a stack, so the highest chunk goes first.
    for (size_t i = 0; i < n_chunks; ++i)
      free_list_.add(new (pool_ + i * sizeof(Chunk)) Chunk);
  }

  ~QEL_Cached_Allocator() override { ::operator delete(pool_); }

  QEL_Cached_Allocator(const QEL_Cached_Allocator &) = delete;
  QEL_Cached_Allocator &operator=(const QEL_Cached_Allocator &) = delete;

  // Null, errno untouched, when nbytes exceeds sizeof(T) or every chunk is
  // in use.
  void *malloc(size_t nbytes) override {
    if (nbytes > sizeof(T))
      return nullptr;
    return free_list_.remove();
  }

  // As malloc, with the T's bytes set to initial_value.
  void *calloc(size_t nbytes, char initial_value = '\0') override {
    void *p = malloc(nbytes);
    if (p != nullptr)
      std::memset(p, initial_value, sizeof(T));
    return p;
  }

  // Arrays are not served: null with EOPNOTSUPP.
  void *calloc(size_t, size_t, char = '\0') override {
    errno = EOPNOTSUPP;
    return nullptr;
  }

  // The chunk becomes the next one handed out.
  void free(void *ptr) override {
    if (ptr != nullptr)
      free_list_.add(new (ptr) Chunk);
  }

private:
  char *pool_ = nullptr;
  QEL_Locked_Free_List<Chunk, LOCK> free_list_;
};

#endif
