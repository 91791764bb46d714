#ifndef QEL_MESSAGE_BLOCK_H
#define QEL_MESSAGE_BLOCK_H

// The buffer of the whole framework. A data block owns (or borrows) one
// contiguous buffer and carries a reference count; a message block is a
// light handle with read and write positions into one data block, a
// priority, a continuation link (a chain is one logical message) and the
// two links a message queue threads it on. Copying a message is normally a
// reference-count increment, not a byte copy.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qel/Guard_T.h"
#include "qel/Lock.h"
#include "qel/Time_Value.h"

class QEL_Allocator;
class QEL_Data_Block;

constexpr unsigned long QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY = 0;

class QEL_Message_Block {
public:
  typedef int QEL_Message_Type;
  typedef unsigned long Message_Flags;

  // Message types the framework uses; other values are the user's.
  static constexpr QEL_Message_Type MSG_DATA = 0x01;
  static constexpr QEL_Message_Type MSG_CONTROL = 0x07;
  static constexpr QEL_Message_Type MSG_CONTROL_NAK = 0x82;
  static constexpr QEL_Message_Type MSG_FLUSH = 0x86;

  // On a message block: the block does not release its data block. On a
  // data block: the buffer belongs to someone else and is never freed.
  // The other bits are the user's.
  static constexpr Message_Flags DONT_DELETE = 0x01;

  // 1. Wraps the caller's memory (never freed by the block; with null
  // `data` the block allocates a buffer of its own).
  QEL_Message_Block(
      const char *data, size_t size = 0,
      unsigned long priority = QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY);

  // 2. An empty block, itself taken from `message_block_allocator` (null:
  // the heap or the stack).
  explicit QEL_Message_Block(QEL_Allocator *message_block_allocator = nullptr);

  // 3. A block of `size` bytes: the caller's `data` when given (not freed
  // by the block), else a buffer from `allocator_strategy` (null: the
  // process allocator). A `locking_strategy` guards the reference count
  // when the data block is shared between threads. The execution and
  // deadline times are accepted and ignored.
  QEL_Message_Block(
      size_t size, QEL_Message_Type type = MSG_DATA,
      QEL_Message_Block *cont = nullptr, const char *data = nullptr,
      QEL_Allocator *allocator_strategy = nullptr,
      QEL_Lock *locking_strategy = nullptr,
      unsigned long priority = QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY,
      const QEL_Time_Value &execution_time = QEL_Time_Value::zero,
      const QEL_Time_Value &deadline_time = QEL_Time_Value::max_time,
      QEL_Allocator *data_block_allocator = nullptr,
      QEL_Allocator *message_block_allocator = nullptr);

  // 4. As 3 with the data block's flags given; when `db` is given it is
  // adopted (its reference is taken over) and the size, type, data,
  // allocator, lock and flags arguments are ignored.
  QEL_Message_Block(size_t size, QEL_Message_Type type, QEL_Message_Block *cont,
                    const char *data, QEL_Allocator *allocator_strategy,
                    QEL_Lock *locking_strategy, Message_Flags flags,
                    unsigned long priority,
                    const QEL_Time_Value &execution_time,
                    const QEL_Time_Value &deadline_time, QEL_Data_Block *db,
                    QEL_Allocator *data_block_allocator,
                    QEL_Allocator *message_block_allocator);

  // 5. Adopts the reference `db` carries; `flags` are the message block's
  // own.
  QEL_Message_Block(QEL_Data_Block *db, Message_Flags flags = 0,
                    QEL_Allocator *message_block_allocator = nullptr);

  // 6. A block whose positions lie at the first `align`-aligned address of
  // its buffer (`align` a power of two). It shares the source's data block,
  // unless the source is a DONT_DELETE view: then the bytes from the
  // source's aligned start to its write position are copied into a fresh
  // owned buffer (the write position stays at the aligned start).
  QEL_Message_Block(const QEL_Message_Block &mb, size_t align);

  // Releases only this block's data block (unless DONT_DELETE); the
  // continuation chain is the owner's.
  virtual ~QEL_Message_Block();

  QEL_Message_Block(const QEL_Message_Block &) = delete;
  // Assigning one block to another does nothing.
  QEL_Message_Block &operator=(const QEL_Message_Block &) { return *this; }

  // Re-initialise with the rules of constructors 1 and 3: the data block
  // held is released first (unless this block is a DONT_DELETE view) and
  // the block's own flags become 0. The first form keeps the block's
  // message-block allocator (where it came from); the second records the
  // one given. 0, or -1 with errno.
  int init(const char *data, size_t size);
  int init(size_t size, QEL_Message_Type type = MSG_DATA,
           QEL_Message_Block *cont = nullptr, const char *data = nullptr,
           QEL_Allocator *allocator_strategy = nullptr,
           QEL_Lock *locking_strategy = nullptr,
           unsigned long priority = QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY,
           const QEL_Time_Value &execution_time = QEL_Time_Value::zero,
           const QEL_Time_Value &deadline_time = QEL_Time_Value::max_time,
           QEL_Allocator *data_block_allocator = nullptr,
           QEL_Allocator *message_block_allocator = nullptr);

  // A deep copy of the whole chain: every data block is cloned without the
  // bits of `mask` and DONT_DELETE; the copies have the sources' offsets,
  // priorities and message-block allocators and flags 0. Null with ENOMEM
  // when an allocation fails (nothing acquired is kept).
  virtual QEL_Message_Block *clone(Message_Flags mask = 0) const;
  // A shallow copy of the whole chain: each copy shares its source's data
  // block (one more reference) and has its offsets, priority and
  // message-block allocator, flags 0. Null on failure (nothing kept).
  virtual QEL_Message_Block *duplicate() const;
  // Frees this block and its continuation chain, dropping each block's
  // data-block reference (a data block is destroyed at its last one).
  // The head's data-block lock is held across the whole walk. Always 0.
  virtual int release();

  // Null-safe forms.
  static QEL_Message_Block *duplicate(const QEL_Message_Block *mb) {
    return mb == nullptr ? nullptr : mb->duplicate();
  }
  static int release(QEL_Message_Block *mb) {
    return mb == nullptr ? 0 : mb->release();
  }

  // The buffer and its sizes (those of the data block).
  char *base() const;
  size_t size() const;
  // Sets the data block's current size, reallocating only to grow.
  int size(size_t length);
  size_t capacity() const;

  // Read and write positions: read, set from a pointer into the buffer, or
  // advanced by n bytes.
  char *read_ptr() const { return base() + rd_ptr_; }
  void read_ptr(const char *p) { rd_ptr_ = offset_of(p); }
  void read_ptr(size_t n) { rd_ptr_ += static_cast<uint32_t>(n); }
  char *write_ptr() const { return base() + wr_ptr_; }
  void write_ptr(const char *p) { wr_ptr_ = offset_of(p); }
  void write_ptr(size_t n) { wr_ptr_ += static_cast<uint32_t>(n); }
  char *rd_ptr() const { return read_ptr(); }
  void rd_ptr(const char *p) { read_ptr(p); }
  void rd_ptr(size_t n) { read_ptr(n); }
  char *wr_ptr() const { return write_ptr(); }
  void wr_ptr(const char *p) { write_ptr(p); }
  void wr_ptr(size_t n) { write_ptr(n); }
  // Both positions back to the start of the buffer.
  void reset() { rd_ptr_ = wr_ptr_ = 0; }

  // Unread bytes (write - read) and room behind the write position
  // (size - write); 0, not a wrapped-around count, for positions out of
  // order.
  size_t length() const { return wr_ptr_ > rd_ptr_ ? wr_ptr_ - rd_ptr_ : 0; }
  size_t space() const;

  // Appends n bytes at the write position; -1 with ENOSPC (block
  // unchanged) when space() is smaller.
  int copy(const char *buf, size_t n);
  // The same for a string with its terminating zero.
  int copy(const char *string);
  // Moves the unread bytes to the start of the buffer. -1 when the read
  // position lies beyond the write position.
  int crunch();

  // Sums over the continuation chain.
  size_t total_length() const;
  size_t total_size() const;
  size_t total_capacity() const;
  // Adds (does not assign) both sums to the counters.
  void total_size_and_length(size_t &mb_size, size_t &mb_length) const;

  QEL_Message_Block *continuation() const { return cont_; }
  void continuation(QEL_Message_Block *mb) { cont_ = mb; }
  QEL_Message_Block *cont() const { return cont_; }
  void cont(QEL_Message_Block *mb) { cont_ = mb; }
  // Links of the message queue that holds the block.
  QEL_Message_Block *next() const { return next_; }
  void next(QEL_Message_Block *mb) { next_ = mb; }
  QEL_Message_Block *prev() const { return prev_; }
  void prev(QEL_Message_Block *mb) { prev_ = mb; }

  unsigned long priority() const { return priority_; }
  void priority(unsigned long p) { priority_ = p; }
  // The data block's type (MSG_DATA for a block without one).
  QEL_Message_Type type() const;
  // Retypes the data block (nothing for a block without one): how a stream
  // turns a control request into its refusal.
  void type(QEL_Message_Type t);

  // A block keeps no times: it is always pending.
  const QEL_Time_Value &msg_execution_time() const {
    return QEL_Time_Value::zero;
  }
  const QEL_Time_Value &msg_deadline_time() const {
    return QEL_Time_Value::max_time;
  }

  // The message block's own flags.
  Message_Flags flags() const { return flags_; }
  Message_Flags set_flags(Message_Flags more) { return flags_ |= more; }
  Message_Flags clr_flags(Message_Flags less) { return flags_ &= ~less; }

  QEL_Data_Block *data_block() const { return data_block_; }
  // Replaces the data block (the old one is released unless this block is
  // a DONT_DELETE view); both positions become 0.
  void data_block(QEL_Data_Block *db);
  QEL_Lock *locking_strategy() const;
  QEL_Allocator *data_block_allocator() const;
  QEL_Allocator *message_block_allocator() const {
    return message_block_allocator_;
  }
  // The buffer, data-block and message-block allocators in one call.
  void access_allocators(QEL_Allocator *&allocator_strategy,
                         QEL_Allocator *&data_block_allocator,
                         QEL_Allocator *&message_block_allocator) const;

private:
  // The common path of the constructors and init; `db_flags` are the new
  // data block's, `mb_flags` this block's own.
  int init_i(size_t size, QEL_Message_Type type, QEL_Message_Block *cont,
             const char *data, QEL_Allocator *allocator_strategy,
             QEL_Lock *locking_strategy, Message_Flags db_flags,
             Message_Flags mb_flags, unsigned long priority, QEL_Data_Block *db,
             QEL_Allocator *data_block_allocator,
             QEL_Allocator *message_block_allocator);
  int init_aligned(const QEL_Message_Block &mb, size_t align);
  void init_failed();

  // Gives a new reference to (or a copy of) a data block for a copied
  // message block; null on failure.
  typedef QEL_Data_Block *(*Data_Copier)(QEL_Data_Block *db,
                                         Message_Flags mask);
  // duplicate() and clone(): the chain copied block by block, each copy
  // over what `copier` gives for its source's data block.
  QEL_Message_Block *copy_chain(Data_Copier copier, Message_Flags mask) const;

  // A copy of this block alone, over what `copier` gives for its data
  // block, from this block's message-block allocator; null (nothing kept)
  // when that fails.
  QEL_Message_Block *copy_one(Data_Copier copier, Message_Flags mask) const;
  // Unlinks and frees this block's continuations and then this block,
  // with `lock` held by the caller. Returns this block's data block when
  // its last reference went with it (for the caller to destroy after
  // unlocking), else null.
  QEL_Data_Block *release_i(QEL_Lock *lock);
  // Frees this block alone, destroying its data block at once when its
  // last reference goes.
  void release_alone(QEL_Lock *lock);
  // Drops this block's data-block reference (none for a DONT_DELETE view)
  // with `lock` held by the caller; returns the data block when that was
  // its last reference.
  QEL_Data_Block *drop_data_block(QEL_Lock *lock);
  // Runs the destructor and returns the memory where it came from.
  void destroy();

  uint32_t offset_of(const char *p) const {
    return static_cast<uint32_t>(p - base());
  }

  uint32_t rd_ptr_ = 0;
  uint32_t wr_ptr_ = 0;
  unsigned long priority_ = QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY;
  QEL_Message_Block *cont_ = nullptr;
  QEL_Message_Block *next_ = nullptr;
  QEL_Message_Block *prev_ = nullptr;
  Message_Flags flags_ = 0;
  QEL_Data_Block *data_block_ = nullptr;
  // Where this object came from; null: the heap (or the stack).
  QEL_Allocator *message_block_allocator_ = nullptr;
};

// One buffer and its reference count. A data block whose count may drop to
// zero lives in memory from its data-block allocator, to which it returns
// itself.
class QEL_Data_Block {
public:
  typedef QEL_Message_Block::QEL_Message_Type QEL_Message_Type;
  typedef QEL_Message_Block::Message_Flags Message_Flags;

  // An empty block over no buffer (DONT_DELETE), both allocators the
  // process allocator, no lock, one reference.
  QEL_Data_Block();
  // Uses `data` when given, else allocates `size` bytes from
  // `allocator_strategy` (null: the process allocator); a buffer the block
  // allocates is always its own, whatever `flags` say. When that fails the
  // sizes stay 0 (errno ENOMEM).
  QEL_Data_Block(size_t size, QEL_Message_Type type, const char *data,
                 QEL_Allocator *allocator_strategy, QEL_Lock *locking_strategy,
                 Message_Flags flags, QEL_Allocator *data_block_allocator);
  // Frees the buffer unless DONT_DELETE.
  virtual ~QEL_Data_Block();

  QEL_Data_Block(const QEL_Data_Block &) = delete;
  QEL_Data_Block &operator=(const QEL_Data_Block &) = delete;

  // clone_nocopy and a copy of the current bytes; the copy has this
  // block's size.
  virtual QEL_Data_Block *clone(Message_Flags mask = 0) const;
  // A new block of the same kind (type, allocators, lock) with a fresh
  // buffer of `max_size` bytes (0: this block's capacity), whose size is
  // its capacity, and this block's flags without `mask` and DONT_DELETE.
  // Null with ENOMEM when an allocation fails.
  virtual QEL_Data_Block *clone_nocopy(Message_Flags mask = 0,
                                       size_t max_size = 0) const;

  // One more reference, under the lock; null when the lock cannot be
  // taken.
  QEL_Data_Block *duplicate();
  // Drops one reference and destroys the block at the last; null when it
  // was destroyed. A caller that already holds the block's lock passes it.
  QEL_Data_Block *release(QEL_Lock *lock = nullptr);
  // Drops one reference, never destroying; null when none is left. The
  // count is unchanged when the lock cannot be taken.
  QEL_Data_Block *release_no_delete(QEL_Lock *lock = nullptr);
  // The count, read under the lock (0 when it cannot be taken).
  int reference_count() const;

  // A new block (the constructor's arguments) in memory from its data-block
  // allocator (null: the process allocator), with the buffer it asked for;
  // null with EINVAL for more than 4 GiB, with ENOMEM when an allocation
  // fails.
  static QEL_Data_Block *make(size_t size, QEL_Message_Type type,
                              const char *data,
                              QEL_Allocator *allocator_strategy,
                              QEL_Lock *locking_strategy, Message_Flags flags,
                              QEL_Allocator *data_block_allocator);
  // Destroys a block whose count reached zero and returns its memory to
  // its data-block allocator.
  static void destroy(QEL_Data_Block *db);

  QEL_Message_Type type() const { return type_; }
  void type(QEL_Message_Type t) { type_ = t; }
  char *base() const { return base_; }
  // Replaces the buffer (the old one is freed unless DONT_DELETE); both
  // sizes become `size` and the flags `flags`.
  void base(char *buffer, size_t size,
            Message_Flags flags = QEL_Message_Block::DONT_DELETE);
  size_t size() const { return cur_size_; }
  // Up to the capacity only the size changes; beyond it the buffer grows
  // (the current bytes are kept). 0, or -1 with ENOMEM (block unchanged).
  int size(size_t length);
  size_t capacity() const { return max_size_; }

  Message_Flags flags() const { return flags_; }
  Message_Flags set_flags(Message_Flags more) { return flags_ |= more; }
  Message_Flags clr_flags(Message_Flags less) { return flags_ &= ~less; }

  QEL_Allocator *allocator_strategy() const { return allocator_strategy_; }
  QEL_Lock *locking_strategy() const { return locking_strategy_; }
  QEL_Allocator *data_block_allocator() const { return data_block_allocator_; }

protected:
  // The unlocked decrement: null when no reference is left.
  virtual QEL_Data_Block *release_i();

private:
  QEL_Message_Type type_ = QEL_Message_Block::MSG_DATA;
  uint32_t cur_size_ = 0;
  uint32_t max_size_ = 0;
  Message_Flags flags_ = QEL_Message_Block::DONT_DELETE;
  char *base_ = nullptr;
  QEL_Allocator *allocator_strategy_ = nullptr;
  QEL_Lock *locking_strategy_ = nullptr;
  int reference_count_ = 1;
  QEL_Allocator *data_block_allocator_ = nullptr;
};

// The hot paths, inline.

inline QEL_Data_Block *QEL_Data_Block::duplicate() {
  if (locking_strategy_ == nullptr) {
    ++reference_count_;
    return this;
  }
  QEL_Guard<QEL_Lock> guard(*locking_strategy_);
  if (!guard.locked())
    return nullptr;
  ++reference_count_;
  return this;
}

inline QEL_Data_Block *QEL_Data_Block::release_no_delete(QEL_Lock *lock) {
  if (locking_strategy_ == nullptr || locking_strategy_ == lock)
    return release_i();
  QEL_Guard<QEL_Lock> guard(*locking_strategy_);
  if (!guard.locked())
    return this;
  return release_i();
}

inline char *QEL_Message_Block::base() const {
  return data_block_ == nullptr ? nullptr : data_block_->base();
}

inline size_t QEL_Message_Block::size() const {
  return data_block_ == nullptr ? 0 : data_block_->size();
}

inline size_t QEL_Message_Block::capacity() const {
  return data_block_ == nullptr ? 0 : data_block_->capacity();
}

inline size_t QEL_Message_Block::space() const {
  const size_t cur = size();
  return cur > wr_ptr_ ? cur - wr_ptr_ : 0;
}

inline int QEL_Message_Block::copy(const char *buf, size_t n) {
  if (space() < n) {
    errno = ENOSPC;
    return -1;
  }
  if (n != 0) {
    std::memcpy(write_ptr(), buf, n);
    wr_ptr_ += static_cast<uint32_t>(n);
  }
  return 0;
}

#endif
