/*
 * Defines the virtual destructor out of line; the stored handler is left untouched.
 */
#include "qel/Notification_Strategy.h"

QEL_Notification_Strategy::~QEL_Notification_Strategy() = default;
