/*
 * Reads CDR values, the binary encoding used by GIOP, from one contiguous buffer, and lets streams
 * share, copy, swap or hand over that buffer. Typed reads and skips end in a claim, which adds
 * padding, checks what is left and moves rd_; the octets are then copied, byte-swapped or widened.
 * start_ holds the data block, while rd_ and end_ are working copies of its positions, so changes
 * to start_ are followed by load_position or by setting both by hand. origin_ and pieces_ say from
 * which address, modulo 8, alignment counts. Failures clear good_bit_, often with errno set, and
 * multi-step reads rewind to where they began.
 */
#include "qel/InputCDR.h"

#include <cerrno>
#include <cwchar>
#include <new>
#include <utility>

#include "qel/Codeset_Translator.h"
#include "qel/OutputCDR.h"

namespace {

typedef QEL_Message_Block MB;

// Units of 4 octets are copied straight into WChar arrays by read_array_i; another size would put
// them in the wrong places or overrun the array.
static_assert(sizeof(QEL_CDR::WChar) == 4, "wide characters are 4 octets");

// Powers of two up to the largest CDR alignment. The padding is computed with a mask of align - 1,
// which gives wrong results for anything else.
bool valid_alignment(size_t align) {
  return align == 1 || align == 2 || align == 4 || align == 8;
}

// Asked only when a swap is needed, so single octets do not appear here. Elements of another size,
// say 3, can still be read in host order, where they are plainly copied.
bool swappable(size_t size) {
  return size == 2 || size == 4 || size == 8 || size == 16;
}

// Whether units in the given order need swapping on this host.
bool swap_for(bool big_endian) {
  // Equal answers cancel out: big-endian data on a big-endian host and little-endian data on a
  // little-endian host both give false.
  return big_endian !=
         (QEL_CDR::BYTE_ORDER_NATIVE == QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
}

// The order a UTF-16 byte-order mark at `p` names: 1 big-endian, 0
// little-endian, -1 no mark.
int utf16_mark(const char *p) {
  // Compared as unsigned: where char is signed, 0xFE would be negative and match nothing.
  const unsigned char a = static_cast<unsigned char>(p[0]);
  const unsigned char b = static_cast<unsigned char>(p[1]);
  if (a == 0xFE && b == 0xFF)
    return 1;
  if (a == 0xFF && b == 0xFE)
    return 0;
  return -1;
}

// A code unit of 1, 2 or 4 octets at `p`, in host order.
QEL_CDR::WChar code_unit(const char *p, size_t size, bool swap) {
  // Copied through a local rather than read through a cast pointer, because a GIOP 1.2 unit
  // follows its length octet and may sit at an odd address.
  if (size == 4) {
    QEL_CDR::ULong u;
    if (swap)
      QEL_CDR::swap_4(p, reinterpret_cast<char *>(&u));
    else
      std::memcpy(&u, p, 4);
    return static_cast<QEL_CDR::WChar>(u);
  }
  if (size == 2) {
    QEL_CDR::UShort u;
    if (swap)
      QEL_CDR::swap_2(p, reinterpret_cast<char *>(&u));
    else
      std::memcpy(&u, p, 2);
    return static_cast<QEL_CDR::WChar>(u);
  }
  // Through unsigned char, so that octet 0xE9 becomes 233 and is not sign-extended.
  return static_cast<QEL_CDR::WChar>(static_cast<unsigned char>(*p));
}

// Packed decimal of `digits` digits in `n` octets: decimal digit nibbles,
// a leading zero nibble for an even digit count, a sign nibble last.
bool packed_decimal(const unsigned char *octets, size_t n,
                    QEL_CDR::UShort digits) {
  // Four digits take 3 octets, such as 01 23 4C: five digit places and the sign, so the first
  // place is spare and must be 0.
  if (digits % 2 == 0 && (octets[0] >> 4) != 0)
    return false;
  for (size_t i = 0; i < n; ++i) {
    if ((octets[i] >> 4) > 9)
      return false;
    if (i + 1 < n && (octets[i] & 0x0F) > 9)
      return false;
  }
  // Any nibble from 10 to 15 passes as a sign here; its meaning is left to Fixed::from_octets.
  return (octets[n - 1] & 0x0F) > 9;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

QEL_InputCDR::QEL_InputCDR(const char *buf, size_t size, int byte_order,
                           QEL_CDR::Octet major_version,
                           QEL_CDR::Octet minor_version)
    : start_(static_cast<QEL_Data_Block *>(nullptr)),
      do_byte_swap_(byte_order != QEL_CDR::BYTE_ORDER_NATIVE),
      major_version_(major_version), minor_version_(minor_version) {
  // A null buffer would make the block allocate one of its own, and the
  // stream would read whatever that holds.
  if (buf == nullptr) {
    errno = EINVAL;
    good_bit_ = false;
    return;
  }
  // start_ was built without a block, so this attaches the caller's buffer to it.
  if (start_.init(buf, size) == -1) {
    good_bit_ = false;
    return;
  }
  // Makes the caller's octets readable up to the end; without it the stream would look empty.
  start_.wr_ptr(size);
  // Position 0 is the caller's first octet, aligned or not.
  origin_ = reinterpret_cast<uintptr_t>(buf) % QEL_CDR::MAX_ALIGNMENT;
  load_position();
}

QEL_InputCDR::QEL_InputCDR(size_t size, int byte_order,
                           QEL_CDR::Octet major_version,
                           QEL_CDR::Octet minor_version)
    : start_(size), do_byte_swap_(byte_order != QEL_CDR::BYTE_ORDER_NATIVE),
      major_version_(major_version), minor_version_(minor_version) {
  // A failed allocation shows as a size smaller than the one asked for.
  if (start_.size() < size)
    good_bit_ = false;
  QEL_CDR::mb_align(&start_);
  load_position();
}

QEL_InputCDR::QEL_InputCDR(QEL_Data_Block *data,
                           QEL_Message_Block::Message_Flags flag,
                           int byte_order, QEL_CDR::Octet major_version,
                           QEL_CDR::Octet minor_version)
    : start_(data, flag),
      do_byte_swap_(byte_order != QEL_CDR::BYTE_ORDER_NATIVE),
      major_version_(major_version), minor_version_(minor_version) {
  // The positions are still loaded: without a buffer end_ is set equal to rd_, so the stream is
  // empty as well as bad.
  if (data == nullptr)
    good_bit_ = false;
  load_position();
}

QEL_InputCDR::QEL_InputCDR(QEL_Data_Block *data,
                           QEL_Message_Block::Message_Flags flag,
                           size_t read_pointer_position,
                           size_t write_pointer_position, int byte_order,
                           QEL_CDR::Octet major_version,
                           QEL_CDR::Octet minor_version)
    : start_(data, flag),
      do_byte_swap_(byte_order != QEL_CDR::BYTE_ORDER_NATIVE),
      major_version_(major_version), minor_version_(minor_version) {
  // The offsets may come off the wire: a frame outside the buffer leaves
  // nothing to read.
  if (data == nullptr || read_pointer_position > write_pointer_position ||
      write_pointer_position > data->capacity()) {
    good_bit_ = false;
    return;
  }
  frame(read_pointer_position, write_pointer_position);
}

QEL_InputCDR::QEL_InputCDR(const QEL_Message_Block *data, int byte_order,
                           QEL_CDR::Octet major_version,
                           QEL_CDR::Octet minor_version, QEL_Lock *lock)
    : start_(QEL_CDR::first_size(QEL_CDR::total_length(data, nullptr) +
                                 QEL_CDR::MAX_ALIGNMENT),
             MB::MSG_DATA, nullptr, nullptr, nullptr, lock),
      do_byte_swap_(byte_order != QEL_CDR::BYTE_ORDER_NATIVE),
      major_version_(major_version), minor_version_(minor_version) {
  // Going on would let reset build a block from the process allocator, without the lock given
  // here.
  if (start_.data_block() == nullptr) {
    good_bit_ = false;
    return;
  }
  // A failure clears the good bit, which is all a constructor can report.
  (void)reset(data, byte_order);
}

// Has to run after start_ gets another block or other positions, or the reads would go on in the
// old buffer. It also refreshes whatever sync_fast_end derives from these fields.
void QEL_InputCDR::load_position() {
  rd_ = start_.rd_ptr();
  char *const wr = start_.wr_ptr();
  // A block framed beyond its buffer, or backwards, has nothing to read.
  const bool framed =
      start_.base() != nullptr &&
      static_cast<size_t>(wr - start_.base()) <= start_.capacity() && wr >= rd_;
  // A bad frame gives an empty stream. The cast to size_t above turns a write position before the
  // base into a huge number, so the capacity test catches that case too.
  end_ = framed ? wr : rd_;
  sync_fast_end();
}

// Reads one value of up to 8 octets, aligned to its own size, and returns it widened to an integer
// together with a success flag. The local array sets the limit of 8.
QEL_InputCDR::Slow_Read QEL_InputCDR::read_slow(size_t size) {
  char *p;
  if (!claim(size, size, p))
    return {false, 0};
  char value[8];
  if (do_byte_swap_ && size > 1)
    QEL_CDR::swap_array(p, value, size, 1);
  else
    std::memcpy(value, p, size);
  return {true, QEL_CDR::load_low(value, size)};
}

// Takes what rhs has left to read, from its current position on. rhs's good bit is not taken over.
QEL_InputCDR::QEL_InputCDR(const QEL_InputCDR &rhs)
    : start_(static_cast<QEL_Data_Block *>(nullptr)) {
  // Settings come first: when share_window has to copy the octets, it recomputes origin_ and
  // pieces_ for their new address, and taking rhs's values afterwards would undo that.
  take_settings(rhs);
  share_window(rhs, 0, rhs.length());
}

// The offset counts from rhs's read position, not from the start of its buffer.
QEL_InputCDR::QEL_InputCDR(const QEL_InputCDR &rhs, size_t size, size_t offset)
    : start_(static_cast<QEL_Data_Block *>(nullptr)) {
  take_settings(rhs);
  share_window(rhs, offset, size);
}

QEL_InputCDR::QEL_InputCDR(const QEL_InputCDR &rhs, size_t size)
    : start_(static_cast<QEL_Data_Block *>(nullptr)) {
  take_settings(rhs);
  share_window(rhs, 0, size);
  // Alignment inside an encapsulation counts from its byte-order octet,
  // wherever the pieces of the message around it start.
  origin_ = reinterpret_cast<uintptr_t>(rd_) % QEL_CDR::MAX_ALIGNMENT;
  // Pieces taken from rhs describe alignment of the message around the encapsulation, which no
  // longer applies. Starting at address 5 modulo 8, a 4-octet value after the order octet gets 3
  // octets of padding and sits 4 octets from the start.
  pieces_.reset();
  QEL_CDR::Octet order;
  // An encapsulation of size 0 fails here, as it has no byte-order octet.
  if (!good_bit_ || !read_1(&order)) {
    good_bit_ = false;
    return;
  }
  do_byte_swap_ = order != QEL_CDR::BYTE_ORDER_NATIVE;
  sync_fast_end();
}

// Adopts rhs's block together with its flags and without a duplicate, so for a moment two streams
// hold one reference. The steps below settle that by giving rhs another block.
QEL_InputCDR::QEL_InputCDR(Transfer_Contents x)
    : start_(x.rhs_.start_.data_block(), x.rhs_.start_.flags()) {
  QEL_InputCDR &rhs = x.rhs_;
  take_settings(rhs);
  frame(rhs.offset_of(rhs.rd_ptr()), rhs.offset_of(rhs.wr_ptr()));
  QEL_Data_Block *const db = start_.data_block();
  // rhs's reference now belongs to this stream: rhs gets a fresh buffer
  // (none, with nothing to read, when there is no memory for one).
  QEL_Data_Block *const fresh = db == nullptr ? nullptr : db->clone_nocopy();
  // With this flag set, replacing the block does not release the reference that this stream now
  // holds. It is cleared afterwards because rhs owns the fresh block.
  rhs.start_.set_flags(MB::DONT_DELETE);
  rhs.start_.data_block(fresh);
  rhs.start_.clr_flags(MB::DONT_DELETE);
  // An origin of 0 without pieces means that alignment goes by plain address.
  rhs.origin_ = 0;
  rhs.pieces_.reset();
  rhs.load_position();
}

QEL_InputCDR::QEL_InputCDR(const QEL_OutputCDR &rhs,
                           QEL_Allocator *buffer_allocator,
                           QEL_Allocator *data_block_allocator,
                           QEL_Allocator *message_block_allocator)
    : start_(rhs.total_length() + QEL_CDR::MAX_ALIGNMENT, MB::MSG_DATA, nullptr,
             nullptr, buffer_allocator, nullptr,
             QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY, QEL_Time_Value::zero,
             QEL_Time_Value::max_time, data_block_allocator,
             message_block_allocator),
      do_byte_swap_(rhs.byte_order() != QEL_CDR::BYTE_ORDER_NATIVE),
      char_translator_(rhs.char_translator()),
      wchar_translator_(rhs.wchar_translator()) {
  rhs.get_version(major_version_, minor_version_);
  const size_t total = rhs.total_length();
  // The extra octets cover what mb_align may step over at the front, so the copying below fits.
  if (start_.size() < total + QEL_CDR::MAX_ALIGNMENT) {
    good_bit_ = false;
    load_position();
    return;
  }
  QEL_CDR::mb_align(&start_);
  // The chain ends after the current block: blocks linked behind it are not copied.
  const QEL_Message_Block *const end = rhs.current()->cont();
  for (const QEL_Message_Block *i = rhs.begin(); i != end; i = i->cont())
    start_.copy(i->rd_ptr(), i->length());
  load_position();
}

QEL_InputCDR &QEL_InputCDR::operator=(const QEL_InputCDR &rhs) {
  if (this == &rhs)
    return *this;
  QEL_Data_Block *const db = rhs.start_.data_block();
  // Duplicated before our own block is let go: when both streams share one block, the release
  // cannot free it.
  QEL_Data_Block *const shared = db == nullptr ? nullptr : db->duplicate();
  start_.data_block(shared);
  start_.clr_flags(MB::DONT_DELETE);
  take_settings(rhs);
  // Depends only on the duplicate, not on rhs's own good bit. An rhs without a block gives an
  // empty but good stream.
  good_bit_ = shared != nullptr || db == nullptr;
  if (shared != nullptr)
    frame(rhs.offset_of(rhs.rd_ptr()), rhs.offset_of(rhs.wr_ptr()));
  else
    load_position();
  return *this;
}

QEL_InputCDR::~QEL_InputCDR() = default;

// origin_ and pieces_ fit only octets at the same addresses. Callers that move the octets must
// correct both afterwards, as copy_pieces does.
void QEL_InputCDR::take_settings(const QEL_InputCDR &rhs) {
  do_byte_swap_ = rhs.do_byte_swap_;
  major_version_ = rhs.major_version_;
  minor_version_ = rhs.minor_version_;
  char_translator_ = rhs.char_translator_;
  wchar_translator_ = rhs.wchar_translator_;
  origin_ = rhs.origin_;
  // The list itself is shared between streams. That works because a change builds a new list and
  // replaces the pointer instead of editing the old one.
  pieces_ = rhs.pieces_;
  sync_fast_end();
}

// Both offsets count from the start of the buffer, which is why the positions are put back there
// first. The origin and the pieces are left alone.
void QEL_InputCDR::frame(size_t rd, size_t wr) {
  start_.reset();
  start_.rd_ptr(rd);
  start_.wr_ptr(wr);
  load_position();
}

void QEL_InputCDR::share_window(const QEL_InputCDR &rhs, size_t offset,
                                size_t size) {
  // Sizes and offsets come off the wire: the window must lie within what
  // rhs has left to read.
  const bool framed = rhs.offset_of(rhs.wr_ptr()) <= rhs.start_.capacity();
  const size_t left = framed ? rhs.length() : 0;
  // Written as a subtraction so that a huge size cannot wrap the sum. With 20 octets left and an
  // offset of 8, a size of 12 passes and 13 is refused.
  if (offset > left || size > left - offset) {
    good_bit_ = false;
    offset = size = 0;
  }
  QEL_Data_Block *const db = rhs.start_.data_block();
  if (db == nullptr) {
    pieces_.reset();
    load_position();
    return; // rhs has nothing: neither has the window
  }
  const char *const from = rhs.rd_ptr() + offset;
  // A buffer rhs does not own may go away with its owner: copy it.
  if (((rhs.start_.flags() | db->flags()) & MB::DONT_DELETE) != 0) {
    if (!copy_window(rhs, from, size)) {
      good_bit_ = false;
      load_position();
    }
    return;
  }
  // The block is shared and not copied, so addresses, and with them the origin and pieces taken
  // from rhs, stay valid.
  QEL_Data_Block *const shared = db->duplicate();
  if (shared == nullptr) {
    good_bit_ = false;
    load_position();
    return;
  }
  start_.data_block(shared);
  const size_t rd = rhs.offset_of(from);
  frame(rd, rd + size);
}

bool QEL_InputCDR::copy_window(const QEL_InputCDR &rhs, const char *from,
                               size_t size) {
  // Twice the alignment is spare: up to 7 octets to align the base and up to 7 more to match the
  // address of `from` modulo 8.
  QEL_Data_Block *const db = rhs.start_.data_block()->clone_nocopy(
      0, size + 2 * QEL_CDR::MAX_ALIGNMENT);
  if (db == nullptr)
    return false;
  // Must come before copy_pieces and frame, which measure their offsets in the new block.
  start_.data_block(db);
  // The same address modulo 8 keeps every value aligned as it was.
  char *const to =
      QEL_CDR::ptr_align_binary(db->base(), QEL_CDR::MAX_ALIGNMENT) +
      reinterpret_cast<uintptr_t>(from) % QEL_CDR::MAX_ALIGNMENT;
  if (size != 0)
    std::memcpy(to, from, size);
  // As both addresses agree modulo 8, the origins stay the same and only the piece offsets shift.
  // The frame is set even when this fails, so that the positions belong to the new block.
  const bool pieces_copied = copy_pieces(rhs, from, to);
  frame(offset_of(to), offset_of(to) + size);
  return pieces_copied;
}

// ---------------------------------------------------------------------------
// Reads

bool QEL_InputCDR::fail(int error) {
  // Returns false so that callers can return the call itself. It does not move the read position:
  // a caller that has claimed octets rewinds first.
  errno = error;
  good_bit_ = false;
  return false;
}

bool QEL_InputCDR::translated(bool ok, const char *mark) {
  // A translator reads from the stream itself and may stop halfway. The position goes back to the
  // mark, and the good bit is cleared even if the translator left it set.
  if (!ok) {
    rewind(mark);
    good_bit_ = false;
  }
  return ok;
}

bool QEL_InputCDR::read_array(void *x, size_t size, size_t align,
                              QEL_CDR::ULong count) {
  // Reading nothing succeeds even on a stream that has already failed.
  if (count == 0)
    return true;
  return read_array_i(x, size, align, count) && good_bit_;
}

bool QEL_InputCDR::read_array_i(void *x, size_t size, size_t align,
                                size_t count) {
  if (count == 0 || size == 0)
    return true;
  // The division keeps size * count from wrapping to a small number that the bounds check would
  // accept.
  if (!valid_alignment(align) || count > SIZE_MAX / size)
    return fail(EINVAL);
  const bool swap = do_byte_swap_ && size != 1;
  if (swap && !swappable(size))
    return fail(EINVAL);
  // One claim covers the whole array and only its first element is aligned. x is not written
  // unless all the octets are there.
  char *p;
  if (!claim(size * count, align, p))
    return false;
  if (swap)
    QEL_CDR::swap_array(p, static_cast<char *>(x), size, count);
  else
    std::memcpy(x, p, size * count);
  return true;
}

bool QEL_InputCDR::read_boolean_array(QEL_CDR::Boolean *x,
                                      QEL_CDR::ULong count) {
  // A boolean takes one octet, so a count above what is left cannot be met. Unlike read_array, a
  // count of 0 here reports the good bit.
  if (count > length()) {
    good_bit_ = false;
    return false;
  }
  if (count == 0 || !good_bit_)
    return good_bit_;
  char *p;
  if (!claim(count, 1, p))
    return false;
  // Stores the result of a comparison and not the raw octet: 2 becomes true.
  for (QEL_CDR::ULong i = 0; i < count; ++i)
    x[i] = p[i] != 0;
  return good_bit_;
}

bool QEL_InputCDR::read_wchar_array_i(QEL_CDR::WChar *x, QEL_CDR::ULong count) {
  if (count == 0)
    return true;
  // The width on the wire is a static setting of the output stream class. A width of 0 means wide
  // characters are refused with EACCES.
  const size_t width = QEL_OutputCDR::wchar_width();
  if (width == 0)
    return fail(EACCES);
  return read_wchar_units(x, count, width, do_byte_swap_) && good_bit_;
}

bool QEL_InputCDR::read_wchar_units(QEL_CDR::WChar *x, size_t count,
                                    size_t width, bool swap) {
  // The block copy swaps by the stream's own setting, so it serves only when the caller asks for
  // that same order.
  if (width == 4 && swap == do_byte_swap_)
    return read_array_i(x, 4, 4, count);
  if (count == 0)
    return true;
  if (count > SIZE_MAX / width)
    return fail(EINVAL);
  char *p;
  if (!claim(count * width, width, p))
    return false;
  // Units of 1 or 2 octets are widened one at a time. x may already hold earlier data, but it is
  // first written here, after the claim.
  for (size_t i = 0; i < count; ++i)
    x[i] = code_unit(p + i * width, width, swap);
  return true;
}

bool QEL_InputCDR::read_code_unit(QEL_CDR::WChar &x, size_t size) {
  char *p;
  // In GIOP 1.2 the unit follows its length octet without alignment.
  if (!claim(size, giop_1_2() ? 1 : size, p))
    return false;
  x = code_unit(p, size, do_byte_swap_);
  return true;
}

bool QEL_InputCDR::read_char(QEL_CDR::Char &x) {
  // The translator decides how many octets to consume, so the mark is needed to undo a partial
  // read.
  if (char_translator_ != nullptr) {
    const char *const mark = rd_ptr();
    return translated(char_translator_->read_char(*this, x), mark);
  }
  return read_1(reinterpret_cast<QEL_CDR::Octet *>(&x));
}

bool QEL_InputCDR::read_wchar(QEL_CDR::WChar &x) {
  if (wchar_translator_ != nullptr) {
    const char *const mark = rd_ptr();
    return translated(wchar_translator_->read_wchar(*this, x), mark);
  }
  return read_wchar_i(x);
}

bool QEL_InputCDR::read_wchar_i(QEL_CDR::WChar &x) {
  const size_t width = QEL_OutputCDR::wchar_width();
  if (width == 0)
    return fail(EACCES);
  // Before GIOP 1.2 a wide character is a bare unit aligned to its width; from 1.2 on, a length
  // octet comes first.
  if (!giop_1_2())
    return read_code_unit(x, width);
  const char *const mark = rd_ptr();
  QEL_CDR::Octet len;
  if (!read_1(&len))
    return false;
  // Goes back to before the length octet, so a refused character leaves the position where the
  // caller had it.
  if (!read_wchar_1_2(x, len, width)) {
    rewind(mark);
    good_bit_ = false;
    return false;
  }
  return true;
}

// With width 4, lengths 1, 2 and 4 pass. With width 2, lengths 1 and 2 pass, and 4 if a mark
// leads. With width 1, only 1 does.
bool QEL_InputCDR::read_wchar_1_2(QEL_CDR::WChar &x, size_t len, size_t width) {
  // A UTF-16 unit may come with a byte-order mark in front.
  const bool marked = len == 4 && width == 2;
  // The unit must fit the character: a longer one (or none) is refused.
  if (len == 0 || len == 3 || (len > width && !marked))
    return fail(EINVAL);
  char *p;
  if (!claim(len, 1, p))
    return false;
  // For FF FE 41 00 the mark says little-endian, so the unit taken from the third octet on is
  // 0x0041. Four octets without a mark are refused.
  if (marked) {
    const int order = utf16_mark(p);
    if (order == -1)
      return fail(EINVAL);
    x = code_unit(p + 2, 2, swap_for(order == 1));
    return true;
  }
  // Unmarked UTF-16 is big-endian; other widths follow the stream.
  x = code_unit(p, len, len == 2 ? swap_for(true) : do_byte_swap_);
  return true;
}

bool QEL_InputCDR::read_fixed(QEL_CDR::Fixed &x, QEL_CDR::UShort digits,
                              QEL_CDR::Short scale) {
  // The scale counts digits after the decimal point, so it cannot exceed the number of digits.
  if (digits == 0 || digits > QEL_CDR::Fixed::MAX_DIGITS || scale < 0 ||
      scale > static_cast<QEL_CDR::Short>(digits))
    return fail(EINVAL);
  // The digits and one sign nibble, rounded up to whole octets: 5 digits fill 3 octets, and 4
  // digits need 3 as well.
  const size_t n = (digits + 2u) / 2u;
  const char *const mark = rd_ptr();
  char *p;
  if (!claim(n, 1, p))
    return false;
  const unsigned char *const octets = reinterpret_cast<unsigned char *>(p);
  if (!packed_decimal(octets, n, digits)) {
    rewind(mark);
    return fail(EINVAL);
  }
  const QEL_CDR::Fixed value = QEL_CDR::Fixed::from_octets(
      octets, static_cast<unsigned int>(n), static_cast<unsigned int>(scale));
  // A result without digits is taken as a refusal. x is assigned only after this, so a failed read
  // leaves it as it was.
  if (value.fixed_digits() == 0) {
    rewind(mark);
    return fail(EINVAL);
  }
  x = value;
  return true;
}

// Copies nothing: `text` points into the stream's buffer and holds good only while that buffer
// does. For "abc" n is 4, and the octet at p[3] must be 0.
bool QEL_InputCDR::read_string_i(const char *&text, QEL_CDR::ULong &n) {
  const char *const mark = rd_ptr();
  if (!read_4(&n))
    return false;
  // The length counts the terminator: even the empty string has one, and
  // a length of 0 leaves no string to read.
  if (n == 0) {
    rewind(mark);
    return fail(EINVAL);
  }
  char *p;
  if (!claim(n, 1, p)) {
    rewind(mark);
    return false;
  }
  // The length counts the terminator: a string without one is malformed.
  if (p[n - 1] != 0) {
    rewind(mark);
    return fail(EINVAL);
  }
  text = p;
  return true;
}

// On success the caller owns an array to be freed with delete[]; on the untranslated path x stays
// null on failure.
bool QEL_InputCDR::read_string(QEL_CDR::Char *&x) {
  const char *const mark = rd_ptr();
  x = nullptr;
  if (char_translator_ != nullptr)
    return translated(char_translator_->read_string(*this, x), mark);
  const char *text;
  QEL_CDR::ULong n;
  if (!read_string_i(text, n))
    return false;
  // read_string_i has already found n octets in the buffer, so a false length cannot cause a large
  // allocation.
  x = new (std::nothrow) QEL_CDR::Char[n];
  if (x == nullptr) {
    rewind(mark);
    return fail(ENOMEM);
  }
  std::memcpy(x, text, n);
  return true;
}

bool QEL_InputCDR::read_string_view(const QEL_CDR::Char *&x) {
  // A view has no storage of its own to hold translated text, so a stream with a translator
  // refuses it.
  x = nullptr;
  if (char_translator_ != nullptr)
    return fail(EINVAL);
  QEL_CDR::ULong n;
  return read_string_i(x, n);
}

bool QEL_InputCDR::read_string(QEL_String_Base<char> &x) {
  const char *const mark = rd_ptr();
  int rc;
  if (char_translator_ != nullptr) {
    // read_string puts the position back itself when it fails, so only x needs emptying here.
    QEL_CDR::Char *text = nullptr;
    if (!read_string(text)) {
      x.set(nullptr, 0, false);
      return false;
    }
    // The array is deleted right after, so x has to keep a copy of its own. The length comes from
    // strlen, so text after an embedded zero is dropped.
    rc = x.set(text, std::strlen(text), true);
    delete[] text;
  } else {
    const char *text;
    QEL_CDR::ULong n;
    if (!read_string_i(text, n)) {
      x.set(nullptr, 0, false);
      return false;
    }
    rc = x.set(text, std::strlen(text), true);
  }
  if (rc == -1) {
    rewind(mark);
    x.set(nullptr, 0, false);
    return fail(ENOMEM);
  }
  return true;
}

bool QEL_InputCDR::read_wstring(QEL_CDR::WChar *&x) {
  const char *const mark = rd_ptr();
  x = nullptr;
  if (wchar_translator_ != nullptr)
    return translated(wchar_translator_->read_wstring(*this, x), mark);
  // read_wstring_i can stop after the count, the mark or the characters and leaves the position
  // there; the rewind is done once, here.
  if (!read_wstring_i(x)) {
    rewind(mark);
    good_bit_ = false;
    return false;
  }
  return true;
}

bool QEL_InputCDR::read_wstring_i(QEL_CDR::WChar *&x) {
  const size_t width = QEL_OutputCDR::wchar_width();
  if (width == 0)
    return fail(EACCES);
  QEL_CDR::ULong n;
  if (!read_4(&n))
    return false;
  // No count may promise more than the data holds: this also bounds the
  // array allocated below.
  if (n > length())
    return fail(EINVAL);
  // From GIOP 1.2 on, n counts octets and no terminator is sent. Before that, n counts characters,
  // including a terminator.
  const bool giop_1_2_form = giop_1_2();
  size_t count = n;
  bool swap = do_byte_swap_;
  if (giop_1_2_form) {
    // A byte count that is not whole units would leave the stream out of
    // step with the values after it.
    if (n % width != 0)
      return fail(EINVAL);
    count = n / width;
    if (width == 2) {
      // UTF-16: big-endian unless a byte-order mark says otherwise; the
      // mark is not part of the value. After the count the position is
      // 4-aligned, so the units start right here.
      const int order = count != 0 ? utf16_mark(rd_) : -1;
      // No mark (-1) and a big-endian mark (1) are treated alike; only 0 means little-endian.
      swap = swap_for(order != 0);
      if (order != -1) {
        // Moves past the mark without a claim: n was checked against the length, and a count above
        // 0 means at least 2 octets are there.
        rd_ += 2;
        --count;
      }
    }
  }
  // Room for a terminator is added when the data has none. Octets FE FF 00 41 00 42 with n = 6
  // give count 2 after the mark, and an array of 3: 0x41, 0x42, 0.
  const size_t size = giop_1_2_form || n == 0 ? count + 1 : count;
  x = new (std::nothrow) QEL_CDR::WChar[size];
  if (x == nullptr)
    return fail(ENOMEM);
  // The array is freed and x cleared on failure, so the caller never sees a pointer to freed
  // memory.
  if (!read_wchar_units(x, count, width, swap)) {
    delete[] x;
    x = nullptr;
    return false;
  }
  // An older-form count of 0 has no terminator to check and becomes an empty string. Otherwise the
  // last character read must be the terminator.
  if (giop_1_2_form || n == 0) {
    x[count] = 0;
  } else if (x[count - 1] != 0) {
    delete[] x;
    x = nullptr;
    return fail(EINVAL);
  }
  return true;
}

bool QEL_InputCDR::read_char_array(QEL_CDR::Char *x, QEL_CDR::ULong count) {
  if (char_translator_ != nullptr) {
    const char *const mark = rd_ptr();
    return translated(char_translator_->read_char_array(*this, x, count), mark);
  }
  return read_array(x, 1, 1, count);
}

bool QEL_InputCDR::read_wchar_array(QEL_CDR::WChar *x, QEL_CDR::ULong count) {
  if (wchar_translator_ != nullptr) {
    const char *const mark = rd_ptr();
    return translated(wchar_translator_->read_wchar_array(*this, x, count),
                      mark);
  }
  const size_t width = QEL_OutputCDR::wchar_width();
  if (width == 0)
    return fail(EACCES);
  // Units as wide as WChar are read in one block; narrower ones are widened one by one.
  if (width == 4)
    return read_array(x, 4, 4, count);
  return read_wchar_array_i(x, count);
}

bool operator>>(QEL_InputCDR &is, QEL_InputCDR::to_string x) {
  const char *const mark = is.rd_ptr();
  if (!is.read_string(x.val_))
    return false;
  // A bound of 0 means no limit. The terminator does not count: a bound of 3 accepts "abc". A
  // longer string is freed and the stream rewound, so nothing is left with the caller.
  if (x.bound_ != 0 && std::strlen(x.val_) > x.bound_) {
    delete[] x.val_;
    x.val_ = nullptr;
    is.rewind(mark);
    return is.fail(EINVAL);
  }
  return is.good_bit();
}

bool operator>>(QEL_InputCDR &is, QEL_InputCDR::to_wstring x) {
  const char *const mark = is.rd_ptr();
  if (!is.read_wstring(x.val_))
    return false;
  // The bound counts wide characters after any byte-order mark is removed, again without the
  // terminator.
  if (x.bound_ != 0 && std::wcslen(x.val_) > x.bound_) {
    delete[] x.val_;
    x.val_ = nullptr;
    is.rewind(mark);
    return is.fail(EINVAL);
  }
  return is.good_bit();
}

// ---------------------------------------------------------------------------
// Skips

bool QEL_InputCDR::skip_boolean() {
  // Skipping is reading into a scratch value, so padding, bounds and failures come out the same as
  // in a read.
  QEL_CDR::Boolean scratch;
  return read_boolean(scratch);
}

bool QEL_InputCDR::skip_char() {
  // Goes through read_char because, with a translator set, it is the translator that knows how
  // many octets a character takes.
  QEL_CDR::Char scratch;
  return read_char(scratch);
}

bool QEL_InputCDR::skip_wchar() {
  QEL_CDR::WChar scratch;
  return read_wchar_i(scratch);
}

bool QEL_InputCDR::skip_octet() {
  QEL_CDR::Octet scratch;
  return read_1(&scratch);
}

// Only the width matters to a skip, so signed, unsigned and floating-point values of equal size
// share one method.
bool QEL_InputCDR::skip_short() {
  QEL_CDR::UShort scratch;
  return read_2(&scratch);
}

bool QEL_InputCDR::skip_ushort() {
  return skip_short();
}

bool QEL_InputCDR::skip_long() {
  QEL_CDR::ULong scratch;
  return read_4(&scratch);
}

bool QEL_InputCDR::skip_ulong() {
  return skip_long();
}

bool QEL_InputCDR::skip_longlong() {
  QEL_CDR::ULongLong scratch;
  return read_8(&scratch);
}

bool QEL_InputCDR::skip_ulonglong() {
  return skip_longlong();
}

bool QEL_InputCDR::skip_float() {
  return skip_long();
}

bool QEL_InputCDR::skip_double() {
  return skip_longlong();
}

bool QEL_InputCDR::skip_longdouble() {
  QEL_CDR::LongDouble scratch;
  return read_16(&scratch);
}

bool QEL_InputCDR::skip_string() {
  const char *const mark = rd_ptr();
  QEL_CDR::ULong n;
  if (!read_4(&n))
    return false;
  // 0xFFFFFFFF announces an indirection: its offset follows. A length of
  // 0, or text without its terminator, is refused as the reads refuse it.
  bool ok;
  char *p;
  // The offset is read into n just to step over it; the string it refers to is not looked at.
  if (n == 0xFFFFFFFFu)
    ok = read_4(&n);
  else if (n == 0)
    ok = fail(EINVAL);
  else
    ok = claim(n, 1, p) && (p[n - 1] == 0 || fail(EINVAL));
  if (!ok)
    rewind(mark);
  return ok;
}

bool QEL_InputCDR::skip_wstring() {
  const char *const mark = rd_ptr();
  QEL_CDR::ULong n;
  if (!read_4(&n))
    return false;
  // A count of 0 is an empty wide string in both forms, unlike in skip_string.
  if (n == 0)
    return true;
  bool ok;
  // The count means octets from GIOP 1.2 on and units before: with width 2, two units and a
  // terminator have a count of 6 in the older form's octets, but the count sent is 3.
  if (giop_1_2()) {
    ok = skip_bytes(n);
  } else {
    const size_t width = QEL_OutputCDR::wchar_width();
    char *p;
    // n is widened before the multiplication. In 32 bits, 0x80000001 units of 2 octets would come
    // to 2 and pass the bounds check.
    ok = width == 0 ? fail(EACCES) : claim(size_t{n} * width, width, p);
  }
  if (!ok)
    rewind(mark);
  return ok;
}

bool QEL_InputCDR::skip_bytes(size_t n) {
  char *p;
  return claim(n, 1, p);
}

int QEL_InputCDR::align_read(size_t alignment) {
  if (!valid_alignment(alignment)) {
    fail(EINVAL);
    return -1;
  }
  // A claim of 0 octets moves over the padding alone.
  char *p;
  return claim(0, alignment, p) ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Data in pieces

int QEL_InputCDR::restart_alignment(const std::vector<size_t> &starts,
                                    size_t lead) {
  // Starts count from the read position and must be in ascending order, since the lookups walk
  // them in sequence. They are checked before anything changes, so a refused list leaves the
  // alignment as it was.
  for (size_t i = 0; i < starts.size(); ++i) {
    if (starts[i] > length() || (i != 0 && starts[i] < starts[i - 1])) {
      errno = EINVAL;
      return -1;
    }
  }
  if (starts.empty())
    return 0;
  // The new list is built aside and put in place at the end, so running out of memory keeps the
  // old one.
  try {
    auto pieces = std::make_shared<std::vector<Piece>>();
    // The pieces already known up to here keep the alignment read so far.
    size_t next = 0;
    (void)origin_at(rd_, next);
    // origin_at was called for `next`, the number of pieces begun at or before the read position.
    // Earlier pieces beyond that point are replaced by the new starts.
    if (pieces_ != nullptr)
      pieces->assign(pieces_->begin(), pieces_->begin() + next);
    for (size_t start : starts) {
      // The origin is the address `lead` octets before the piece. At address 3 modulo 8 with a
      // lead of 12 it is 7, so a 4-octet value there needs no padding: (7 - 3) & 3 is 0.
      const uintptr_t at = reinterpret_cast<uintptr_t>(rd_ + start);
      pieces->push_back(
          {offset_of(rd_ + start), (at - lead) % QEL_CDR::MAX_ALIGNMENT});
    }
    pieces_ = std::move(pieces);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
  }
  sync_fast_end();
  return 0;
}

uintptr_t QEL_InputCDR::origin_at(const char *p, size_t &next) const {
  // Finds the origin in force at p, and in `next` the index of the first piece beyond p. A piece
  // that starts exactly at p has begun.
  uintptr_t origin = origin_;
  next = 0;
  if (pieces_ == nullptr)
    return origin;
  const char *const base = start_.base();
  for (const Piece &piece : *pieces_) {
    if (base + piece.offset > p)
      break;
    origin = piece.origin;
    ++next;
  }
  return origin;
}

bool QEL_InputCDR::claim_in_pieces(size_t size, size_t align, char *&where) {
  const std::vector<Piece> &pieces = *pieces_;
  const char *const base = start_.base();
  size_t next;
  uintptr_t origin = origin_at(rd_, next);
  // A local copy, so that a claim that fails leaves rd_ where it was.
  char *rd = rd_;
  // Distance to the next multiple of `align` counted from the origin: with origin 3, address 6 and
  // align 4 it is (3 - 6) & 3 = 1, giving address 7. Unsigned wrap-around does no harm here.
  size_t pad = (origin - reinterpret_cast<uintptr_t>(rd)) & (align - 1);
  // What cannot begin before the next piece begins in it: the octets
  // skipped are the end of the piece before.
  while (next < pieces.size() && rd + pad >= base + pieces[next].offset) {
    rd = start_.base() + pieces[next].offset;
    origin = pieces[next].origin;
    ++next;
    pad = (origin - reinterpret_cast<uintptr_t>(rd)) & (align - 1);
  }
  // The first test keeps end_ - rd from being negative when it is cast to size_t. Only the first
  // octet decides the piece: a value may run on across a later start.
  if (rd > end_ || pad + size > static_cast<size_t>(end_ - rd)) {
    good_bit_ = false;
    return false;
  }
  where = rd + pad;
  rd_ = where + size;
  return true;
}

// Gives octets now at `to` the alignment they had at `from` in rhs. `to` must lie in the block
// start_ already holds, because the new offsets are measured there.
bool QEL_InputCDR::copy_pieces(const QEL_InputCDR &rhs, const char *from,
                               const char *to) {
  // Origins are addresses modulo 8: they move with the octets.
  const uintptr_t delta =
      reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from);
  size_t next;
  origin_ = (rhs.origin_at(from, next) + delta) % QEL_CDR::MAX_ALIGNMENT;
  pieces_.reset();
  // Pieces begun before `from` are summed up in origin_. With none left after it, no list is
  // needed.
  if (rhs.pieces_ == nullptr || next == rhs.pieces_->size()) {
    sync_fast_end();
    return true;
  }
  try {
    auto pieces = std::make_shared<std::vector<Piece>>(
        rhs.pieces_->begin() + next, rhs.pieces_->end());
    const size_t old_from = rhs.offset_of(from);
    for (Piece &piece : *pieces) {
      // A piece at offset 40, copied from offset 32 to offset 16, is now at 24.
      piece.offset = piece.offset - old_from + offset_of(to);
      piece.origin = (piece.origin + delta) % QEL_CDR::MAX_ALIGNMENT;
    }
    pieces_ = std::move(pieces);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    good_bit_ = false;
  }
  sync_fast_end();
  return good_bit_;
}

// For octets of src that have already been placed at this stream's read position; it copies
// alignment, not data.
int QEL_InputCDR::align_as(const QEL_InputCDR &src, const char *from) {
  return copy_pieces(src, from, rd_) ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Buffer management

bool QEL_InputCDR::exclusive() const {
  // Tells whether the buffer may be overwritten or resized in place. The do-not-delete flag can
  // sit on the message block or the data block, and either one means the storage is not ours.
  const QEL_Data_Block *const db = start_.data_block();
  return db != nullptr &&
         ((start_.flags() | db->flags()) & MB::DONT_DELETE) == 0 &&
         db->reference_count() == 1;
}

int QEL_InputCDR::fresh_buffer(size_t capacity) {
  QEL_Data_Block *const db = start_.data_block();
  if (db == nullptr)
    return start_.init(capacity);
  QEL_Data_Block *const fresh = db->clone_nocopy(0, capacity);
  if (fresh == nullptr)
    return -1;
  // The flag is cleared only after the exchange: while the old block is being replaced, it still
  // says whether that block may be released.
  start_.data_block(fresh);
  start_.clr_flags(MB::DONT_DELETE);
  return 0;
}

int QEL_InputCDR::grow(size_t size) {
  // Keeps the size plus its padding within 32 bits, so the additions below cannot wrap.
  if (size > UINT32_MAX - 2 * QEL_CDR::MAX_ALIGNMENT) {
    errno = EINVAL;
    return -1;
  }
  // The owner writes what it frames: never into octets others read.
  if (exclusive()) {
    if (QEL_CDR::grow(&start_, size) == -1)
      return -1;
  } else if (fresh_buffer(QEL_CDR::first_size(size + QEL_CDR::MAX_ALIGNMENT)) ==
             -1) {
    return -1;
  }
  QEL_CDR::mb_align(&start_);
  // The whole size counts as readable at once, before the caller has filled it in.
  start_.wr_ptr(size);
  origin_ = 0;
  pieces_.reset();
  load_position();
  return 0;
}

int QEL_InputCDR::reset(const QEL_Message_Block *data, int byte_order) {
  do_byte_swap_ = byte_order != QEL_CDR::BYTE_ORDER_NATIVE;
  pieces_.reset();
  sync_fast_end();
  origin_ = 0;
  // Given its own block, the stream has nothing to copy; just the byte order and the alignment
  // start afresh.
  if (data == &start_) {
    good_bit_ = true; // already in place
    load_position();
    return 0;
  }
  store_position();
  if (exclusive()) {
    // From the start of the buffer: continuing after the last read
    // position would make the buffer creep forward with every reset.
    start_.reset();
    good_bit_ = QEL_CDR::consolidate(&start_, data) == 0;
    load_position();
    return good_bit_ ? 0 : -1;
  }
  // The buffer is shared or not ours (it may even be the source): copy
  // into a fresh one and switch over only when that worked.
  const size_t capacity = QEL_CDR::first_size(
      QEL_CDR::total_length(data, nullptr) + QEL_CDR::MAX_ALIGNMENT);
  QEL_Data_Block *const db = start_.data_block();
  QEL_Data_Block *const fresh =
      db != nullptr ? db->clone_nocopy(0, capacity) : nullptr;
  if (db != nullptr && fresh == nullptr) {
    good_bit_ = false;
    load_position();
    return -1;
  }
  // Adopts `fresh`; without a block to clone, a new one from the process
  // allocator.
  QEL_Message_Block copy(capacity, MB::MSG_DATA, nullptr, nullptr, nullptr,
                         nullptr, 0, QEL_DEFAULT_MESSAGE_BLOCK_PRIORITY,
                         QEL_Time_Value::zero, QEL_Time_Value::max_time, fresh,
                         nullptr, nullptr);
  // A short size means the allocation failed. On this return the temporary still holds its block
  // and gives it up, while start_ keeps the old one.
  if (copy.size() < capacity || QEL_CDR::consolidate(&copy, data) == -1) {
    good_bit_ = false;
    load_position();
    return -1;
  }
  // Kept as offsets, since they are applied to start_ once it holds the block.
  const size_t rd = static_cast<size_t>(copy.rd_ptr() - copy.base());
  const size_t wr = static_cast<size_t>(copy.wr_ptr() - copy.base());
  copy.set_flags(MB::DONT_DELETE); // its reference goes to start_
  start_.data_block(copy.data_block());
  start_.clr_flags(MB::DONT_DELETE);
  frame(rd, wr);
  good_bit_ = true;
  return 0;
}

void QEL_InputCDR::exchange_data_blocks(QEL_InputCDR &cdr) {
  if (&cdr == this)
    return;
  // Positions, flags and blocks are noted before the exchange, because changing the blocks would
  // lose them.
  const size_t rd[2] = {offset_of(rd_ptr()), cdr.offset_of(cdr.rd_ptr())};
  const size_t wr[2] = {offset_of(wr_ptr()), cdr.offset_of(cdr.wr_ptr())};
  const MB::Message_Flags flags[2] = {start_.flags(), cdr.start_.flags()};
  QEL_Data_Block *const db[2] = {start_.data_block(), cdr.start_.data_block()};
  // No reference changes hands: neither block may release on the swap.
  start_.set_flags(MB::DONT_DELETE);
  cdr.start_.set_flags(MB::DONT_DELETE);
  start_.data_block(db[1]);
  cdr.start_.data_block(db[0]);
  // The flags travel with the blocks, so each stream keeps the right answer to whether it may
  // release what it now holds. Clearing first removes the temporary flag.
  start_.clr_flags(~MB::Message_Flags{0});
  start_.set_flags(flags[1]);
  cdr.start_.clr_flags(~MB::Message_Flags{0});
  cdr.start_.set_flags(flags[0]);
  QEL_InputCDR *const stream[2] = {this, &cdr};
  for (int i = 0; i < 2; ++i) {
    // Each takes the other's positions, as far as they fit.
    const size_t size = stream[i]->start_.size();
    // A write position beyond the buffer gives an empty frame at 0, and a read position beyond the
    // write position is pulled back to it.
    const size_t w = wr[1 - i] <= size ? wr[1 - i] : 0;
    const size_t r = rd[1 - i] <= w ? rd[1 - i] : w;
    stream[i]->frame(r, w);
  }
  std::swap(do_byte_swap_, cdr.do_byte_swap_);
  std::swap(major_version_, cdr.major_version_);
  std::swap(minor_version_, cdr.minor_version_);
  // The blocks changed streams but not addresses, so the origins and pieces stay right as they
  // are.
  std::swap(origin_, cdr.origin_);
  std::swap(pieces_, cdr.pieces_);
  sync_fast_end();
  cdr.sync_fast_end();
}

QEL_Data_Block *QEL_InputCDR::clone_from(QEL_InputCDR &cdr) {
  if (&cdr == this)
    return start_.data_block();
  // Brings cdr's origin and pieces, which fit the old addresses; copy_pieces replaces them below.
  take_settings(cdr);
  QEL_Data_Block *const source = cdr.start_.data_block();
  if (source == nullptr) {
    start_.reset(); // nothing to copy
    pieces_.reset();
    load_position();
    return start_.data_block();
  }
  // The octets from cdr's aligned start (or from its read position, when
  // that lies before) to its write position.
  char *const aligned =
      QEL_CDR::ptr_align_binary(cdr.start_.base(), QEL_CDR::MAX_ALIGNMENT);
  const char *const crd = cdr.rd_ptr();
  const char *const cwr = cdr.wr_ptr() > crd ? cdr.wr_ptr() : crd;
  const char *const from = crd >= aligned ? aligned : crd;
  const size_t n = static_cast<size_t>(cwr - from);
  const size_t lead =
      reinterpret_cast<uintptr_t>(from) % QEL_CDR::MAX_ALIGNMENT;
  QEL_Data_Block *result = start_.data_block();
  // Room for the octets, for the lead that keeps their address modulo 8, and for what aligning the
  // base may skip.
  const size_t needed = n + lead + QEL_CDR::MAX_ALIGNMENT;
  // Storage the stream was given and does not free (a caller's buffer it
  // reuses for every copy) is written too; a block shared with other
  // readers never is.
  if (result == nullptr || result->reference_count() != 1 ||
      start_.size() < needed) {
    QEL_Data_Block *const fresh =
        source->clone_nocopy(0, n + 2 * QEL_CDR::MAX_ALIGNMENT);
    if (fresh == nullptr)
      return nullptr;
    // The old block goes to the caller, unreleased.
    start_.set_flags(MB::DONT_DELETE);
    start_.data_block(fresh);
    start_.clr_flags(MB::DONT_DELETE);
  }
  QEL_CDR::mb_align(&start_);
  // Keeps the address of `from` modulo 8, so padding between values still has the same length.
  char *const to = start_.rd_ptr() + lead;
  if (n != 0)
    std::memcpy(to, from, n);
  copy_pieces(cdr, from, to);
  // The read position keeps its distance from `from`, so octets that cdr has already read stay in
  // front of it.
  frame(offset_of(to + (crd - from)), offset_of(to + n));
  // Either the replaced block, whose reference is now the caller's, or the block still in use here
  // when its storage was enough.
  return result;
}

bool QEL_InputCDR::copy_unread(const QEL_InputCDR &cdr) {
  const QEL_Data_Block *const db = start_.data_block();
  // Refusals come before any change, so the caller can fall back on another way of copying. A
  // stream with pieces is refused because one origin could not describe it.
  if (&cdr == this || cdr.pieces_ != nullptr || db == nullptr ||
      db->reference_count() != 1)
    return false;
  const size_t n = cdr.length();
  // Where the read position lies in the 8-octet alignment cycle: with the address at 6 and the
  // origin at 3 it is 3, so the copy starts 3 octets after an aligned address.
  const uintptr_t phase = (reinterpret_cast<uintptr_t>(cdr.rd_) - cdr.origin_) %
                          QEL_CDR::MAX_ALIGNMENT;
  char *const origin =
      QEL_CDR::ptr_align_binary(start_.base(), QEL_CDR::MAX_ALIGNMENT);
  char *const to = origin + phase;
  if (static_cast<size_t>(to - start_.base()) + n > start_.size())
    return false;
  if (n != 0)
    std::memcpy(to, cdr.rd_, n);
  // Must come before origin_ is set, since it brings in cdr's origin, which belongs to other
  // addresses.
  take_settings(cdr); // in one piece: no pieces taken
  good_bit_ = true;
  origin_ = reinterpret_cast<uintptr_t>(origin) % QEL_CDR::MAX_ALIGNMENT;
  start_.rd_ptr(to);
  start_.wr_ptr(to + n);
  // Set directly instead of through load_position: the fit in the buffer was checked above.
  rd_ = to;
  end_ = to + n;
  sync_fast_end();
  return true;
}

void QEL_InputCDR::reset_contents() {
  QEL_Data_Block *const db = start_.data_block();
  // A new block takes the old one's place, so other streams sharing the old one keep their data.
  QEL_Data_Block *const fresh = db == nullptr ? nullptr : db->clone_nocopy();
  if (fresh != nullptr) {
    start_.data_block(fresh);
    start_.clr_flags(MB::DONT_DELETE);
  } else {
    start_.reset(); // no memory for a fresh one: nothing left to read
  }
  origin_ = 0;
  pieces_.reset();
  load_position();
}

void QEL_InputCDR::drop_buffer() {
  // Replaced while the flag still tells whether the old block is ours to release; the flag is
  // cleared afterwards.
  start_.data_block(nullptr);
  start_.clr_flags(MB::DONT_DELETE);
  origin_ = 0;
  pieces_.reset();
  load_position();
}

int QEL_InputCDR::steal_from(QEL_InputCDR &cdr) {
  if (&cdr == this)
    return 0;
  QEL_Data_Block *const db = cdr.start_.data_block();
  QEL_Data_Block *const shared = db == nullptr ? nullptr : db->duplicate();
  // Gives up before either stream has changed.
  if (db != nullptr && shared == nullptr)
    return -1;
  start_.data_block(shared);
  start_.clr_flags(MB::DONT_DELETE);
  if (shared != nullptr)
    frame(cdr.offset_of(cdr.rd_ptr()), cdr.offset_of(cdr.wr_ptr()));
  else
    load_position();
  // The fields are taken one by one because the character translators, which take_settings would
  // copy too, stay those of this stream.
  do_byte_swap_ = cdr.do_byte_swap_;
  major_version_ = cdr.major_version_;
  minor_version_ = cdr.minor_version_;
  origin_ = cdr.origin_;
  pieces_ = cdr.pieces_;
  sync_fast_end();
  // Ends the sharing: cdr gives up its reference and this stream keeps the duplicate.
  cdr.reset_contents();
  return 0;
}

QEL_Message_Block *QEL_InputCDR::steal_contents() {
  // Reads move rd_ and not start_, so the position is written back before start_ is cloned.
  store_position();
  QEL_Message_Block *const block = start_.clone();
  if (block == nullptr)
    return nullptr;
  QEL_Data_Block *const db = start_.data_block();
  if (db != nullptr) {
    QEL_Data_Block *const copy = db->clone();
    if (copy == nullptr) {
      // Without a copy for the stream to keep, the clone is released and the stream keeps its
      // block and position.
      block->release();
      errno = ENOMEM;
      return nullptr;
    }
    start_.data_block(copy);
  }
  start_.clr_flags(MB::DONT_DELETE);
  QEL_CDR::mb_align(&start_);
  origin_ = 0;
  pieces_.reset();
  load_position();
  return block;
}
