#ifndef ZOT_ANY_TYPECODE_ANYSEQ_H
#define ZOT_ANY_TYPECODE_ANYSEQ_H

// CORBA::AnySeq, an unbounded sequence of Anys: here rather than with the
// other basic sequences because its elements are Anys.

#include "zot/sequences/Sequence_Definition.h"
#include "zot/sequences/Unbounded_Value_Sequence_T.h"
#include "zot/any_typecode/Any.h"

namespace CORBA {

ZOT_DECLARE_SEQUENCE(AnySeq, ZOT::unbounded_value_sequence<Any>)

} // namespace CORBA

#endif // ZOT_ANY_TYPECODE_ANYSEQ_H
