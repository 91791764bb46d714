/*
 * Encodes CDR values into a chain of message blocks that begins with start_ and has current_ as
 * the block being written. wr_ and end_ are a cached copy of the current block's position:
 * store_position writes wr_ back before the chain is read or changed, and load_position refills
 * the cache after current_ moves. A write that finds no room goes through grow_and_adjust, which
 * enters the next block in the stream's phase. Data taken by reference goes through chain, which
 * appends a block the stream never writes into.
 */
#include "qel/OutputCDR.h"

#include <algorithm>
#include <new>

#include "qel/Codeset_Translator.h"

// The shared encoding rules, compiled once for the output stream.
template class QEL_CDR_Writer_T<QEL_OutputCDR>;

// At 4, units_fit accepts every wide character; at 2 or 1, a character wider than the wire unit is
// refused with ERANGE unless a translator takes it.
size_t QEL_OutputCDR::wchar_maxbytes_ = 4;

namespace {

// Block sizes and offsets are 32-bit.
const size_t max_block_size = UINT32_MAX;

// The extra MAX_ALIGNMENT octets make up for what init may skip to reach an aligned start, so the
// caller still gets the room asked for.
size_t first_block_size(size_t size) {
  if (size == 0)
    return QEL_CDR::DEFAULT_BUFSIZE + QEL_CDR::MAX_ALIGNMENT;
  // Too large for any block: let the block fail rather than wrap around.
  return size <= max_block_size - QEL_CDR::MAX_ALIGNMENT
             ? size + QEL_CDR::MAX_ALIGNMENT
             : max_block_size + size_t{1};
}

// Takes a reference of its own on the data block, so the stream's first block stays valid if `mb`
// is released first. Null stands for a missing block or one without data.
QEL_Data_Block *shared(QEL_Message_Block *mb) {
  if (mb == nullptr || mb->data_block() == nullptr)
    return nullptr;
  return mb->data_block()->duplicate();
}

// Whether `size` octets at `pos` lie wholly in [begin, end). The addresses are compared as
// integers because `pos` may belong to another block. Comparing `size` with what is left, rather
// than adding it to `pos`, cannot wrap: with begin 100, end 108 and pos 106, a size of 4 exceeds
// the 2 left and fails.
bool contains(const char *begin, const char *end, const char *pos,
              size_t size) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(pos);
  return p >= reinterpret_cast<uintptr_t>(begin) &&
         p < reinterpret_cast<uintptr_t>(end) &&
         size <= reinterpret_cast<uintptr_t>(end) - p;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

QEL_OutputCDR::QEL_OutputCDR(size_t size, int byte_order,
                             QEL_Allocator *buffer_allocator,
                             QEL_Allocator *data_block_allocator,
                             QEL_Allocator *message_block_allocator,
                             size_t memcpy_tradeoff,
                             QEL_CDR::Octet major_version,
                             QEL_CDR::Octet minor_version)
    : start_(first_block_size(size), QEL_Message_Block::MSG_DATA, nullptr,
             nullptr, buffer_allocator, nullptr,
             QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY, QEL_Time_Value::zero,
             QEL_Time_Value::max_time, data_block_allocator,
             message_block_allocator),
      current_(&start_),
      do_byte_swap_(byte_order != QEL_CDR::BYTE_ORDER_NATIVE),
      memcpy_tradeoff_(static_cast<uint32_t>(memcpy_tradeoff)),
      major_version_(major_version), minor_version_(minor_version) {
  init();
}

// Unlike the owning constructor, this adds nothing to `size`: a buffer that does not begin on an
// 8-octet boundary loses up to 7 octets of room when init aligns the start.
QEL_OutputCDR::QEL_OutputCDR(char *data, size_t size, int byte_order,
                             QEL_Allocator *buffer_allocator,
                             QEL_Allocator *data_block_allocator,
                             QEL_Allocator *message_block_allocator,
                             size_t memcpy_tradeoff,
                             QEL_CDR::Octet major_version,
                             QEL_CDR::Octet minor_version)
    : start_(size, QEL_Message_Block::MSG_DATA, nullptr, data, buffer_allocator,
             nullptr, QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY, QEL_Time_Value::zero,
             QEL_Time_Value::max_time, data_block_allocator,
             message_block_allocator),
      current_(&start_),
      do_byte_swap_(byte_order != QEL_CDR::BYTE_ORDER_NATIVE),
      memcpy_tradeoff_(static_cast<uint32_t>(memcpy_tradeoff)),
      major_version_(major_version), minor_version_(minor_version) {
  init();
}

QEL_OutputCDR::QEL_OutputCDR(QEL_Data_Block *data_block, int byte_order,
                             QEL_Allocator *message_block_allocator,
                             size_t memcpy_tradeoff,
                             QEL_CDR::Octet major_version,
                             QEL_CDR::Octet minor_version)
    : start_(data_block, QEL_Message_Block::DONT_DELETE,
             message_block_allocator),
      current_(&start_),
      do_byte_swap_(byte_order != QEL_CDR::BYTE_ORDER_NATIVE),
      memcpy_tradeoff_(static_cast<uint32_t>(memcpy_tradeoff)),
      major_version_(major_version), minor_version_(minor_version) {
  init();
}

// With null `data`, or one that has no data block, start_ gets no buffer. load_position then finds
// no room there, and the first write grows into a block of the stream's own.
QEL_OutputCDR::QEL_OutputCDR(QEL_Message_Block *data, int byte_order,
                             size_t memcpy_tradeoff,
                             QEL_CDR::Octet major_version,
                             QEL_CDR::Octet minor_version)
    : start_(shared(data), 0, nullptr), current_(&start_),
      do_byte_swap_(byte_order != QEL_CDR::BYTE_ORDER_NATIVE),
      memcpy_tradeoff_(static_cast<uint32_t>(memcpy_tradeoff)),
      major_version_(major_version), minor_version_(minor_version) {
  init();
}

QEL_OutputCDR::~QEL_OutputCDR() {
  // Only the continuation is released here; start_ is a member and goes with the stream. Its link
  // is cleared so that it is not destroyed while pointing at released blocks.
  QEL_Message_Block::release(start_.cont());
  start_.cont(nullptr);
}

// Puts the stream at position 0 of start_. It does not release a continuation, so callers deal
// with that first. The version, the translators, the watched length and refer_to_caller_ keep
// their values. load_position comes last because it reads the fields set above it.
void QEL_OutputCDR::init() {
  QEL_CDR::mb_align(&start_);
  current_ = &start_;
  block_start_ = 0;
  chained_phase_ = 0;
  current_is_writable_ = true;
  good_bit_ = true;
  load_position();
}

void QEL_OutputCDR::load_position() {
  wr_ = current_->wr_ptr();
  // A block without a buffer, or one that is not ours, has no room.
  char *const base = current_->base();
  // With end_ equal to wr_, a write of one octet or more finds no room and takes the slow path.
  // The cast makes a wr_ in front of the base a huge number, so that case also fails the capacity
  // test.
  end_ = current_is_writable_ && base != nullptr &&
                 static_cast<size_t>(wr_ - base) <= current_->capacity()
             ? base + current_->capacity()
             : wr_;
  fast_end_ = do_byte_swap_ ? nullptr : end_;
  const uintptr_t rd = reinterpret_cast<uintptr_t>(current_->rd_ptr());
  if (watched_length_ < block_start_) {
    watch_end_ = 0;
  } else {
    // The watched length counts from the stream's start, the address from this block's data. With
    // 1000 watched and 600 octets in earlier blocks, watch_end_ is rd_ptr + 400. The default
    // SIZE_MAX would overflow the sum and is held at UINTPTR_MAX.
    const size_t ahead = watched_length_ - block_start_;
    watch_end_ = ahead > UINTPTR_MAX - rd ? UINTPTR_MAX : rd + ahead;
  }
}

void QEL_OutputCDR::advance(QEL_Message_Block *next) {
  // The position is stored first because length() is taken from the block's own write pointer.
  // Afterwards wr_ and end_ still describe the old block until the caller runs load_position.
  store_position();
  block_start_ += current_->length();
  current_ = next;
}

void QEL_OutputCDR::watched_length(size_t length) {
  watched_length_ = length;
  load_position();
}

// Reached when the block is full, and for every primitive of a swapping stream, whose fast_end_ is
// null even when there is room. `value` holds the octets in host order and store swaps them if
// needed.
bool QEL_OutputCDR::write_slow(uint64_t bits, size_t size) {
  char *buf;
  if (!adjust(size, size, buf))
    return false;
  char value[8];
  QEL_CDR::store_low(value, bits, size);
  store(buf, value, size, 1);
  return true;
}

int QEL_OutputCDR::wchar_maxbytes(size_t max_bytes) {
  if (max_bytes != 0 && max_bytes != 1 && max_bytes != 2 && max_bytes != 4) {
    errno = EINVAL;
    return -1;
  }
  wchar_maxbytes_ = max_bytes;
  return 0;
}

// ---------------------------------------------------------------------------
// Growth

QEL_Message_Block *QEL_OutputCDR::new_block(size_t size) {
  if (size > max_block_size) {
    errno = ENOMEM;
    return nullptr;
  }
  // The new buffer comes from where the current one came from.
  QEL_Data_Block *const db = current_->data_block();
  QEL_Message_Block *const mb = new (std::nothrow) QEL_Message_Block(
      size, QEL_Message_Block::MSG_DATA, nullptr, nullptr,
      db == nullptr ? nullptr : db->allocator_strategy(), nullptr,
      QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY, QEL_Time_Value::zero,
      QEL_Time_Value::max_time,
      db == nullptr ? nullptr : db->data_block_allocator(), nullptr);
  // The constructor returns no status, so a failed buffer allocation shows only as a size below
  // the one asked for. A null `mb` means the block object itself could not be allocated.
  if (mb != nullptr && mb->size() >= size)
    return mb;
  QEL_Message_Block::release(mb);
  errno = ENOMEM;
  return nullptr;
}

int QEL_OutputCDR::grow_and_adjust(size_t size, size_t align, char *&buf) {
  // The limit keeps `minimum` below from wrapping and within the 32-bit block size.
  if (size > max_block_size - 2 * QEL_CDR::MAX_ALIGNMENT) {
    errno = ENOMEM;
    good_bit_ = false;
    return -1;
  }
  // The next block starts in phase with the stream position; the padding
  // goes there, in front of the value.
  const size_t phase = current_alignment();
  store_position();
  // Room for the value and its padding, so that it never straddles blocks.
  const size_t minimum = size + QEL_CDR::MAX_ALIGNMENT;
  // Each pass enters the following block, or a new one linked in front of it. If place still finds
  // too little room, for example because aligning the start used some up, the block is left with
  // length 0. No octet was added, so `phase` still holds for the next pass.
  for (;;) {
    QEL_Message_Block *const cont = current_->cont();
    if (current_is_writable_ && cont != nullptr && cont->size() >= minimum) {
      advance(cont);
    } else {
      // A chained-in block is someone else's data, often long: its size
      // says nothing about how much the stream goes on to write.
      size_t now = cont != nullptr ? cont->size() : current_->size();
      // After a chained-in block of 1 MB, a 4-octet write would otherwise ask for another block of
      // that order; the cap brings the starting size down to DEFAULT_BUFSIZE.
      if (cont == nullptr && !current_is_writable_)
        now = std::min<size_t>(now, QEL_CDR::DEFAULT_BUFSIZE);
      QEL_Message_Block *const mb =
          new_block(QEL_CDR::next_size(minimum > now ? minimum : now));
      if (mb == nullptr) {
        // A good bit cleared here is set again only by reset.
        good_bit_ = false;
        return -1;
      }
      // The new block's memory takes the phase of the stream position.
      const size_t address =
          reinterpret_cast<uintptr_t>(mb->rd_ptr()) % QEL_CDR::MAX_ALIGNMENT;
      const size_t shift =
          (phase + QEL_CDR::MAX_ALIGNMENT - address) % QEL_CDR::MAX_ALIGNMENT;
      mb->rd_ptr(shift);
      mb->wr_ptr(shift);
      mb->cont(cont);
      current_->cont(mb);
      advance(mb);
    }
    current_is_writable_ = true;
    // A reused block may be out of phase: it starts where the phase says.
    QEL_CDR::mb_align(current_);
    // The read pointer moves too, so the skipped octets are not data. For phase 5 and a 4-octet
    // value aligned to 4, data starts at offset 5, 3 octets of padding follow and the value ends
    // at offset 12, which is size + 8: the most that `minimum` has to cover.
    current_->rd_ptr(phase);
    current_->wr_ptr(phase);
    load_position();
    char *const from = wr_;
    if (place(size, align, buf)) {
      if (buf != from)
        std::memset(from, 0, static_cast<size_t>(buf - from));
      return 0;
    }
  }
}

// Pads by asking for a value of size 0: at phase 5 an alignment of 4 yields 3 zero octets. After a
// borrowed block the stream always grows, since a size of 0 would fit even without room if the
// borrowed address happened to be aligned. A bad alignment leaves the good bit alone.
int QEL_OutputCDR::align_write(size_t alignment) {
  if (alignment == 0 || alignment > QEL_CDR::MAX_ALIGNMENT ||
      (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    return -1;
  }
  char *buf;
  // A borrowed block's addresses say nothing about the stream position.
  if (!current_is_writable_)
    return grow_and_adjust(0, alignment, buf);
  return adjust(0, alignment, buf) ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Text and wide units

bool QEL_OutputCDR::write_text(QEL_CDR::ULong length, const QEL_CDR::Char *x) {
  // A translator's output is its own temporary: never referred to.
  if (char_translator_ == nullptr) {
    bool chained = false;
    if (!chain_caller(x, length, 1, chained))
      return false;
    if (chained) {
      // A local may be used here because write_array copies. The zero lands in a new block of the
      // stream's, as the chained text cannot be written behind.
      const QEL_CDR::Octet zero = 0;
      return write_array(&zero, 1, 1, 1);
    }
  }
  char *buf;
  // Widened before adding 1, so that the sum cannot wrap in 32 bits.
  if (!adjust(size_t{length} + 1, 1, buf))
    return false;
  if (length != 0)
    std::memcpy(buf, x, length);
  buf[length] = '\0';
  return true;
}

// The shared rules have already checked the characters with units_fit, so the casts lose nothing.
// With `big_endian` the shifts give the same octets on any host: 0x20AC goes out as 20 AC. Without
// it, store follows the stream's order.
bool QEL_OutputCDR::write_wchar_units(const QEL_CDR::WChar *x,
                                      QEL_CDR::ULong length, size_t width,
                                      size_t align, bool big_endian) {
  if (x == nullptr) {
    errno = EINVAL;
    good_bit_ = false;
    return false;
  }
  char *buf;
  if (!adjust(size_t{length} * width, align, buf))
    return false;
  if (width == 2 && big_endian) {
    for (QEL_CDR::ULong i = 0; i < length; ++i) {
      const uint32_t unit = static_cast<uint32_t>(x[i]);
      buf[2 * size_t{i}] = static_cast<char>(unit >> 8);
      buf[2 * size_t{i} + 1] = static_cast<char>(unit);
    }
  } else if (width == 2) {
    for (QEL_CDR::ULong i = 0; i < length; ++i) {
      const QEL_CDR::UShort unit = static_cast<QEL_CDR::UShort>(x[i]);
      store(buf + 2 * size_t{i}, &unit, 2, 1);
    }
  } else {
    for (QEL_CDR::ULong i = 0; i < length; ++i)
      buf[i] = static_cast<char>(x[i]);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Octet blocks

bool QEL_OutputCDR::write_octet_array_mb(const QEL_Message_Block *mb) {
  for (const QEL_Message_Block *i = mb; i != nullptr; i = i->cont()) {
    const size_t length = i->length();
    if (length == 0)
      continue;
    const QEL_Data_Block *const db = i->data_block();
    if (db == nullptr) {
      errno = EINVAL;
      good_bit_ = false;
      return false;
    }
    // A borrowed buffer may vanish with its owner: always copied. Short
    // blocks that fit are cheaper to copy than to chain.
    const size_t room = static_cast<size_t>(end_ - wr_);
    // The room is measured anew for each block, since chaining changes it. With a trade-off of
    // 256, a block of 100 octets is copied when 300 are free and chained when 80 are. Right after
    // a chained block the room is 0, so even a short block that is not borrowed gets chained.
    if ((db->flags() & QEL_Message_Block::DONT_DELETE) != 0 ||
        (length < memcpy_tradeoff_ && room > length)) {
      if (!write_array(i->rd_ptr(), 1, 1, static_cast<QEL_CDR::ULong>(length)))
        return false;
      continue;
    }
    if (!chain(i, length))
      return false;
  }
  return true;
}

bool QEL_OutputCDR::write_array_by_reference(const void *x, size_t size,
                                             size_t align,
                                             QEL_CDR::ULong length) {
  // Swapping needs a copy to swap into, so multi-octet elements are referred to only in host
  // order. Single octets have no order and always qualify.
  if (!do_byte_swap_ || size == 1) {
    bool chained = false;
    if (!chain_caller(x, size * length, align, chained))
      return false;
    if (chained)
      return true;
  }
  return write_array(x, size, align, length);
}

bool QEL_OutputCDR::chain_caller(const void *x, size_t length, size_t align,
                                 bool &chained) {
  // Not chaining is no failure: the result is true and `chained` stays false, so the caller must
  // look at both.
  chained = false;
  const size_t minimum = memcpy_tradeoff_ > caller_array_minimum
                             ? memcpy_tradeoff_
                             : caller_array_minimum;
  if (!refer_to_caller_ || x == nullptr || length < minimum)
    return true;
  // The padding in front of the array goes into a block of the stream's.
  if (align > 1 && align_write(align) == -1) {
    good_bit_ = false;
    return false;
  }
  // The view's data block never frees the caller's memory; the chained
  // link keeps only that data block alive, not the memory.
  QEL_Message_Block view(static_cast<const char *>(x), length);
  if (view.data_block() == nullptr) {
    errno = ENOMEM;
    good_bit_ = false;
    return false;
  }
  // Marks the caller's octets as written; chain copies both pointers of the view, and equal ones
  // would give an empty block.
  view.wr_ptr(length);
  if (!chain(&view, length))
    return false;
  chained = true;
  return true;
}

bool QEL_OutputCDR::owns_data(const QEL_Message_Block *mb) {
  const QEL_Data_Block *const db = mb->data_block();
  if (db == nullptr || (db->flags() & QEL_Message_Block::DONT_DELETE) != 0)
    return false;
  // Another unlocked reference could be dropped on another thread at the
  // same time as this one.
  return db->locking_strategy() != nullptr || db->reference_count() == 1;
}

// Ownership of the returned blocks passes to the caller. The link is cut before init, so the
// stream no longer reaches them; reset releases them instead.
QEL_Message_Block *QEL_OutputCDR::detach_continuation() {
  QEL_Message_Block *const rest = start_.cont();
  start_.cont(nullptr);
  current_ = &start_;
  init();
  return rest;
}

bool QEL_OutputCDR::chain(const QEL_Message_Block *mb, size_t length) {
  // Taken before current_ and current_is_writable_ change, because current_alignment reads the
  // present block.
  const size_t phase = current_alignment();
  QEL_Data_Block *const db = mb->data_block()->duplicate();
  QEL_Message_Block *const link =
      db == nullptr ? nullptr
                    : new (std::nothrow) QEL_Message_Block(db, 0, nullptr);
  // If only the link failed, the reference just taken is given back; otherwise the data block
  // would never be freed.
  if (link == nullptr) {
    if (db != nullptr)
      db->release();
    errno = ENOMEM;
    good_bit_ = false;
    return false;
  }
  link->rd_ptr(mb->rd_ptr());
  link->wr_ptr(mb->wr_ptr());
  store_position();
  QEL_Message_Block::release(current_->cont());
  current_->cont(link);
  advance(link);
  // Someone else's buffer: the next write starts a block of our own.
  current_is_writable_ = false;
  // The borrowed addresses do not carry the stream's phase, so it is computed: phase 4 plus 10
  // octets gives 14 % 8 = 6, where the next own block starts.
  chained_phase_ =
      static_cast<uint32_t>((phase + length) % QEL_CDR::MAX_ALIGNMENT);
  load_position();
  return true;
}

// ---------------------------------------------------------------------------
// Placeholders, consolidation, reset

QEL_Message_Block *QEL_OutputCDR::find(char *pos) {
  // Without this, octets written since the last store would lie beyond the current block's wr_ptr
  // and not be found.
  store_position();
  for (QEL_Message_Block *mb = &start_; mb != nullptr; mb = mb->cont())
    if (contains(mb->rd_ptr(), mb->wr_ptr(), pos, 1))
      return mb;
  return nullptr;
}

bool QEL_OutputCDR::replace_i(const void *x, size_t size, char *pos) {
  const QEL_Message_Block *const mb = find(pos);
  if (mb == nullptr || !contains(mb->rd_ptr(), mb->wr_ptr(), pos, size))
    return false;
  store(pos, x, size, 1);
  return true;
}

// Blocks after start_ are released once copied, so addresses inside them, such as placeholders
// handed out earlier, are no longer valid afterwards.
int QEL_OutputCDR::consolidate() {
  if (current_ == &start_)
    return 0;
  store_position();
  const QEL_Message_Block *const end = current_->cont();
  const size_t total = QEL_CDR::total_length(&start_, end);
  // The first block's data starts at stream position 0; grow keeps it at
  // an 8-aligned address, so the block stays in phase with the stream.
  if (QEL_CDR::grow(&start_, total + QEL_CDR::MAX_ALIGNMENT) == -1)
    return -1;
  for (const QEL_Message_Block *mb = start_.cont(); mb != end; mb = mb->cont())
    start_.copy(mb->rd_ptr(), mb->length()); // fits: sized for all of it
  QEL_Message_Block::release(start_.cont());
  start_.cont(nullptr);
  // Copying moved start_'s own write pointer, so the cached position is loaded again only after
  // the bookkeeping is back to a single block.
  current_ = &start_;
  block_start_ = 0;
  current_is_writable_ = true;
  load_position();
  return 0;
}

void QEL_OutputCDR::reset() {
  current_ = &start_;
  QEL_Message_Block::release(start_.cont());
  start_.cont(nullptr);
  init();
}

// ---------------------------------------------------------------------------
// Code-set hooks

bool QEL_OutputCDR::translate_char(QEL_CDR::Char x) {
  // The hooks are called before the shared rules write anything, so the translator produces the
  // whole encoding, including the count of a string.
  return keep(char_translator_->write_char(*this, x));
}

bool QEL_OutputCDR::translate_char_array(const QEL_CDR::Char *x,
                                         QEL_CDR::ULong length) {
  return keep(char_translator_->write_char_array(*this, x, length));
}

bool QEL_OutputCDR::translate_string(QEL_CDR::ULong length,
                                     const QEL_CDR::Char *x) {
  // The arguments arrive as the caller gave them: a null `x` has not been turned into the empty
  // string, nor has the largest length been refused.
  return keep(char_translator_->write_string(*this, length, x));
}

bool QEL_OutputCDR::translate_wchar(QEL_CDR::WChar x) {
  // The wide hooks run before the width and GIOP version checks, so with a translator even a width
  // of 0 does not refuse the character here.
  return keep(wchar_translator_->write_wchar(*this, x));
}

bool QEL_OutputCDR::translate_wchar_array(const QEL_CDR::WChar *x,
                                          QEL_CDR::ULong length) {
  // write_wchar_array_i does not come back to this hook, so untranslated units can be written
  // through it while a translator is set.
  return keep(wchar_translator_->write_wchar_array(*this, x, length));
}

bool QEL_OutputCDR::translate_wstring(QEL_CDR::ULong length,
                                      const QEL_CDR::WChar *x) {
  return keep(wchar_translator_->write_wstring(*this, length, x));
}
