#include "zot/sequences/Unbounded_Octet_Sequence.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "qel/CDR_Base.h"
#include "qel/Message_Block.h"

namespace {

const char *align8(const char *p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return p + ((QEL_CDR::MAX_ALIGNMENT - a % QEL_CDR::MAX_ALIGNMENT) %
              QEL_CDR::MAX_ALIGNMENT);
}

// A block holding mb's readable octets that the caller may keep: a new
// reference to mb's data block, or, for a DONT_DELETE view (whose buffer
// goes away with its owner), an 8-aligned copy with the read and write
// positions at the same distances from the aligned start. Null when no
// memory is left or a view's octets lie before its aligned start.
QEL_Message_Block *keepable(const QEL_Message_Block *mb) {
  if ((mb->flags() & QEL_Message_Block::DONT_DELETE) == 0)
    return mb->duplicate();
  const char *const aligned = align8(mb->base());
  if (mb->rd_ptr() < aligned)
    return nullptr;
  QEL_Message_Block *const copy =
      new (std::nothrow) QEL_Message_Block(*mb, QEL_CDR::MAX_ALIGNMENT);
  if (copy == nullptr)
    return nullptr;
  if (copy->data_block() == nullptr) {
    copy->release();
    return nullptr;
  }
  char *const start = copy->rd_ptr();
  copy->rd_ptr(start + (mb->rd_ptr() - aligned));
  copy->wr_ptr(start + (mb->wr_ptr() - aligned));
  return copy;
}

} // namespace

namespace ZOT {

typedef unbounded_value_sequence<CORBA::Octet> Octets;

Octets::unbounded_value_sequence(CORBA::ULong maximum)
    : maximum_(maximum), buffer_(allocbuf(maximum)), release_(true) {}

Octets::unbounded_value_sequence(CORBA::ULong maximum, CORBA::ULong length,
                                 value_type *data, CORBA::Boolean release)
    : maximum_(maximum), length_(length), buffer_(data), release_(release) {}

Octets::unbounded_value_sequence(CORBA::ULong length,
                                 const QEL_Message_Block *mb) {
  // The octets are taken as contiguous in this one block: a length past
  // its end (octets continuing in a next block, or not there at all) is
  // not shared, and the sequence stays empty for the caller to copy.
  if (mb == nullptr || length > mb->length())
    return;
  mb_ = keepable(mb);
  if (mb_ == nullptr)
    return;
  buffer_ = reinterpret_cast<value_type *>(mb_->rd_ptr());
  maximum_ = length_ = length;
  mb_->wr_ptr(mb_->rd_ptr() + length);
}

Octets::unbounded_value_sequence(const unbounded_value_sequence &rhs)
    : maximum_(rhs.maximum_), length_(rhs.length_) {
  if (rhs.maximum_ == 0 || rhs.buffer_ == nullptr)
    return;
  buffer_ = allocbuf(rhs.maximum_);
  release_ = true;
  if (rhs.mb_ == nullptr) {
    std::memcpy(buffer_, rhs.buffer_, rhs.length_);
    return;
  }
  // Gather the readable octets of the shared chain, in order.
  size_t filled = 0;
  for (const QEL_Message_Block *b = rhs.mb_; b != nullptr && filled < maximum_;
       b = b->cont()) {
    const size_t n = std::min(b->length(), maximum_ - filled);
    std::memcpy(buffer_ + filled, b->rd_ptr(), n);
    filled += n;
  }
}

Octets &Octets::operator=(const unbounded_value_sequence &rhs) {
  unbounded_value_sequence copy(rhs);
  swap(copy);
  return *this;
}

Octets::~unbounded_value_sequence() {
  QEL_Message_Block::release(mb_);
  if (release_)
    freebuf(buffer_);
}

void Octets::make_private(CORBA::ULong length) {
  value_type *const fresh = allocbuf(length);
  if (buffer_ != nullptr)
    std::memcpy(fresh, buffer_, std::min(length, length_));
  unbounded_value_sequence grown(length, length, fresh, true);
  swap(grown);
}

void Octets::length(CORBA::ULong length) {
  if (length > maximum_ || mb_ != nullptr) {
    make_private(length);
    return;
  }
  if (buffer_ == nullptr) {
    buffer_ = allocbuf(maximum_);
    release_ = true;
  }
  length_ = length;
}

Octets::value_type *Octets::get_buffer(CORBA::Boolean orphan) {
  if (!orphan) {
    if (buffer_ == nullptr) {
      buffer_ = allocbuf(maximum_);
      release_ = true;
    }
    return buffer_;
  }
  if (!release_)
    return nullptr;
  value_type *const buffer = buffer_;
  buffer_ = nullptr;
  maximum_ = length_ = 0;
  release_ = false;
  return buffer;
}

void Octets::replace(CORBA::ULong maximum, CORBA::ULong length,
                     value_type *data, CORBA::Boolean release) {
  unbounded_value_sequence adopted(maximum, length, data, release);
  swap(adopted);
}

void Octets::swap(unbounded_value_sequence &rhs) noexcept {
  std::swap(maximum_, rhs.maximum_);
  std::swap(length_, rhs.length_);
  std::swap(buffer_, rhs.buffer_);
  std::swap(release_, rhs.release_);
  std::swap(mb_, rhs.mb_);
}

} // namespace ZOT
