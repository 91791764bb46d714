/*
 * Initialises native condition attributes and destroys them with their holder.
 */
#include "qel/Condition_Attributes.h"

QEL_Condition_Attributes::QEL_Condition_Attributes(int type) {
  QEL_OS::condattr_init(attributes_, type);
}

QEL_Condition_Attributes::~QEL_Condition_Attributes() {
  QEL_OS::condattr_destroy(attributes_);
}
