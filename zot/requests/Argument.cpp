/*
 * Supplies the do-nothing defaults of an argument: marshal and demarshal report success, so loops
 * over an argument array need not ask each element its direction.
 */
#include "zot/requests/Argument.h"

#include <cerrno>
#include <new>

namespace ZOT {

CORBA::Boolean Argument::marshal(ZOT_OutputCDR &) {
  return true;
}

CORBA::Boolean Argument::demarshal(ZOT_InputCDR &) {
  return true;
}

Argument *Argument::clone() {
  return nullptr;
}

void Argument::interceptor_value(CORBA::Any *) const {}

Argument *Void_Return_Argument::clone() {
  Argument *const copy = new (std::nothrow) Void_Return_Argument;
  if (copy == nullptr)
    errno = ENOMEM;
  return copy;
}

} // namespace ZOT
