#ifndef QEL_SV_MESSAGE_QUEUE_H
#define QEL_SV_MESSAGE_QUEUE_H

// A System V message queue. It stays in the system until removed.

#include <cstddef>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/types.h>

class QEL_SV_Message_Queue {
public:
  QEL_SV_Message_Queue() = default;
  // Logs "%p\n" with "QEL_SV_Message_Queue::QEL_SV_Message_Queue" on
  // failure.
  QEL_SV_Message_Queue(key_t key, int create = 0, int perms = 0644);

  // msgget: 0 or -1.
  int open(key_t key, int create = 0, int perms = 0644);
  // Takes the queue out of the system; the object is closed then.
  int remove();
  int control(int cmd, msqid_ds *buf = nullptr);

  // A message is a long type (above 0) followed by `length` bytes.
  int send(const void *message, size_t length, int flags = 0);
  // The number of bytes after the type, or -1; `type` as msgrcv takes it.
  ssize_t recv(void *message, size_t length, long type = 0, int flags = 0);

  int get_id() const { return internal_id_; }

private:
  int internal_id_ = -1;
};

#endif
