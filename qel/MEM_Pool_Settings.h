#ifndef QEL_MEM_POOL_SETTINGS_H
#define QEL_MEM_POOL_SETTINGS_H

// What both ends of a shared-memory stream agree on about its pool: how it
// is mapped, and where its file lives. The acceptor names a connection's
// pool "<prefix>_<port>_<unique>" (or "MEM_Acceptor_<port>_<unique>" in the
// temporary directory) and the connector takes only a name that starts the
// same way, so both build that start here.

#include <cstddef>
#include <cstdint>

#include "qel/MEM_SAP.h"

class QEL_MEM_Pool_Settings {
public:
  QEL_MEM_Pool_Settings();
  ~QEL_MEM_Pool_Settings();

  QEL_MEM_Pool_Settings(const QEL_MEM_Pool_Settings &) = delete;
  QEL_MEM_Pool_Settings &operator=(const QEL_MEM_Pool_Settings &) = delete;

  const char *mmap_prefix() const { return mmap_prefix_; }
  // Copies `prefix` (null: the temporary directory). 0, or -1 without
  // memory (the old prefix stays).
  int mmap_prefix(const char *prefix);

  // The start of the pool file name for `port` into `buffer` of `size`
  // bytes: its length, or -1 when it does not fit.
  int name_start(uint16_t port, char *buffer, size_t size) const;

  QEL_MEM_SAP::MALLOC_OPTIONS &malloc_options() { return malloc_options_; }

private:
  char *mmap_prefix_ = nullptr;
  QEL_MEM_SAP::MALLOC_OPTIONS malloc_options_;
};

#endif
