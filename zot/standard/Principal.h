#ifndef ZOT_PRINCIPAL_H
#define ZOT_PRINCIPAL_H

// A reference-counted holder of an octet sequence naming a principal.

#include <atomic>

#include "zot/sequences/Basic_Sequences.h"

namespace CORBA {

class Principal {
public:
  // One reference, held by the creator.
  Principal() = default;
  Principal(const Principal &) = delete;
  Principal &operator=(const Principal &) = delete;

  void _add_ref() { refcount_.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the principal with its last reference.
  void _remove_ref() {
    if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete this;
  }
  ULong _refcount_value() const {
    return refcount_.load(std::memory_order_relaxed);
  }

  OctetSeq id;

private:
  ~Principal() = default;

  std::atomic<ULong> refcount_{1};
};

// Null is the length 0; otherwise the length of `id` and its octets. No
// fragmentation step.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, Principal *p);
// A length of 0 gives null; otherwise a new Principal owned by the caller
// (null, ENOMEM and false when it cannot be made). A length larger than
// the octets left fails before anything is allocated, with null.
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, Principal *&p);

} // namespace CORBA

#endif // ZOT_PRINCIPAL_H
