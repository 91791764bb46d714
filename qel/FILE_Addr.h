#ifndef QEL_FILE_ADDR_H
#define QEL_FILE_ADDR_H

// The address of a file: its path.

#include <sys/socket.h>

#include <cstddef>

#include "qel/Addr.h"

class QEL_FILE_Addr : public QEL_Addr {
public:
  static constexpr int MAXPATHLEN = 4096;

  // An empty path of full size.
  QEL_FILE_Addr();
  explicit QEL_FILE_Addr(const char *filename);
  QEL_FILE_Addr(const QEL_FILE_Addr &other);
  // QEL_Addr::sap_any names a fresh temporary file (see set).
  explicit QEL_FILE_Addr(const QEL_Addr &other);
  QEL_FILE_Addr &operator=(const QEL_FILE_Addr &other);

  int set(const char *filename);
  // Copies another file address. QEL_Addr::sap_any asks for a new
  // temporary file: "qel-fileXXXXXX" in the temporary directory, created
  // here empty and private (mode 0600) so that nobody can put another file
  // or a link in its place. 0, or -1 (EINVAL for an address of another
  // kind).
  int set(const QEL_Addr &other);

  void *get_addr() const override;
  int addr_to_string(char *buffer, size_t length) const;

  const char *get_path_name() const { return filename_; }

private:
  char filename_[MAXPATHLEN + 1];
};

#endif
