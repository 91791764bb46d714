#include "qel/SizeCDR.h"

// The shared encoding rules, compiled once for the size stream.
template class QEL_CDR_Writer_T<QEL_SizeCDR>;
