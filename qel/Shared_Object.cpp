/*
 * Default life-cycle steps that report success, so a service overrides just those it needs.
 */
#include "qel/Shared_Object.h"

QEL_Shared_Object::~QEL_Shared_Object() = default;

int QEL_Shared_Object::init(int, char *[]) {
  return 0;
}

int QEL_Shared_Object::fini() {
  return 0;
}

int QEL_Shared_Object::info(char **, size_t) const {
  return 0;
}
