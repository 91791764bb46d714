/*
 * Defines the CDR operators of AnySeq by expanding the shared macro.
 */
#include "zot/any_typecode/AnySeq.h"

#include "zot/sequences/Sequence_CDR_T.h"

namespace CORBA {

ZOT_DEFINE_SEQUENCE_CDR(AnySeq)

} // namespace CORBA
