/*
 * Defines the constructor and destructor of the abstract request out of line.
 */
#include "qel/Method_Request.h"

QEL_Method_Request::QEL_Method_Request(unsigned long priority)
    : priority_(priority) {}

QEL_Method_Request::~QEL_Method_Request() = default;
