#ifndef QEL_MEM_CONNECTOR_H
#define QEL_MEM_CONNECTOR_H

// Connects shared-memory streams to an acceptor on this host: a loopback
// TCP connection, the strategy handshake, then the acceptor's shared pool.

#include "qel/MEM_Addr.h"
#include "qel/MEM_Pool_Settings.h"
#include "qel/MEM_Stream.h"
#include "qel/SOCK_Connector.h"

class QEL_MEM_Connector : public QEL_SOCK_Connector {
public:
  QEL_MEM_Connector() = default;
  QEL_MEM_Connector(QEL_MEM_Stream &new_stream, const QEL_INET_Addr &remote_sap,
                    const QEL_Time_Value *timeout = nullptr,
                    const QEL_Addr &local_sap = QEL_Addr::sap_any,
                    int reuse_addr = 0, int flags = 0, int perms = 0);

  QEL_MEM_Connector(const QEL_MEM_Connector &) = delete;
  QEL_MEM_Connector &operator=(const QEL_MEM_Connector &) = delete;

  // Refuses an address of another host. The pool the acceptor names must
  // be one an acceptor on that port makes: in the temporary directory (or
  // under the prefix given here) as "MEM_Acceptor_<port>_<unique>"
  // ("<prefix>_<port>_<unique>"), a file of this user that nobody else may
  // write. 0 or -1.
  int connect(QEL_MEM_Stream &new_stream, const QEL_INET_Addr &remote_sap,
              const QEL_Time_Value *timeout = nullptr,
              const QEL_Addr &local_sap = QEL_Addr::sap_any, int reuse_addr = 0,
              int flags = 0, int perms = 0);

  // The prefix the acceptor was given, if any.
  int mmap_prefix(const char *prefix) { return pool_.mmap_prefix(prefix); }

  QEL_MEM_SAP::MALLOC_OPTIONS &malloc_options() {
    return pool_.malloc_options();
  }

  static constexpr int NAME_BUFFER = 4096;

private:
  bool expected_pool_name(const char *name, uint16_t port) const;

  QEL_MEM_Addr address_;
  QEL_MEM_Pool_Settings pool_;
};

#endif
