/*
 * Defines the virtual destructor here; the header only declares it.
 */
#include "qel/Recyclable.h"

QEL_Recyclable::~QEL_Recyclable() = default;
