#ifndef ZOT_ORB_H
#define ZOT_ORB_H

// CORBA::ORB, the application's handle on one ORB core, reference counted,
// and CORBA::ORB_init, through which an application obtains one.
//
// Built so far: the handle with its reference count, its core and its user
// exception InvalidName; ORB_init makes and binds a core under the name it
// is given (the options, the service configuration and the core's start-up
// arrive with ORB initialisation).

#include <atomic>

#include "zot/CORBA_Fwd.h"
#include "zot/User_Exception_T.h"

namespace CORBA {

class ORB;
typedef ORB *ORB_ptr;

class ORB {
public:
  // No object of that name can be found.
  class InvalidName : public ZOT_User_Exception_T<InvalidName> {
  public:
    InvalidName();
    InvalidName(const InvalidName &) = default;
    InvalidName &operator=(const InvalidName &) = default;
    ~InvalidName() override;
    // It never travels: no TypeCode in this library.
    TypeCode_ptr _zot_type() const override { return nullptr; }
  };

  ORB(const ORB &) = delete;
  ORB &operator=(const ORB &) = delete;

  static ORB_ptr _duplicate(ORB_ptr orb);
  static ORB_ptr _nil() { return nullptr; }
  // A new ORB object of `orb_core`, or null with ENOMEM.
  static ORB_ptr _zot_make_ORB(ZOT_ORB_Core *orb_core);

  void _add_ref() { refcount_.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the object with its last reference.
  void _remove_ref();
  ZOT_ORB_Core *orb_core() const { return orb_core_; }

private:
  explicit ORB(ZOT_ORB_Core *orb_core) : orb_core_(orb_core) {}
  ~ORB() = default;

  std::atomic<ULong> refcount_{1};
  ZOT_ORB_Core *const orb_core_;
};

// Drops one reference; nil is ignored.
void release(ORB_ptr orb);
inline Boolean is_nil(ORB_ptr orb) {
  return orb == nullptr;
}

// The ORB bound under `orb_name` ("" for null), made when there is none.
// CORBA::BAD_PARAM for a count that disagrees with the vector,
// CORBA::NO_MEMORY when the core cannot be made, CORBA::INTERNAL when it
// cannot be bound. A new reference (nil until start-up makes the ORB
// object).
ORB_ptr ORB_init(int &argc, char **argv, const char *orb_name = nullptr);

// The exception's CDR form: it never travels, so both fail (MARSHAL).
[[nodiscard]] bool operator<<(ZOT_OutputCDR &, const ORB::InvalidName &);
[[nodiscard]] bool operator>>(ZOT_InputCDR &, ORB::InvalidName &);

} // namespace CORBA

#endif // ZOT_ORB_H
