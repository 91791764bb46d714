/*
 * Defines the command base's destructor and the do-nothing command.
 */
#include "qel/Command_Base.h"

QEL_Command_Base::~QEL_Command_Base() = default;

int QEL_Noop_Command::execute(void *) {
  return 0;
}
