/*
 * Holds the mapping options and the optional name prefix of a pool, and builds the fixed start of
 * its file name from the prefix or the temporary directory.
 */
#include "qel/MEM_Pool_Settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qel/QEL.h"
#include "qel/Temp_Directory.h"

namespace {
// Leaves room after the directory for the rest of the name.
const size_t TEMP_DIR_ROOM = 4072;
} // namespace

// The 1 is widened before the shift, as 1 << 31 would overflow an int.
QEL_MEM_Pool_Settings::QEL_MEM_Pool_Settings()
    : malloc_options_(reinterpret_cast<void *>(uintptr_t(1) << 31),
                      QEL_MMAP_Memory_Pool_Options::FIXED_AFTER_FIRST_MAP, true,
                      0, 0, true, nullptr, 0644, false, true) {}

QEL_MEM_Pool_Settings::~QEL_MEM_Pool_Settings() {
  delete[] mmap_prefix_;
}

int QEL_MEM_Pool_Settings::mmap_prefix(const char *prefix) {
  // Copied before the old prefix is freed, so passing the current prefix back in works too.
  char *copy = QEL::strnew(prefix);
  if (copy == nullptr && prefix != nullptr)
    return -1;
  delete[] mmap_prefix_;
  mmap_prefix_ = copy;
  return 0;
}

int QEL_MEM_Pool_Settings::name_start(uint16_t port, char *buffer,
                                      size_t size) const {
  if (buffer == nullptr || size == 0)
    return -1;
  int used;
  if (mmap_prefix_ != nullptr) {
    used = std::snprintf(buffer, size, "%s_%d_", mmap_prefix_,
                         static_cast<int>(port));
  } else {
    QEL::temp_dir_or_cwd(buffer, std::min(size, TEMP_DIR_ROOM));
    const size_t dir = std::strlen(buffer);
    const int rest = std::snprintf(buffer + dir, size - dir, "MEM_Acceptor_%d_",
                                   static_cast<int>(port));
    used = rest < 0 ? rest : static_cast<int>(dir) + rest;
  }
  // snprintf returns the length it needed, so a cut name shows as `used` >= `size`: "/tmp/q_5000_"
  // has 12 characters and needs 13 bytes.
  return used >= 0 && static_cast<size_t>(used) < size ? used : -1;
}
