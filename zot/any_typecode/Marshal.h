#ifndef ZOT_ANY_TYPECODE_MARSHAL_H
#define ZOT_ANY_TYPECODE_MARSHAL_H

// Stepping over (skip) or copying (append) one value in a CDR stream
// given only its TypeCode. Append re-encodes for the output's byte order
// and alignment: primitives, counts and strings are read and written
// again, the parameters of a TypeCode value and the bodies of object
// reference profiles are copied as bytes, the TypeCode in an Any is read
// and written again, and sequences and arrays of basic types are copied in
// one block. Nesting (Anys in Anys, sequences of sequences) is bounded, so
// that no message can exhaust the stack.
//
// Values, value boxes and events are walked by their headers: null,
// codebase, one or a list of repository ids; an unchunked state must be of
// the TypeCode's own type (a derived type's state could not be walked). A
// chunked state is stepped over chunk by chunk; it cannot be appended, nor
// can an indirection to a value or a repository id written before, as the
// bytes it points to move in the copy: both fail with MARSHAL.

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/any_typecode/TypeCode.h"

namespace ZOT {

enum traverse_status { TRAVERSE_STOP = 0, TRAVERSE_CONTINUE = 1 };

class ZOT_Marshal_Object {
public:
  // Each either returns a status or raises CORBA::MARSHAL or
  // CORBA::BAD_TYPECODE; callers treat anything but continue as failure.
  static traverse_status perform_skip(CORBA::TypeCode_ptr tc, ZOT_InputCDR *in);
  static traverse_status perform_append(CORBA::TypeCode_ptr tc,
                                        ZOT_InputCDR *in, ZOT_OutputCDR *out);
};

} // namespace ZOT

using ZOT::ZOT_Marshal_Object;

#endif // ZOT_ANY_TYPECODE_MARSHAL_H
