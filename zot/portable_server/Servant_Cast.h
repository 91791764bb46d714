#ifndef ZOT_PORTABLE_SERVER_SERVANT_CAST_H
#define ZOT_PORTABLE_SERVER_SERVANT_CAST_H

// The servant a skeleton is given, as the skeleton's class.
//
// Skeleton classes derive virtually from the servant base, so reaching the
// skeleton's class takes dynamic_cast, whose walk of the servant's class
// cost about 400 instructions on every request. Within one complete class
// the distance between two of its parts is fixed: each thread remembers it
// for the last class it cast to `S`, and a servant of that class is found
// by adding it.

#include <cstddef>
#include <typeinfo>

#include "zot/policies/Abstract_ServantBase.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

// `servant` as an `S`: CORBA::INTERNAL when it is none or of another class.
template <class S> S &servant_as(ZOT_Abstract_ServantBase *servant) {
  struct Last_Class {
    const std::type_info *type;
    std::ptrdiff_t offset;
  };
  static thread_local Last_Class last{nullptr, 0};
  if (servant == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  char *const base = reinterpret_cast<char *>(servant);
  const std::type_info &type = typeid(*servant);
  if (last.type != nullptr && *last.type == type)
    return *reinterpret_cast<S *>(base + last.offset);
  S *const found = dynamic_cast<S *>(servant);
  if (found == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  last = Last_Class{&type, reinterpret_cast<char *>(found) - base};
  return *found;
}

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_SERVANT_CAST_H
