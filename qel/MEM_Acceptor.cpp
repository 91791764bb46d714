#include "qel/MEM_Acceptor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

#include "qel/Handle_Ops.h"
#include "qel/Log_Macros.h"
#include "qel/OS_NS_Thread.h"
#include "qel/QEL.h"
#include "qel/SOCK_Stream.h"

namespace {
const size_t TEMP_DIR_ROOM = 4072;

// The rendezvous runs in blocking mode.
void make_blocking(int handle) {
  QEL::clr_flags(handle, O_NONBLOCK);
}
} // namespace

QEL_MEM_Acceptor::QEL_MEM_Acceptor()
    : malloc_options_(reinterpret_cast<void *>(uintptr_t(1) << 31),
                      QEL_MMAP_Memory_Pool_Options::FIXED_AFTER_FIRST_MAP, true,
                      0, 0, true, nullptr, 0644, false, true) {}

QEL_MEM_Acceptor::QEL_MEM_Acceptor(const QEL_MEM_Addr &remote_sap,
                                   int reuse_addr, int backlog, int protocol)
    : QEL_MEM_Acceptor() {
  if (open(remote_sap, reuse_addr, backlog, protocol) == -1)
    QELIB_LOG(LM_ERROR, "QEL_MEM_Acceptor::QEL_MEM_Acceptor");
}

QEL_MEM_Acceptor::~QEL_MEM_Acceptor() {
  delete[] mmap_prefix_;
}

int QEL_MEM_Acceptor::open(const QEL_MEM_Addr &local_sap, int reuse_addr,
                           int backlog, int protocol) {
  return QEL_SOCK_Acceptor::open(local_sap.get_local_addr(), reuse_addr,
                                 AF_INET, backlog, protocol);
}

int QEL_MEM_Acceptor::mmap_prefix(const char *prefix) {
  char *copy = QEL::strnew(prefix);
  if (copy == nullptr && prefix != nullptr)
    return -1;
  delete[] mmap_prefix_;
  mmap_prefix_ = copy;
  return 0;
}

void QEL_MEM_Acceptor::pool_name(QEL_MEM_Stream &new_stream, uint16_t port,
                                 char *name) {
  int used;
  if (mmap_prefix_ != nullptr) {
    used = std::snprintf(name, MAXPATHLEN, "%s_%d_", mmap_prefix_,
                         static_cast<int>(port));
  } else {
    if (QEL::get_temp_dir(name, TEMP_DIR_ROOM) == -1) {
      QELIB_LOG(LM_ERROR,
                "Temporary path too long, defaulting to current directory\n");
      name[0] = '\0';
    }
    const size_t dir = std::strlen(name);
    used = static_cast<int>(dir) + std::snprintf(name + dir, MAXPATHLEN - dir,
                                                 "MEM_Acceptor_%d_",
                                                 static_cast<int>(port));
  }
  if (used >= 0 && used < MAXPATHLEN)
    QEL_OS::unique_name(&new_stream, name + used,
                        static_cast<size_t>(MAXPATHLEN - used));
}

int QEL_MEM_Acceptor::accept(QEL_MEM_Stream &new_stream,
                             QEL_MEM_Addr *remote_addr,
                             const QEL_Time_Value *timeout, bool restart,
                             bool reset_new_handle) {
  int in_blocking_mode = 0;
  if (shared_accept_start(timeout, restart, in_blocking_mode) == -1)
    return -1;
  sockaddr_in peer;
  socklen_t len = sizeof peer;
  int handle;
  do {
    handle = ::accept(get_handle(), reinterpret_cast<sockaddr *>(&peer), &len);
  } while (handle == -1 && errno == EINTR && restart && timeout == nullptr);
  if (handle != -1 && remote_addr != nullptr)
    remote_addr->set(ntohs(peer.sin_port));
  QEL_SOCK_Stream accepted;
  accepted.set_handle(handle);
  if (shared_accept_finish(accepted, in_blocking_mode, reset_new_handle) == -1)
    return -1;
  new_stream.set_handle(handle);

  QEL_INET_Addr local;
  if (new_stream.get_local_addr(local) == -1)
    return -1;
  char name[MAXPATHLEN + 1];
  pool_name(new_stream, local.get_port_number(), name);
  ::unlink(name);

  make_blocking(handle);
  int16_t strategy = QEL_MEM_IO::Reactive;
  if (QEL::send(handle, &strategy, sizeof strategy) !=
      static_cast<ssize_t>(sizeof strategy)) {
    QELIB_LOG(LM_DEBUG, "QEL_MEM_Acceptor::accept error sending strategy\n");
    return -1;
  }
  if (QEL::recv(handle, &strategy, sizeof strategy) !=
      static_cast<ssize_t>(sizeof strategy)) {
    QELIB_LOG(LM_DEBUG, "QEL_MEM_Acceptor::%p error receiving strategy\n",
              "accept");
    return -1;
  }
  if (malloc_options_.minimum_bytes_ < 4096)
    malloc_options_.minimum_bytes_ = 4096;
  if (new_stream.init(name, strategy, &malloc_options_, true) == -1)
    return -1;
  const int16_t name_len = static_cast<int16_t>(std::strlen(name));
  if (QEL::send(handle, &name_len, sizeof name_len) !=
          static_cast<ssize_t>(sizeof name_len) ||
      QEL::send(handle, name, static_cast<size_t>(name_len)) != name_len)
    return -1;
  return 0;
}
