/*
 * Gives each thread its own flag through a thread-specific singleton.
 */
#include "qel/Dynamic.h"

#include "qel/Null_Mutex.h"
#include "qel/Singleton.h"

QEL_Dynamic *QEL_Dynamic::instance() {
  return QEL_TSS_Singleton<QEL_Dynamic, QEL_Null_Mutex>::instance();
}
