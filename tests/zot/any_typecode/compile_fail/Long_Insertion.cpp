// Compiled by the test "zot_any_typecode.plain_long_insertion": a plain
// `long` names no IDL type, so inserting one must not compile. Built with
// ZOT_TEST_CONTROL the same source inserts an int and must compile, so the
// failure is the overload's and nothing else's.

#include "zot/any_typecode/Any.h"

void insert(CORBA::Any &any) {
#ifdef ZOT_TEST_CONTROL
  any <<= 5;
#else
  any <<= 5L;
#endif
}
