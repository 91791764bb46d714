#ifndef ZOT_PI_INTERCEPTOR_LIST_H
#define ZOT_PI_INTERCEPTOR_LIST_H

// The interceptors of one kind registered with an ORB, in registration
// order, each with the details it was registered with. Filled while the ORB
// initialises and only read afterwards: no lock. Destroying them leaves
// the size as it was.

#include <cerrno>
#include <cstring>

#include "qel/Array_Base.h"
#include "zot/policies/Policy.h"
#include "zot/PI/ORBInitInfo.h"
#include "zot/PI/PI_Raise.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/Debug.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace ZOT {

template <class Interceptor, class Details> class Interceptor_List {
public:
  typedef typename Interceptor::_ptr_type Interceptor_ptr;

  struct Registered {
    typename Interceptor::_var_type interceptor;
    Details details;
  };

  // INV_OBJREF for nil; DuplicateName for a non-empty name already
  // registered (empty names may repeat).
  void add_interceptor(Interceptor_ptr interceptor) {
    check_new(interceptor);
    append(interceptor, Details());
  }
  // The same; the details come from `policies` first (nothing is
  // registered when they are refused).
  void add_interceptor(Interceptor_ptr interceptor,
                       const CORBA::PolicyList &policies) {
    check_new(interceptor);
    Details details;
    details.apply_policies(policies);
    append(interceptor, details);
  }

  // Destroys the interceptors first to last (the first exception stops it
  // and is swallowed), then lets go of every one. The entries stay, nil, so
  // that the size the calls read without a lock does not change; the
  // caller makes sure that no call reads an entry any more.
  void destroy_interceptors() {
    const size_t len = interceptors_.size();
    try {
      for (size_t k = 0; k < len; ++k)
        interceptors_[k].interceptor->destroy();
    } catch (...) {
      ZOTLIB_TRACE(3, LM_DEBUG,
                   "ZOT (%P|%t) - Exception in "
                   "Interceptor_List::destroy_interceptors ()\n");
    }
    for (size_t k = 0; k < len; ++k)
      interceptors_[k].interceptor = Interceptor::_nil();
  }

  size_t size() const { return interceptors_.size(); }
  Interceptor_ptr interceptor(size_t index) const {
    return interceptors_[index].interceptor.in();
  }
  const Details &details(size_t index) const {
    return interceptors_[index].details;
  }

private:
  void check_new(Interceptor_ptr interceptor) {
    if (CORBA::is_nil(interceptor))
      throw CORBA::INV_OBJREF(CORBA::SystemException::_zot_minor_code(
                                  UNKNOWN_LOCATION_CODE, EINVAL),
                              CORBA::COMPLETED_NO);
    if (interceptors_.size() == 0)
      return;
    CORBA::String_var name = interceptor->name();
    if (name.in() == nullptr || *name.in() == '\0')
      return;
    for (size_t i = 0; i < interceptors_.size(); ++i) {
      CORBA::String_var other = interceptors_[i].interceptor->name();
      if (other.in() != nullptr && std::strcmp(name.in(), other.in()) == 0)
        throw PortableInterceptor::ORBInitInfo::DuplicateName();
    }
  }

  void append(Interceptor_ptr interceptor, const Details &details) {
    const size_t old_len = interceptors_.size();
    if (interceptors_.size(old_len + 1) != 0)
      PI::raise_no_memory();
    Registered &entry = interceptors_[old_len];
    entry.interceptor = Interceptor::_duplicate(interceptor);
    entry.details = details;
  }

  QEL_Array_Base<Registered> interceptors_;
};

} // namespace ZOT

#endif // ZOT_PI_INTERCEPTOR_LIST_H
