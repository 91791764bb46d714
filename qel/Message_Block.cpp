/*
 * Implements messages as chains of small blocks, each holding read and write offsets into a
 * reference-counted data block that owns or borrows a buffer. Because positions are offsets and
 * not pointers, several messages can share one data block and survive its buffer being
 * reallocated. Constructors and init() go through init_i(), which makes or adopts a data block;
 * duplicate() and clone() walk the chain with a different data copier. On release, the reference
 * is dropped first, then the message block is destroyed, and the data block goes last if that was
 * its final reference. DONT_DELETE on a data block marks a borrowed buffer, and on a message block
 * a borrowed data block.
 */
#include "qel/Message_Block.h"

#include <new>

#include "qel/Allocator.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"

namespace {

// Sizes and offsets are 32-bit fields.
const size_t max_block_size = UINT32_MAX;

// The first address at or after p that is a multiple of align (a power of
// two).
char *align_up(char *p, size_t align) {
  // The mask yields the remainder only for a power of two. For p = 0x1003 and align 8 it is 3, so
  // the result is p + 5 = 0x1008.
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(p) & (align - 1);
  return misalignment == 0 ? p : p + (align - misalignment);
}

// Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, but 12 & 11 is 8. Zero
// would pass that test and is excluded separately.
bool power_of_two(size_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

// Ignores the mask; the parameter is there so that share and deep_copy both fit Data_Copier.
QEL_Data_Block *share(QEL_Data_Block *db, unsigned long) {
  return db->duplicate();
}

QEL_Data_Block *deep_copy(QEL_Data_Block *db, unsigned long mask) {
  return db->clone(mask);
}

} // namespace

// ---------------------------------------------------------------------------
// QEL_Data_Block

QEL_Data_Block::QEL_Data_Block()
    : allocator_strategy_(QEL_Allocator::instance()),
      data_block_allocator_(allocator_strategy_) {}

// Failure shows only in errno and in the size, which is why make() compares size() with the
// request afterwards. An object built directly must still lie in memory from data_block_allocator_
// if its last reference is to be dropped through release(), since destroy() gives the memory back
// there.
QEL_Data_Block::QEL_Data_Block(size_t size, QEL_Message_Type type,
                               const char *data,
                               QEL_Allocator *allocator_strategy,
                               QEL_Lock *locking_strategy, Message_Flags flags,
                               QEL_Allocator *data_block_allocator)
    : type_(type), flags_(flags), base_(const_cast<char *>(data)),
      allocator_strategy_(allocator_strategy != nullptr
                              ? allocator_strategy
                              : QEL_Allocator::instance()),
      locking_strategy_(locking_strategy),
      data_block_allocator_(data_block_allocator != nullptr
                                ? data_block_allocator
                                : QEL_Allocator::instance()) {
  if (size > max_block_size) {
    errno = EINVAL;
    return;
  }
  // With size 0 and no data there is nothing to allocate, and base_ stays null.
  if (data == nullptr && size != 0) {
    if (allocator_strategy_ != nullptr)
      base_ = static_cast<char *>(allocator_strategy_->malloc(size));
    if (base_ == nullptr) {
      errno = ENOMEM;
      return;
    }
    // Nobody else knows of this buffer: a DONT_DELETE here would leak it.
    flags_ &= ~QEL_Message_Block::DONT_DELETE;
  }
  cur_size_ = max_size_ = static_cast<uint32_t>(size);
}

// Frees only the buffer; the memory of the object itself is returned by destroy().
QEL_Data_Block::~QEL_Data_Block() {
  if ((flags_ & QEL_Message_Block::DONT_DELETE) == 0 &&
      allocator_strategy_ != nullptr)
    allocator_strategy_->free(base_);
  base_ = nullptr;
}

// Returns nullptr when the count reaches zero: from 2 it goes to 1 and yields this, from 1 to 0
// and yields nullptr. The caller then has to destroy the block.
QEL_Data_Block *QEL_Data_Block::release_i() {
  return --reference_count_ > 0 ? this : nullptr;
}

QEL_Data_Block *QEL_Data_Block::release(QEL_Lock *lock) {
  if (release_no_delete(lock) != nullptr)
    return this;
  destroy(this);
  return nullptr;
}

QEL_Data_Block *QEL_Data_Block::make(size_t size, QEL_Message_Type type,
                                     const char *data,
                                     QEL_Allocator *allocator_strategy,
                                     QEL_Lock *locking_strategy,
                                     Message_Flags flags,
                                     QEL_Allocator *data_block_allocator) {
  if (size > max_block_size) {
    errno = EINVAL;
    return nullptr;
  }
  if (data_block_allocator == nullptr)
    data_block_allocator = QEL_Allocator::instance();
  void *memory = data_block_allocator == nullptr
                     ? nullptr
                     : data_block_allocator->malloc(sizeof(QEL_Data_Block));
  if (memory == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  QEL_Data_Block *db = new (memory)
      QEL_Data_Block(size, type, data, allocator_strategy, locking_strategy,
                     flags, data_block_allocator);
  // The constructor cannot return an error, so a size below the request means that the buffer
  // allocation failed. A request of 0 passes. errno is set after destroy(), whose calls to free
  // could otherwise change it.
  if (db->size() < size) {
    destroy(db);
    errno = ENOMEM;
    return nullptr;
  }
  return db;
}

void QEL_Data_Block::destroy(QEL_Data_Block *db) {
  if (db == nullptr)
    return;
  // Read before the destructor runs, because the member is gone afterwards.
  QEL_Allocator *const allocator = db->data_block_allocator_;
  db->~QEL_Data_Block();
  if (allocator != nullptr)
    allocator->free(db);
}

int QEL_Data_Block::reference_count() const {
  if (locking_strategy_ == nullptr)
    return reference_count_;
  QEL_Guard<QEL_Lock> guard(*locking_strategy_);
  // A 0 here means that the lock could not be taken, not that the block is dead.
  return guard.locked() ? reference_count_ : 0;
}

QEL_Data_Block *QEL_Data_Block::clone(Message_Flags mask) const {
  QEL_Data_Block *db = clone_nocopy(mask, 0);
  if (db == nullptr)
    return nullptr;
  // Copies everything up to cur_size_, since a data block knows nothing of the offsets that
  // messages keep into it. The test also keeps a null base_ away from memcpy.
  if (cur_size_ != 0)
    std::memcpy(db->base_, base_, cur_size_);
  // make() set the size to the full capacity. For a source with capacity 1024 and size 100, the
  // clone starts at 1024 and is brought back to 100 here.
  db->cur_size_ = cur_size_;
  return db;
}

QEL_Data_Block *QEL_Data_Block::clone_nocopy(Message_Flags mask,
                                             size_t max_size) const {
  const size_t capacity = max_size == 0 ? max_size_ : max_size;
  // The clone gets a buffer of its own, so DONT_DELETE is cleared whatever the mask says.
  const Message_Flags flags = flags_ & ~(mask | QEL_Message_Block::DONT_DELETE);
  return make(capacity, type_, nullptr, allocator_strategy_, locking_strategy_,
              flags, data_block_allocator_);
}

// The old buffer is freed according to the old flags, so flags_ may change only after that.
// Without DONT_DELETE in the new flags, the buffer will later be freed through allocator_strategy_
// and must come from it.
void QEL_Data_Block::base(char *buffer, size_t size, Message_Flags flags) {
  if ((flags_ & QEL_Message_Block::DONT_DELETE) == 0 &&
      allocator_strategy_ != nullptr)
    allocator_strategy_->free(base_);
  base_ = buffer;
  // A larger buffer is only described by its first 4 GiB.
  cur_size_ = max_size_ =
      static_cast<uint32_t>(size > max_block_size ? max_block_size : size);
  flags_ = flags;
}

// Within the capacity only cur_size_ changes and the buffer stays put; shrinking gives no memory
// back. With capacity 256, size(200) just records 200, while size(300) allocates exactly 300 bytes
// and moves the contents. A move makes earlier pointers into the buffer stale. If the allocation
// fails, the old buffer and both sizes are unchanged.
int QEL_Data_Block::size(size_t length) {
  if (length <= max_size_) {
    cur_size_ = static_cast<uint32_t>(length);
    return 0;
  }
  if (length > max_block_size) {
    errno = EINVAL;
    return -1;
  }
  char *buffer = allocator_strategy_ == nullptr
                     ? nullptr
                     : static_cast<char *>(allocator_strategy_->malloc(length));
  if (buffer == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // Only the first cur_size_ bytes move; whatever lay between there and the old capacity is not
  // carried over.
  if (cur_size_ != 0)
    std::memcpy(buffer, base_, cur_size_);
  if ((flags_ & QEL_Message_Block::DONT_DELETE) != 0)
    flags_ &= ~QEL_Message_Block::DONT_DELETE; // the new buffer is ours
  else
    allocator_strategy_->free(base_);
  base_ = buffer;
  cur_size_ = max_size_ = static_cast<uint32_t>(length);
  return 0;
}

// ---------------------------------------------------------------------------
// QEL_Message_Block: construction

QEL_Message_Block::QEL_Message_Block(const char *data, size_t size,
                                     unsigned long priority) {
  // Both offsets start at 0, so bytes already in data do not count as written until the caller
  // advances the write offset.
  if (init_i(size, MSG_DATA, nullptr, data, nullptr, nullptr, DONT_DELETE, 0,
             priority, nullptr, nullptr, nullptr) == -1)
    init_failed();
}

QEL_Message_Block::QEL_Message_Block(QEL_Allocator *message_block_allocator) {
  if (init_i(0, MSG_DATA, nullptr, nullptr, nullptr, nullptr, DONT_DELETE, 0,
             QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY, nullptr, nullptr,
             message_block_allocator) == -1)
    init_failed();
}

QEL_Message_Block::QEL_Message_Block(
    size_t size, QEL_Message_Type type, QEL_Message_Block *cont,
    const char *data, QEL_Allocator *allocator_strategy,
    QEL_Lock *locking_strategy, unsigned long priority,
    const QEL_Time_Value & /* execution_time */,
    const QEL_Time_Value & /* deadline_time */,
    QEL_Allocator *data_block_allocator,
    QEL_Allocator *message_block_allocator) {
  // A buffer passed in belongs to the caller and is marked DONT_DELETE; without one, the data
  // block allocates its own.
  if (init_i(size, type, cont, data, allocator_strategy, locking_strategy,
             data != nullptr ? DONT_DELETE : 0, 0, priority, nullptr,
             data_block_allocator, message_block_allocator) == -1)
    init_failed();
}

QEL_Message_Block::QEL_Message_Block(
    size_t size, QEL_Message_Type type, QEL_Message_Block *cont,
    const char *data, QEL_Allocator *allocator_strategy,
    QEL_Lock *locking_strategy, Message_Flags flags, unsigned long priority,
    const QEL_Time_Value & /* execution_time */,
    const QEL_Time_Value & /* deadline_time */, QEL_Data_Block *db,
    QEL_Allocator *data_block_allocator,
    QEL_Allocator *message_block_allocator) {
  // A non-null db is adopted together with the caller's reference, and size, type, data and flags
  // then go unused.
  if (init_i(size, type, cont, data, allocator_strategy, locking_strategy,
             flags, 0, priority, db, data_block_allocator,
             message_block_allocator) == -1)
    init_failed();
}

// Stores db without raising its count. With flags 0 the message takes over the caller's reference;
// with DONT_DELETE it is a view that leaves the count alone.
QEL_Message_Block::QEL_Message_Block(QEL_Data_Block *db, Message_Flags flags,
                                     QEL_Allocator *message_block_allocator)
    : flags_(flags), data_block_(db),
      message_block_allocator_(message_block_allocator) {}

QEL_Message_Block::QEL_Message_Block(const QEL_Message_Block &mb,
                                     size_t align) {
  if (init_aligned(mb, align) == -1)
    init_failed();
}

// Continuation blocks are only unlinked here, not released. A chain is given back through
// release(), which cuts the links itself.
QEL_Message_Block::~QEL_Message_Block() {
  if (data_block_ != nullptr && (flags_ & DONT_DELETE) == 0)
    data_block_->release();
  data_block_ = nullptr;
  cont_ = next_ = prev_ = nullptr;
}

int QEL_Message_Block::init(const char *data, size_t size) {
  // The block stays where it came from: its allocator is kept.
  return init_i(size, MSG_DATA, nullptr, data, nullptr, nullptr, DONT_DELETE, 0,
                QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY, nullptr, nullptr,
                message_block_allocator_);
}

int QEL_Message_Block::init(size_t size, QEL_Message_Type type,
                            QEL_Message_Block *cont, const char *data,
                            QEL_Allocator *allocator_strategy,
                            QEL_Lock *locking_strategy, unsigned long priority,
                            const QEL_Time_Value & /* execution_time */,
                            const QEL_Time_Value & /* deadline_time */,
                            QEL_Allocator *data_block_allocator,
                            QEL_Allocator *message_block_allocator) {
  // The message_block_allocator argument replaces the stored one, and destroy() will hand this
  // object to it. It must therefore be the allocator the object came from, or nullptr for one made
  // with new.
  return init_i(size, type, cont, data, allocator_strategy, locking_strategy,
                data != nullptr ? DONT_DELETE : 0, 0, priority, nullptr,
                data_block_allocator, message_block_allocator);
}

int QEL_Message_Block::init_i(size_t size, QEL_Message_Type type,
                              QEL_Message_Block *cont, const char *data,
                              QEL_Allocator *allocator_strategy,
                              QEL_Lock *locking_strategy,
                              Message_Flags db_flags, Message_Flags mb_flags,
                              unsigned long priority, QEL_Data_Block *db,
                              QEL_Allocator *data_block_allocator,
                              QEL_Allocator *message_block_allocator) {
  rd_ptr_ = wr_ptr_ = 0;
  priority_ = priority;
  cont_ = cont;
  next_ = prev_ = nullptr;
  message_block_allocator_ = message_block_allocator;

  // A view's data block is someone else's reference: not ours to drop.
  if (data_block_ != nullptr && (flags_ & DONT_DELETE) == 0)
    data_block_->release();
  data_block_ = nullptr;
  // The new flags may be stored only now, as the old ones decided whether the previous data block
  // was ours to release.
  flags_ = mb_flags;

  if (db == nullptr) {
    db = QEL_Data_Block::make(size, type, data, allocator_strategy,
                              locking_strategy, db_flags, data_block_allocator);
    // On failure the message is left with no data block, a state that the accessors below test
    // for.
    if (db == nullptr)
      return -1;
  }
  data_block(db);
  return 0;
}

int QEL_Message_Block::init_aligned(const QEL_Message_Block &mb, size_t align) {
  QEL_Data_Block *const source = mb.data_block_;
  if (source == nullptr || !power_of_two(align) ||
      source->capacity() > max_block_size - (align - 1)) {
    errno = EINVAL;
    return -1;
  }
  // A buffer that is not owned (a view of another block's data block, or a
  // data block over caller memory) may go away before the copy does: the
  // copy gets its own, large enough for the source's capacity from its own
  // aligned start.
  const bool view =
      (mb.flags_ & DONT_DELETE) != 0 || (source->flags() & DONT_DELETE) != 0;
  // The extra align - 1 bytes cover the worst shift of the start: for capacity 100 and align 16
  // the copy gets 115 bytes, so 100 remain even after skipping 15. An owned buffer is merely
  // shared, and no bytes move.
  QEL_Data_Block *db =
      view ? source->clone_nocopy(0, source->capacity() + (align - 1))
           : source->duplicate();
  if (db == nullptr)
    return -1;
  init_i(0, MSG_DATA, nullptr, nullptr, nullptr, nullptr, 0, 0,
         QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY, db, nullptr, nullptr);
  char *const start = align_up(base(), align);
  // Both offsets sit at the aligned start, so the copy counts as empty until the caller moves
  // them, even though the bytes are in place.
  rd_ptr_ = wr_ptr_ = offset_of(start);
  if (view) {
    // The two buffers may be misaligned by different amounts, so bytes are matched from aligned
    // start to aligned start. With the source at 0x1003, align 8 and wr_ptr_ 20, the range runs
    // from 0x1008 to 0x1017, 15 bytes.
    const char *const from = align_up(source->base(), align);
    const char *const to = source->base() + mb.wr_ptr_;
    // If the written part ends before the aligned start, the difference would be negative and turn
    // into a huge size_t.
    if (to > from)
      std::memcpy(start, from, static_cast<size_t>(to - from));
  }
  return 0;
}

// A constructor cannot return -1, so its failure is reported only in the log.
void QEL_Message_Block::init_failed() {
  QELIB_LOG(LM_ERROR, "%p\n", "QEL_Message_Block");
}

// ---------------------------------------------------------------------------
// QEL_Message_Block: copies and release

QEL_Message_Block *QEL_Message_Block::duplicate() const {
  return copy_chain(share, 0);
}

QEL_Message_Block *QEL_Message_Block::clone(Message_Flags mask) const {
  return copy_chain(deep_copy, mask);
}

QEL_Message_Block *QEL_Message_Block::copy_chain(Data_Copier copier,
                                                 Message_Flags mask) const {
  QEL_Message_Block *head = nullptr;
  // Points at the link that the next copy goes into: first head, then the cont_ of the latest
  // copy. This keeps the order without a special case for the first block.
  QEL_Message_Block **tail = &head;
  for (const QEL_Message_Block *mb = this; mb != nullptr; mb = mb->cont_) {
    *tail = mb->copy_one(copier, mask);
    if (*tail == nullptr) {
      // Give back what was copied so far.
      QEL_Errno_Guard keep_error;
      release(head);
      return nullptr;
    }
    tail = &(*tail)->cont_;
  }
  return head;
}

QEL_Message_Block *QEL_Message_Block::copy_one(Data_Copier copier,
                                               Message_Flags mask) const {
  QEL_Data_Block *db = nullptr;
  if (data_block_ != nullptr) {
    db = copier(data_block_, mask);
    if (db == nullptr)
      return nullptr;
  }
  QEL_Allocator *const allocator = message_block_allocator_;
  QEL_Message_Block *mb;
  if (allocator == nullptr) {
    // Flags 0 make the copy own the reference just obtained, even when this block is only a view.
    mb = new (std::nothrow) QEL_Message_Block(db, 0, nullptr);
  } else {
    void *memory = allocator->malloc(sizeof(QEL_Message_Block));
    mb = memory == nullptr ? nullptr
                           : new (memory) QEL_Message_Block(db, 0, allocator);
  }
  if (mb == nullptr) {
    // The reference taken above has no owner yet and would leak.
    if (db != nullptr)
      db->release();
    errno = ENOMEM;
    return nullptr;
  }
  // next_ and prev_ are not carried over, so the copy is not linked where the original is;
  // copy_chain() sets cont_.
  mb->priority_ = priority_;
  mb->rd_ptr_ = rd_ptr_;
  mb->wr_ptr_ = wr_ptr_;
  return mb;
}

int QEL_Message_Block::release() {
  // The first block's lock serves for the whole chain. It is fetched up front because release_i()
  // destroys this message, after which only locals may be used.
  QEL_Lock *const lock =
      data_block_ == nullptr ? nullptr : data_block_->locking_strategy();
  QEL_Data_Block *dead;
  if (lock == nullptr) {
    dead = release_i(nullptr);
  } else {
    QEL_Guard<QEL_Lock> guard(*lock);
    if (!guard.locked())
      return 0;
    dead = release_i(lock);
  }
  // Destroyed only now, with the lock given back.
  QEL_Data_Block::destroy(dead);
  return 0;
}

// Releases the continuation blocks one by one, in a loop so that a long chain needs no deep
// recursion, and this block last. Its data block is returned rather than destroyed if the last
// reference went, because the caller may still hold a lock. The object no longer exists on return.
QEL_Data_Block *QEL_Message_Block::release_i(QEL_Lock *lock) {
  QEL_Message_Block *mb = cont_;
  cont_ = nullptr;
  while (mb != nullptr) {
    // Fetched first, since release_alone() destroys mb.
    QEL_Message_Block *const next = mb->cont_;
    mb->cont_ = nullptr;
    mb->release_alone(lock);
    mb = next;
  }
  QEL_Data_Block *const dead = drop_data_block(lock);
  destroy();
  return dead;
}

void QEL_Message_Block::release_alone(QEL_Lock *lock) {
  QEL_Data_Block *const dead = drop_data_block(lock);
  destroy();
  QEL_Data_Block::destroy(dead);
}

QEL_Data_Block *QEL_Message_Block::drop_data_block(QEL_Lock *lock) {
  if (data_block_ == nullptr || (flags_ & DONT_DELETE) != 0)
    return nullptr;
  QEL_Data_Block *const db = data_block_;
  // Cleared so that the destructor, run later by destroy(), does not drop the same reference
  // again.
  data_block_ = nullptr;
  return db->release_no_delete(lock) == nullptr ? db : nullptr;
}

// Without an allocator the object must have come from new, so release() is not for blocks on the
// stack or inside other objects. The allocator is copied to a local because the member ends with
// the destructor.
void QEL_Message_Block::destroy() {
  QEL_Allocator *const allocator = message_block_allocator_;
  if (allocator == nullptr) {
    delete this;
    return;
  }
  this->~QEL_Message_Block();
  allocator->free(this);
}

// ---------------------------------------------------------------------------
// QEL_Message_Block: contents

int QEL_Message_Block::size(size_t length) {
  if (data_block_ == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return data_block_->size(length);
}

int QEL_Message_Block::copy(const char *string) {
  if (string == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The terminator is included, so "abc" takes 4 bytes.
  return copy(string, std::strlen(string) + 1);
}

// Moves the unread bytes to the front of the buffer to regain the space already read: with rd_ptr_
// 10 and wr_ptr_ 25, 15 bytes move and the offsets become 0 and 15. Other messages sharing the
// data block keep their old offsets while the bytes shift under them, so the data should not be
// shared at this point.
int QEL_Message_Block::crunch() {
  if (rd_ptr_ == 0)
    return 0;
  if (rd_ptr_ > wr_ptr_ || wr_ptr_ > size()) {
    errno = EINVAL;
    return -1;
  }
  const uint32_t unread = wr_ptr_ - rd_ptr_;
  // The old and new ranges can overlap, which memcpy does not allow.
  if (unread != 0)
    std::memmove(base(), base() + rd_ptr_, unread);
  rd_ptr_ = 0;
  wr_ptr_ = unread;
  return 0;
}

// Sums in size_t, as a chain may hold more than the 32-bit fields of a single block can express.
size_t QEL_Message_Block::total_length() const {
  size_t sum = 0;
  for (const QEL_Message_Block *mb = this; mb != nullptr; mb = mb->cont_)
    sum += mb->length();
  return sum;
}

size_t QEL_Message_Block::total_size() const {
  size_t sum = 0;
  for (const QEL_Message_Block *mb = this; mb != nullptr; mb = mb->cont_)
    sum += mb->size();
  return sum;
}

size_t QEL_Message_Block::total_capacity() const {
  size_t sum = 0;
  for (const QEL_Message_Block *mb = this; mb != nullptr; mb = mb->cont_)
    sum += mb->capacity();
  return sum;
}

void QEL_Message_Block::total_size_and_length(size_t &mb_size,
                                              size_t &mb_length) const {
  // Adds to the values passed in without clearing them, so the caller has to set both first and
  // can accumulate over several chains.
  for (const QEL_Message_Block *mb = this; mb != nullptr; mb = mb->cont_) {
    mb_size += mb->size();
    mb_length += mb->length();
  }
}

QEL_Message_Block::QEL_Message_Type QEL_Message_Block::type() const {
  return data_block_ == nullptr ? MSG_DATA : data_block_->type();
}

// The type is kept in the data block: messages sharing it see the change, and without a data block
// the call has no effect.
void QEL_Message_Block::type(QEL_Message_Type t) {
  if (data_block_ != nullptr)
    data_block_->type(t);
}

// Takes over the caller's reference to db and drops the old one, unless this message is a view.
// flags_ stays as it is, so a view does not own the new block either. The offsets return to 0
// because the old ones referred to another buffer.
void QEL_Message_Block::data_block(QEL_Data_Block *db) {
  if (data_block_ != nullptr && (flags_ & DONT_DELETE) == 0)
    data_block_->release();
  data_block_ = db;
  rd_ptr_ = wr_ptr_ = 0;
}

QEL_Lock *QEL_Message_Block::locking_strategy() const {
  return data_block_ == nullptr ? nullptr : data_block_->locking_strategy();
}

QEL_Allocator *QEL_Message_Block::data_block_allocator() const {
  return data_block_ == nullptr ? nullptr : data_block_->data_block_allocator();
}

void QEL_Message_Block::access_allocators(
    QEL_Allocator *&allocator_strategy, QEL_Allocator *&data_block_allocator,
    QEL_Allocator *&message_block_allocator) const {
  allocator_strategy =
      data_block_ == nullptr ? nullptr : data_block_->allocator_strategy();
  // The parameter hides the member function of the same name, hence the explicit this.
  data_block_allocator = this->data_block_allocator();
  message_block_allocator = message_block_allocator_;
}
