#include "zot/cdr/OutputCDR.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "zot/cdr/GIOP_Fragmentation_Strategy.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/ORB_Constants.h"
#include "zot/cdr/CDR_Failure.h"
#include "zot/types/SystemException.h"

ZOT_OutputCDR::ZOT_OutputCDR(size_t size, int byte_order,
                             QEL_Allocator *buffer_allocator,
                             QEL_Allocator *data_block_allocator,
                             QEL_Allocator *message_block_allocator,
                             size_t memcpy_tradeoff, CORBA::Octet major_version,
                             CORBA::Octet minor_version)
    : QEL_OutputCDR(size, byte_order, buffer_allocator, data_block_allocator,
                    message_block_allocator, memcpy_tradeoff, major_version,
                    minor_version),
      fragmentation_strategy_(nullptr) {}

ZOT_OutputCDR::ZOT_OutputCDR(char *data, size_t size, int byte_order,
                             QEL_Allocator *buffer_allocator,
                             QEL_Allocator *data_block_allocator,
                             QEL_Allocator *message_block_allocator,
                             size_t memcpy_tradeoff, CORBA::Octet major_version,
                             CORBA::Octet minor_version)
    : QEL_OutputCDR(data, size, byte_order, buffer_allocator,
                    data_block_allocator, message_block_allocator,
                    memcpy_tradeoff, major_version, minor_version),
      fragmentation_strategy_(nullptr) {}

ZOT_OutputCDR::ZOT_OutputCDR(
    char *data, size_t size, int byte_order, QEL_Allocator *buffer_allocator,
    QEL_Allocator *data_block_allocator, QEL_Allocator *message_block_allocator,
    size_t memcpy_tradeoff,
    ZOT_GIOP_Fragmentation_Strategy *fragmentation_strategy,
    CORBA::Octet major_version, CORBA::Octet minor_version)
    : QEL_OutputCDR(data, size, byte_order, buffer_allocator,
                    data_block_allocator, message_block_allocator,
                    memcpy_tradeoff, major_version, minor_version),
      fragmentation_strategy_(fragmentation_strategy) {
  watch_strategy();
}

ZOT_OutputCDR::ZOT_OutputCDR(QEL_Message_Block *data, int byte_order,
                             size_t memcpy_tradeoff, CORBA::Octet major_version,
                             CORBA::Octet minor_version)
    : QEL_OutputCDR(data, byte_order, memcpy_tradeoff, major_version,
                    minor_version),
      fragmentation_strategy_(nullptr) {}

ZOT_OutputCDR::ZOT_OutputCDR(
    QEL_Data_Block *data_block, int byte_order,
    QEL_Allocator *message_block_allocator, size_t memcpy_tradeoff,
    ZOT_GIOP_Fragmentation_Strategy *fragmentation_strategy,
    CORBA::Octet major_version, CORBA::Octet minor_version)
    : QEL_OutputCDR(data_block, byte_order, message_block_allocator,
                    memcpy_tradeoff, major_version, minor_version),
      fragmentation_strategy_(fragmentation_strategy) {
  watch_strategy();
}

ZOT_OutputCDR::~ZOT_OutputCDR() = default;

void ZOT_OutputCDR::watch_strategy() {
  if (fragmentation_strategy_ != nullptr)
    watched_length(fragmentation_strategy_->unchecked_length());
}

bool ZOT_OutputCDR::ask_strategy(size_t pending_alignment,
                                 size_t pending_length) {
  return fragmentation_strategy_ == nullptr ||
         fragmentation_strategy_->fragment(*this, pending_alignment,
                                           pending_length) == 0;
}

bool ZOT_OutputCDR::write_string_in_parts(const CORBA::Char *x) {
  // Only a translator knows the string's length on the wire, and a
  // strategy that names no maximum has no place to cut it: offered whole,
  // as a string always is otherwise.
  if (char_translator() != nullptr ||
      fragmentation_strategy_->unchecked_length() == 0)
    return fragment_stream(1, 1) && write_string(x);
  const size_t length = std::strlen(x) + 1; // with its terminating zero
  if (length > UINT32_MAX)
    return false;
  if (!fragment_stream(4, 4) || !write_ulong(static_cast<CORBA::ULong>(length)))
    return false;
  return write_in_parts(length, 1, 1, [this, x](size_t at, size_t n) {
    return write_char_array(x + at, static_cast<CORBA::ULong>(n));
  });
}

bool ZOT_OutputCDR::write_array_in_parts(const void *x, size_t size,
                                         size_t align, CORBA::ULong length) {
  const char *const values = static_cast<const char *>(x);
  return write_in_parts(size * length, size, align,
                        [this, values, size, align](size_t at, size_t n) {
                          return write_array_by_reference(
                              values + at, size, align,
                              static_cast<CORBA::ULong>(n / size));
                        });
}

bool ZOT_OutputCDR::write_octet_blocks(const QEL_Message_Block *mb) {
  if (fragmentation_strategy_ == nullptr ||
      within_watched_length(QEL_CDR::total_length(mb, nullptr)))
    return write_octet_array_mb(mb);
  for (const QEL_Message_Block *block = mb; block != nullptr;
       block = block->cont()) {
    if (block->length() == 0)
      continue;
    QEL_Data_Block *const db = block->data_block();
    if (db == nullptr)
      return write_octet_array_mb(block); // refused as the framework does
    const char *const start = block->rd_ptr();
    const bool written = write_in_parts(
        block->length(), 1, 1, [this, db, start](size_t at, size_t n) {
          // The part alone, over the block's data (no reference of its
          // own: the chained link takes one if it is kept).
          QEL_Message_Block part(db, QEL_Message_Block::DONT_DELETE);
          part.rd_ptr(start + at);
          part.wr_ptr(start + at + n);
          return write_octet_array_mb(&part);
        });
    if (!written)
      return false;
  }
  return true;
}

namespace {

// The allocator of a block over a CORBA string: the block frees the string
// as CORBA::string_free does (the heap's arrays, as the base allocates).
class String_Allocator final : public QEL_New_Allocator {
public:
  void free(void *ptr) override {
    CORBA::string_free(static_cast<char *>(ptr));
  }
};

// The same for an array of octets a sequence let go of.
class Octets_Allocator final : public QEL_New_Allocator {
public:
  void free(void *ptr) override { delete[] static_cast<CORBA::Octet *>(ptr); }
};

String_Allocator string_allocator;
Octets_Allocator octets_allocator;

struct String_Free {
  void operator()(CORBA::Char *s) const { CORBA::string_free(s); }
};

} // namespace

bool ZOT_OutputCDR::write_given(char *data, size_t n, QEL_Allocator &owner) {
  QEL_Data_Block *const db = QEL_Data_Block::make(
      n, QEL_Message_Block::MSG_DATA, data, &owner, nullptr, 0, nullptr);
  if (db == nullptr) {
    owner.free(data);
    errno = ENOMEM;
    return false;
  }
  QEL_Message_Block view(db, 0, nullptr); // releases the block's reference
  view.wr_ptr(n);
  return write_octet_blocks(&view);
}

template <class Write> bool ZOT_OutputCDR::write_copied(Write write) {
  // A given buffer is freed once written: the stream may not refer to it.
  const bool refer = refer_to_caller_arrays();
  refer_to_caller_arrays(false);
  const bool written = write();
  refer_to_caller_arrays(refer);
  return written;
}

bool ZOT_OutputCDR::write_string_given(CORBA::Char *x) {
  std::unique_ptr<CORBA::Char, String_Free> given(x);
  const size_t length = x != nullptr ? std::strlen(x) : 0;
  if (!send_given_buffers_ || x == nullptr || length < caller_array_minimum ||
      length >= UINT32_MAX || char_translator() != nullptr ||
      (fragmentation_strategy_ != nullptr &&
       !within_watched_length(length + 16)))
    return write_copied([this, x] { return *this << x; });
  // The length word as the insertion operator offers it, then the
  // characters and their terminating zero in a block of their own.
  if (!fragment_stream(1, 1) ||
      !write_ulong(static_cast<CORBA::ULong>(length + 1)))
    return false;
  return write_given(given.release(), length + 1, string_allocator);
}

bool ZOT_OutputCDR::write_octets_given(CORBA::Octet *x, CORBA::ULong length) {
  if (x == nullptr || length == 0) {
    delete[] x;
    return true;
  }
  if (!send_given_buffers_ || length < caller_array_minimum) {
    const std::unique_ptr<CORBA::Octet[]> given(x);
    return write_copied(
        [this, x, length] { return write_array_in_parts(x, 1, 1, length); });
  }
  return write_given(reinterpret_cast<char *>(x), length, octets_allocator);
}

size_t ZOT_OutputCDR::next_part(size_t left, size_t size, size_t align) {
  const size_t eight = QEL_CDR::MAX_ALIGNMENT;
  const size_t limit = fragmentation_strategy_->unchecked_length();
  // A strategy that names no maximum has no place to cut an array at: it
  // goes whole, unasked, as arrays always did.
  if (limit == 0)
    return left;
  // Whole values within `room`.
  const auto values_in = [size](size_t room) { return room - room % size; };
  size_t at = QEL_CDR::align_binary(total_length(), align);
  if (at < limit && values_in(limit - at) != 0)
    return std::min(left, values_in(limit - at));
  // Past the maximum where no cut may be made (a value before went over
  // it): on to the next place where one may.
  if (at >= limit && at % eight != 0)
    return std::min(left, QEL_CDR::align_binary(at, eight) - at);
  const size_t before = total_length();
  if (!fragment_stream(align, left))
    return 0;
  if (total_length() >= before)
    return left; // not cut: the version has no fragments
  at = QEL_CDR::align_binary(total_length(), align);
  const size_t room = at < limit ? values_in(limit - at) : 0;
  return std::min(left, room != 0 ? room : size);
}

int ZOT_OutputCDR::offset(const char *pos) const {
  const uintptr_t p = reinterpret_cast<uintptr_t>(pos);
  const QEL_Message_Block *const last = current();
  size_t count = 0;
  bool found = false;
  for (const QEL_Message_Block *mb = begin(); mb != nullptr; mb = mb->cont()) {
    const uintptr_t rd = reinterpret_cast<uintptr_t>(mb->rd_ptr());
    const uintptr_t wr = reinterpret_cast<uintptr_t>(mb->wr_ptr());
    if (found)
      count += mb->length();
    else if (p >= rd && p <= wr) {
      found = true;
      count = wr - p;
    }
    if (mb == last) {
      if (found && count <= INT32_MAX)
        return static_cast<int>(count);
      break;
    }
  }
  throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
}

void ZOT_OutputCDR::throw_stub_exception(int error_num) {
  ZOT::raise_cdr_failure(error_num, ZOT::CDR_Side::CLIENT, CORBA::OMGVMCID | 5,
                         CORBA::COMPLETED_NO);
}

void ZOT_OutputCDR::throw_skel_exception(int error_num) {
  ZOT::raise_cdr_failure(error_num, ZOT::CDR_Side::SERVER, CORBA::OMGVMCID | 5,
                         CORBA::COMPLETED_YES);
}

void ZOT_OutputCDR::reset_vt_indirect_maps() {
  if (repo_id_map_.get() != nullptr)
    repo_id_map_->unbind_all();
  if (value_map_.get() != nullptr)
    value_map_->unbind_all();
}
