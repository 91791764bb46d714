#ifndef ZOT_UNBOUNDED_OCTET_SEQUENCE_H
#define ZOT_UNBOUNDED_OCTET_SEQUENCE_H

// Octet sequences. Besides a plain array, an octet sequence can share the
// bytes of a message block: received octets are then never copied, and the
// block (a counted reference) lives as long as the sequence, so the
// sequence outlives the stream it was read from. While a block is shared
// the sequence does not own its buffer and maximum equals length; changing
// the length makes a private copy first.

#include "zot/sequences/Unbounded_Value_Sequence_T.h"

class QEL_Message_Block;

namespace ZOT {

template <> class unbounded_value_sequence<CORBA::Octet> {
public:
  typedef CORBA::Octet value_type;
  typedef CORBA::Octet element_type;
  typedef const CORBA::Octet const_value_type;

  unbounded_value_sequence() = default;
  explicit unbounded_value_sequence(CORBA::ULong maximum);
  unbounded_value_sequence(CORBA::ULong maximum, CORBA::ULong length,
                           value_type *data, CORBA::Boolean release = false);
  // Shares the `length` octets at mb's read position: a new reference to
  // mb's data, or, when mb is itself a DONT_DELETE view, an 8-aligned copy
  // whose read and write positions keep their distance from the aligned
  // start. Without memory for either the sequence stays empty.
  unbounded_value_sequence(CORBA::ULong length, const QEL_Message_Block *mb);
  // A private copy (a shared block's bytes gathered along its chain).
  unbounded_value_sequence(const unbounded_value_sequence &rhs);
  // Takes rhs's octets over as they are (its array, view or block),
  // leaving rhs empty.
  unbounded_value_sequence(unbounded_value_sequence &&rhs) noexcept {
    swap(rhs);
  }
  unbounded_value_sequence &operator=(const unbounded_value_sequence &rhs);
  ~unbounded_value_sequence();

  CORBA::ULong maximum() const { return maximum_; }
  CORBA::ULong length() const { return length_; }
  CORBA::Boolean release() const { return release_; }
  void length(CORBA::ULong length);

  const value_type &operator[](CORBA::ULong i) const { return buffer_[i]; }
  value_type &operator[](CORBA::ULong i) { return buffer_[i]; }

  const value_type *get_buffer() const { return buffer_; }
  value_type *get_buffer(CORBA::Boolean orphan = false);
  void replace(CORBA::ULong maximum, CORBA::ULong length, value_type *data,
               CORBA::Boolean release = false);
  // The shared block, or null.
  QEL_Message_Block *mb() const { return mb_; }
  void swap(unbounded_value_sequence &rhs) noexcept;

  static value_type *allocbuf(CORBA::ULong maximum) {
    return new value_type[maximum];
  }
  static void freebuf(value_type *buffer) { delete[] buffer; }

private:
  // A private owned array of `length` octets holding the first
  // min(length, current length) octets; the block is dropped.
  void make_private(CORBA::ULong length);

  CORBA::ULong maximum_ = 0;
  CORBA::ULong length_ = 0;
  value_type *buffer_ = nullptr;
  CORBA::Boolean release_ = false;
  QEL_Message_Block *mb_ = nullptr;
};

} // namespace ZOT

#endif // ZOT_UNBOUNDED_OCTET_SEQUENCE_H
