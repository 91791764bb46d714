#ifndef ZOT_ANY_TYPECODE_TYPECODE_FACTORY_H
#define ZOT_ANY_TYPECODE_TYPECODE_FACTORY_H

// The TypeCode factory as the compact forms reach it: an optional service
// object, registered by name by a library outside this system. Every
// operation returns a new TypeCode owned by the caller.

#include "zot/orb/TypeCodeFactory_Adapter.h"

namespace ZOT {
namespace TypeCode {

// The factory registered under the core's adapter name, in the calling
// thread's configuration or the process's; without one, INITIALIZE
// (minor 0) when `for_alias` (an alias or a value box), else INTERNAL.
ZOT_TypeCodeFactory_Adapter &typecode_factory(bool for_alias);

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_TYPECODE_FACTORY_H
