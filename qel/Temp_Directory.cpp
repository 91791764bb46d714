/*
 * Turns a failed temporary-directory lookup into an empty prefix instead of an error for the
 * caller.
 */
#include "qel/Temp_Directory.h"

#include "qel/Log_Macros.h"
#include "qel/QEL.h"

void QEL::temp_dir_or_cwd(char *buffer, size_t room) {
  if (QEL::get_temp_dir(buffer, room) == -1) {
    QELIB_LOG(LM_ERROR,
              "Temporary path too long, defaulting to current directory\n");
    buffer[0] = '\0';
  }
}
