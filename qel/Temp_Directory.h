#ifndef QEL_TEMP_DIRECTORY_H
#define QEL_TEMP_DIRECTORY_H

#include <cstddef>

namespace QEL {

// Puts the temporary directory (see get_temp_dir) into `buffer`, or, when
// it does not fit in `room` bytes, logs that and leaves `buffer` empty so
// that names built on it land in the current directory. For the framework's
// files that must be made somewhere whatever the environment says.
void temp_dir_or_cwd(char *buffer, size_t room);

} // namespace QEL

#endif
