#ifndef ZOT_PORTABLE_SERVER_CALLER_ARGUMENTS_H
#define ZOT_PORTABLE_SERVER_CALLER_ARGUMENTS_H

// The argument array an upcall command works on. A collocated call
// through the object adapter carries the caller's own argument objects
// (the stub's holders of zot/requests/Basic_Arguments.h and the like) and
// says so in its details: the command reads and fills those, and nothing
// is marshalled. Any other request leaves the values in the skeleton's
// own holders.

#include <cstddef>
#include <typeinfo>

#include "zot/requests/Argument.h"
#include "zot/requests/Operation_Details.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

// `arg` as the holder `C`, or null when it is another (or none). A
// caller's holder is nearly always exactly a `C`: comparing the dynamic
// type costs a few instructions where dynamic_cast walks the hierarchy.
template <class C> C *holder_as(Argument *arg) {
  if (arg == nullptr)
    return nullptr;
  if (typeid(*arg) == typeid(C))
    return static_cast<C *>(arg);
  return dynamic_cast<C *>(arg);
}

class Caller_Arguments {
public:
  Caller_Arguments(const ZOT_ServerRequest &request, Argument *const *own)
      : details_(request.operation_details()),
        callers_(details_ != nullptr && details_->use_stub_args() &&
                 details_->args() != nullptr),
        args_(callers_ ? details_->args() : own) {}

  // Element `i` as the caller's holder `C` or the skeleton's `S`; both
  // give their value by `arg()`. A caller's array without that element,
  // or with a holder of another type, is CORBA::BAD_PARAM.
  template <class C, class S> decltype(auto) value(std::size_t i) const {
    if (!callers_)
      return static_cast<S *>(args_[i])->arg();
    if (i >= details_->args_num())
      throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    C *const held = holder_as<C>(args_[i]);
    if (held == nullptr)
      throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    return held->arg();
  }

  // Whether the caller's holders are the ones worked on.
  bool callers() const { return callers_; }

private:
  const ZOT_Operation_Details *details_;
  bool callers_;
  Argument *const *args_;
};

// Element `i` of a direct collocated call's array as the caller's holder
// `C`; CORBA::BAD_PARAM when the array has no such holder.
template <class C> C &caller_holder(Argument **args, int count, int i) {
  C *const held =
      args != nullptr && i < count ? holder_as<C>(args[i]) : nullptr;
  if (held == nullptr)
    throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  return *held;
}

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_CALLER_ARGUMENTS_H
