/*
 * Wraps one message queue identifier: open() obtains it, the transfers use it, and remove()
 * destroys the queue. There is no destructor, so dropping the object leaves the queue in place.
 */
#include "qel/SV_Message_Queue.h"

#include <cerrno>

#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"

QEL_SV_Message_Queue::QEL_SV_Message_Queue(key_t key, int create, int perms) {
  if (open(key, create, perms) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SV_Message_Queue::QEL_SV_Message_Queue");
}

int QEL_SV_Message_Queue::open(key_t key, int create, int perms) {
  // `create` carries msgget flags such as IPC_CREAT, merged with the permission bits.
  internal_id_ = ::msgget(key, create | perms);
  return internal_id_ == -1 ? -1 : 0;
}

int QEL_SV_Message_Queue::remove() {
  const int result = ::msgctl(internal_id_, IPC_RMID, nullptr);
  // Forgotten even when msgctl fails, so a retry needs open() first.
  internal_id_ = -1;
  return result;
}

int QEL_SV_Message_Queue::control(int cmd, msqid_ds *buf) {
  return ::msgctl(internal_id_, cmd, buf);
}

int QEL_SV_Message_Queue::send(const void *message, size_t length, int flags) {
  return QEL_OS::restart_on_eintr(
      [&] { return ::msgsnd(internal_id_, message, length, flags); });
}

ssize_t QEL_SV_Message_Queue::recv(void *message, size_t length, long type,
                                   int flags) {
  return QEL_OS::restart_on_eintr(
      [&] { return ::msgrcv(internal_id_, message, length, type, flags); });
}
