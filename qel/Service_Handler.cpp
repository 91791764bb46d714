/*
 * Empty default bodies for the connection hooks, so a subclass overrides only those it needs.
 */
#include "qel/Service_Handler.h"

void QEL_Service_Handler::open(int, QEL_Message_Block &) {}

void QEL_Service_Handler::addresses(const QEL_INET_Addr &,
                                    const QEL_INET_Addr &) {}

void QEL_Service_Handler::act(const void *) {}
