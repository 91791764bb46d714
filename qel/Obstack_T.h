#ifndef QEL_OBSTACK_T_H
#define QEL_OBSTACK_T_H

// A stack of growing character objects kept in large chunks. A caller
// appends characters to the object under construction, freezes it into a
// NUL-terminated string whose address stays valid, and later releases
// everything at once or unwinds back to an earlier object. Chunks are only
// freed by the destructor; released chunks are reused. In sanitized builds
// the room of released objects is unaddressable until it is requested
// again.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "qel/Allocator.h"
#include "qel/Log_Macros.h"
#include "qel/OS_ASan.h"

// One chunk: a header followed by the characters. `end` lies `size`
// characters after the start of the contents.
template <class CHAR> struct QEL_Obchunk_T {
  CHAR *end;
  CHAR *block; // start of the object under construction
  CHAR *cur;   // next character to write
  QEL_Obchunk_T *next;

  CHAR *contents() { return reinterpret_cast<CHAR *>(this + 1); }
  void reset() { block = cur = contents(); }
  // Marks the room from `from` to the end (the spare place for the
  // terminator included) as released.
  void poison_from(CHAR *from) {
    QEL_POISON_MEMORY(from, static_cast<size_t>(end + 1 - from) * sizeof(CHAR));
  }
};

template <class CHAR> class QEL_Obstack_T {
public:
  typedef QEL_Obchunk_T<CHAR> Chunk;

  // `size` is the chunk size in characters; a null allocator means the
  // process allocator. Without a first chunk every request fails (ENOMEM).
  explicit QEL_Obstack_T(size_t size = 4096 - sizeof(Chunk),
                         QEL_Allocator *allocator = nullptr)
      : allocator_(allocator != nullptr ? allocator
                                        : QEL_Allocator::instance()),
        size_(size == 0 ? 1 : size) {
    if (allocator_ == nullptr) {
      errno = ENOMEM;
      return;
    }
    head_ = curr_ = new_chunk(size_);
  }

  ~QEL_Obstack_T() {
    for (Chunk *c = head_; c != nullptr;) {
      Chunk *next = c->next;
      // The allocator may write into what it takes back.
      QEL_UNPOISON_MEMORY(c->contents(),
                          static_cast<size_t>(c->end + 1 - c->contents()) *
                              sizeof(CHAR));
      allocator_->free(c);
      c = next;
    }
  }

  QEL_Obstack_T(const QEL_Obstack_T &) = delete;
  QEL_Obstack_T &operator=(const QEL_Obstack_T &) = delete;

  // Room for `len` more characters (and the terminator) in the current
  // object: 0, or -1 with ENOMEM.
  int request(size_t len) {
    if (curr_ == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    const size_t object = static_cast<size_t>(curr_->cur - curr_->block);
    if (len > static_cast<size_t>(-1) - 2 - object) {
      errno = ENOMEM;
      return -1;
    }
    if (object + len > size_)
      grow_size(object + len);
    if (len < static_cast<size_t>(curr_->end - curr_->cur)) {
      QEL_UNPOISON_MEMORY(curr_->cur, (len + 1) * sizeof(CHAR));
      return 0;
    }
    return move_to_next_chunk(object, len);
  }

  CHAR *grow(CHAR c) {
    if (request(1) == -1)
      return nullptr;
    CHAR *at = curr_->cur;
    grow_fast(c);
    return at;
  }
  void grow_fast(CHAR c) { *curr_->cur++ = c; }

  // Terminates the current object and starts the next one after it.
  CHAR *freeze() {
    CHAR *object = curr_->block;
    // The spare place after the contents is there even without a request.
    QEL_UNPOISON_MEMORY(curr_->cur, sizeof(CHAR));
    *curr_->cur++ = CHAR();
    curr_->block = curr_->cur;
    return object;
  }

  CHAR *copy(const CHAR *s, size_t len) {
    if (request(len) == -1)
      return nullptr;
    std::memcpy(curr_->cur, s, len * sizeof(CHAR));
    curr_->cur += len;
    return freeze();
  }

  // Drops `obj` and everything made after it; the next object starts there.
  void unwind(void *obj) {
    CHAR *at = static_cast<CHAR *>(obj);
    if (curr_ != nullptr && at >= curr_->contents() && at < curr_->end) {
      curr_->block = curr_->cur = at;
      poison_after(curr_, at);
      return;
    }
    for (Chunk *c = head_; c != nullptr; c = c->next)
      if (at >= c->contents() && at <= c->end) {
        curr_ = c;
        c->block = c->cur = at;
        poison_after(c, at);
        return;
      }
    if (obj != nullptr)
      QELIB_LOG(LM_ERROR, "Deletion of non-existent object.\n%a", 1);
  }

  // Everything is dropped; the first chunk is used again from its start.
  void release() {
    curr_ = head_;
    if (curr_ != nullptr) {
      curr_->reset();
      poison_after(curr_, curr_->contents());
    }
  }

  size_t size() const { return size_; }

private:
  Chunk *new_chunk(size_t size) {
    // The header, the contents and the spare room for the terminator.
    if (size > (static_cast<size_t>(-1) - sizeof(Chunk)) / sizeof(CHAR) - 1) {
      errno = ENOMEM;
      return nullptr;
    }
    void *memory =
        allocator_->malloc(sizeof(Chunk) + (size + 1) * sizeof(CHAR));
    if (memory == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    Chunk *c = new (memory) Chunk;
    c->end = c->contents() + size;
    c->next = nullptr;
    c->reset();
    return c;
  }

  // Everything from `at` in chunk `c` and in the chunks after it is
  // released.
  static void poison_after(Chunk *c, CHAR *at) {
    c->poison_from(at);
    for (Chunk *later = c->next; later != nullptr; later = later->next)
      later->poison_from(later->contents());
  }

  static size_t capacity(const Chunk *c) {
    return static_cast<size_t>(c->end - const_cast<Chunk *>(c)->contents());
  }

  // Chunks made from now on are at least twice as large and large enough
  // for an object of `needed` characters plus its terminator.
  void grow_size(size_t needed) {
    const size_t doubled =
        size_ > static_cast<size_t>(-1) / 2 ? size_ : size_ * 2;
    size_ = doubled > needed ? doubled : needed + 1;
  }

  // The current object moves to the chunk after `curr_` (reused when it is
  // large enough, else a new one is put in its place).
  int move_to_next_chunk(size_t object, size_t len) {
    Chunk *target = curr_->next;
    if (target == nullptr || capacity(target) <= object + len) {
      Chunk *fresh = new_chunk(size_ > object + len ? size_ : object + len + 1);
      if (fresh == nullptr)
        return -1;
      // A too small chunk stays in the list behind the new one.
      fresh->next = target;
      curr_->next = fresh;
      target = fresh;
    }
    target->reset();
    QEL_UNPOISON_MEMORY(target->cur, (object + len + 1) * sizeof(CHAR));
    std::memcpy(target->cur, curr_->block, object * sizeof(CHAR));
    target->cur += object;
    curr_->cur = curr_->block;
    curr_ = target;
    return 0;
  }

  QEL_Allocator *allocator_;
  size_t size_;
  Chunk *head_ = nullptr;
  Chunk *curr_ = nullptr;
};

typedef QEL_Obstack_T<char> QEL_Obstack;

#endif
