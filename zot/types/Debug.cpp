/*
 * Defines the debug level and a log category built on first call in storage no destructor visits.
 */
#include "zot/types/Debug.h"

#include <new>

unsigned int ZOT_debug_level = 0;

QEL_Log_Category &ZOT_log_category() {
  alignas(
      QEL_Log_Category) static unsigned char storage[sizeof(QEL_Log_Category)];
  static QEL_Log_Category *const category =
      new (storage) QEL_Log_Category("ZOT");
  return *category;
}
