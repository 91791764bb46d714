#ifndef ZOT_GENERIC_SEQUENCE_T_H
#define ZOT_GENERIC_SEQUENCE_T_H

// The state and rules shared by the value, string and reference sequences:
// maximum, length, buffer, and whether the sequence owns the buffer (and
// its elements). Only unbounded sequences exist in the system.

#include <utility>

#include "zot/types/Basic_Types.h"

namespace ZOT {
namespace details {

template <typename T, class ALLOCATION_TRAITS, class ELEMENT_TRAITS>
class generic_sequence {
public:
  typedef T value_type;
  typedef ALLOCATION_TRAITS allocation_traits;
  typedef ELEMENT_TRAITS element_traits;

  generic_sequence() = default;
  // `maximum` default elements, length 0.
  explicit generic_sequence(CORBA::ULong maximum)
      : maximum_(maximum), buffer_(allocbuf(maximum)), release_(true) {}
  // Adopts the four values (`data` must come from allocbuf when `release`).
  generic_sequence(CORBA::ULong maximum, CORBA::ULong length, value_type *data,
                   CORBA::Boolean release = false)
      : maximum_(maximum), length_(length), buffer_(data), release_(release) {}
  // A deep copy in a buffer of the source's maximum.
  generic_sequence(const generic_sequence &rhs)
      : maximum_(rhs.maximum_), length_(rhs.length_) {
    if (rhs.maximum_ == 0 || rhs.buffer_ == nullptr)
      return;
    Buffer copy(allocbuf(rhs.maximum_));
    element_traits::copy_range(rhs.buffer_, rhs.buffer_ + rhs.length_,
                               copy.get());
    buffer_ = copy.release();
    release_ = true;
  }
  generic_sequence &operator=(const generic_sequence &rhs) {
    generic_sequence copy(rhs);
    swap(copy);
    return *this;
  }
  ~generic_sequence() {
    if (release_)
      freebuf(buffer_);
  }

  CORBA::ULong maximum() const { return maximum_; }
  CORBA::ULong length() const { return length_; }
  CORBA::Boolean release() const { return release_; }

  void length(CORBA::ULong length) {
    if (length > maximum_) {
      grow(length);
      return;
    }
    if (buffer_ == nullptr) {
      buffer_ = allocbuf(maximum_);
      release_ = true;
    } else if (length < length_ && release_) {
      element_traits::release_range(buffer_ + length, buffer_ + length_);
    }
    length_ = length;
  }

  // `i` must be below the length.
  const value_type &operator[](CORBA::ULong i) const { return buffer_[i]; }
  value_type &operator[](CORBA::ULong i) { return buffer_[i]; }

  const value_type *get_buffer() const { return buffer_; }
  // Without `orphan`: the buffer, made (maximum default elements, owned)
  // when there is none. With `orphan`: null unless the sequence owns its
  // buffer; otherwise the buffer is the caller's (freebuf) and the
  // sequence is left empty.
  value_type *get_buffer(CORBA::Boolean orphan = false) {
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
    maximum_ = length_ = 0;
    buffer_ = nullptr;
    release_ = false;
    return buffer;
  }

  void replace(CORBA::ULong maximum, CORBA::ULong length, value_type *data,
               CORBA::Boolean release = false) {
    generic_sequence adopted(maximum, length, data, release);
    swap(adopted);
  }

  void swap(generic_sequence &rhs) noexcept {
    std::swap(maximum_, rhs.maximum_);
    std::swap(length_, rhs.length_);
    std::swap(buffer_, rhs.buffer_);
    std::swap(release_, rhs.release_);
  }

  static value_type *allocbuf(CORBA::ULong maximum) {
    return allocation_traits::allocbuf(maximum);
  }
  static void freebuf(value_type *buffer) {
    allocation_traits::freebuf(buffer);
  }

private:
  // A new buffer that goes back if an element copy throws.
  class Buffer {
  public:
    explicit Buffer(value_type *p) : p_(p) {}
    ~Buffer() { allocation_traits::freebuf(p_); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    value_type *get() const { return p_; }
    value_type *release() {
      value_type *const p = p_;
      p_ = nullptr;
      return p;
    }

  private:
    value_type *p_;
  };

  // A buffer of exactly `length` slots: the elements kept, defaults after
  // them.
  void grow(CORBA::ULong length) {
    Buffer fresh(allocation_traits::allocbuf_noinit(length));
    value_type *const slots = fresh.get();
    if (buffer_ == nullptr) {
      element_traits::initialize_range(slots, slots + length);
    } else {
      element_traits::initialize_range(slots + length_, slots + length);
      // An owned buffer gives its elements up; a borrowed one is copied,
      // so that its owner keeps what it holds.
      if (release_)
        element_traits::move_range(buffer_, buffer_ + length_, slots);
      else
        element_traits::copy_range(buffer_, buffer_ + length_, slots);
    }
    generic_sequence grown(length, length, fresh.release(), true);
    swap(grown);
  }

  CORBA::ULong maximum_ = 0;
  CORBA::ULong length_ = 0;
  value_type *buffer_ = nullptr;
  CORBA::Boolean release_ = false;
};

} // namespace details
} // namespace ZOT

#endif // ZOT_GENERIC_SEQUENCE_T_H
