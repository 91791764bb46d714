/*
 * Gives the address base its do-nothing defaults and its destructor.
 */
#include "qel/Addr.h"

QEL_Addr::~QEL_Addr() = default;

void *QEL_Addr::get_addr() const {
  return nullptr;
}

void QEL_Addr::set_addr(const void *, int) {}

unsigned long QEL_Addr::hash() const {
  return 0;
}
