#ifndef QEL_UNIX_ADDR_H
#define QEL_UNIX_ADDR_H

#include <cstddef>

#include <sys/socket.h>
#include <sys/un.h>

#include "qel/Addr.h"

// A UNIX-domain socket address: a path of at most 107 characters, longer
// ones cut. Its size is the stored path's length plus the family's two
// bytes once set from a path.
class QEL_UNIX_Addr : public QEL_Addr {
public:
  QEL_UNIX_Addr();
  QEL_UNIX_Addr(const QEL_UNIX_Addr &other);
  QEL_UNIX_Addr &operator=(const QEL_UNIX_Addr &other) = default;
  explicit QEL_UNIX_Addr(const char *path);
  QEL_UNIX_Addr(const sockaddr_un *addr, int len);
  ~QEL_UNIX_Addr() override;

  // 0, or -1 with EINVAL for a null path or a length outside the socket
  // address.
  int set(const char *path);
  int set(const sockaddr_un *addr, int len);
  int set(const QEL_UNIX_Addr &other);

  void *get_addr() const override;
  void set_addr(const void *addr, int len) override;
  unsigned long hash() const override;
  virtual int addr_to_string(char *buffer, size_t length) const;
  virtual int string_to_addr(const char *path);

private:
  void reset();

  sockaddr_un unix_addr_;
};

#endif
