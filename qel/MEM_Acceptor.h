#ifndef QEL_MEM_ACCEPTOR_H
#define QEL_MEM_ACCEPTOR_H

// Accepts shared-memory streams: a loopback TCP connection, the strategy
// handshake, then a new shared pool whose file name goes to the peer.

#include "qel/MEM_Addr.h"
#include "qel/MEM_Pool_Settings.h"
#include "qel/MEM_Stream.h"
#include "qel/SOCK_Acceptor.h"

class QEL_MEM_Acceptor : public QEL_SOCK_Acceptor {
public:
  QEL_MEM_Acceptor() = default;
  // open() with these arguments; a failure is logged.
  QEL_MEM_Acceptor(const QEL_MEM_Addr &remote_sap, int reuse_addr = 0,
                   int backlog = 5, int protocol = 0);

  QEL_MEM_Acceptor(const QEL_MEM_Acceptor &) = delete;
  QEL_MEM_Acceptor &operator=(const QEL_MEM_Acceptor &) = delete;

  // Listens on the loopback side of `local_sap`.
  int open(const QEL_MEM_Addr &local_sap, int reuse_addr = 0, int backlog = 5,
           int protocol = 0);

  // Accepts one connection and sets up its shared pool. 0 or -1.
  int accept(QEL_MEM_Stream &new_stream, QEL_MEM_Addr *remote_addr = nullptr,
             const QEL_Time_Value *timeout = nullptr, bool restart = true,
             bool reset_new_handle = false);

  // Pool files are "<prefix>_<port>_<unique>" instead of
  // "MEM_Acceptor_<port>_<unique>" in the temporary directory.
  const char *mmap_prefix() const { return pool_.mmap_prefix(); }
  int mmap_prefix(const char *prefix) { return pool_.mmap_prefix(prefix); }

  QEL_MEM_SAP::MALLOC_OPTIONS &malloc_options() {
    return pool_.malloc_options();
  }

  static constexpr int MAXPATHLEN = 8192;

private:
  // The pool file name for a connection on `port` into `name` (MAXPATHLEN
  // + 1 bytes): 0, or -1 with ENAMETOOLONG.
  int pool_name(QEL_MEM_Stream &new_stream, uint16_t port, char *name);

  QEL_MEM_Pool_Settings pool_;
};

#endif
