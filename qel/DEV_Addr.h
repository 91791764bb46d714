#ifndef QEL_DEV_ADDR_H
#define QEL_DEV_ADDR_H

// The address of a device: its path.

#include <cstddef>

#include "qel/Addr.h"

class QEL_DEV_Addr : public QEL_Addr {
public:
  static constexpr int MAXPATHLEN = 4096;
  static constexpr int ADDR_TYPE = 44;

  // An all-zero path of full size.
  QEL_DEV_Addr();
  explicit QEL_DEV_Addr(const char *devname);
  QEL_DEV_Addr(const QEL_DEV_Addr &other);
  QEL_DEV_Addr &operator=(const QEL_DEV_Addr &other);

  int set(const char *devname);
  // Takes the other's type and size; a source of type -1 gives an empty
  // path.
  int set(const QEL_DEV_Addr &other);

  void *get_addr() const override;
  int addr_to_string(char *buffer, size_t length) const;

  const char *get_path_name() const { return devname_; }

private:
  char devname_[MAXPATHLEN + 1] = {};
};

#endif
