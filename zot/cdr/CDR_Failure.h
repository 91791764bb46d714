#ifndef ZOT_CDR_FAILURE_H
#define ZOT_CDR_FAILURE_H

// The system exception a failed marshalling operation becomes, by the
// errno it left: EINVAL CORBA::MARSHAL with `einval_minor`, ERANGE
// CORBA::DATA_CONVERSION 0x4F4D0001, EACCES CORBA::BAD_PARAM 0x4F4D0017
// on the server side or CORBA::INV_OBJREF 0x4F4D0002 on the client side,
// anything else CORBA::MARSHAL 0; all with `completed`. The stream
// classes' throw_stub_exception and throw_skel_exception are its four
// uses.

#include "zot/types/SystemException.h"

namespace ZOT {

enum class CDR_Side { CLIENT, SERVER };

[[noreturn]] void raise_cdr_failure(int error_num, CDR_Side side,
                                    CORBA::ULong einval_minor,
                                    CORBA::CompletionStatus completed);

} // namespace ZOT

#endif // ZOT_CDR_FAILURE_H
