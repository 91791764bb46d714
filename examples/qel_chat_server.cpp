// A chat server: every line a client sends goes to every other client. A
// line is read in one handler's upcall and queued in the others, which the
// reactor may close and delete in other threads meanwhile; docs/qel.md
// ("Reaching other handlers") says what makes that safe.
//
//   qel_chat_server [-r select|tp|epoll] [-t THREADS] [-p PORT]
//
// It listens on 127.0.0.1 (port 0, the default, lets the system choose)
// and prints "listening on 127.0.0.1:PORT" once it accepts connections. A
// client is greeted with "welcome" once it has joined: every line another
// client sends from then on reaches it once, whole. Try it with two or
// three `nc 127.0.0.1 PORT`; Ctrl-C stops it. The main, the command line
// and the sending of queued output are Reactor_Server.h's, shared with the
// echo server.
#include "qel/Acceptor.h"
#include "qel/Event_Handler.h"
#include "qel/Guard_T.h"
#include "qel/Message_Block.h"
#include "qel/OS_Errno.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Stream.h"
#include "qel/Svc_Handler.h"
#include "qel/Thread_Mutex.h"
#include "qel/Time_Value.h"

#include "Reactor_Server.h"

#include <algorithm>
#include <new>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

class Chat_Handler;

// ------------------------------------------------------------ the room

// The clients connected. Its lock guards the list alone and is never held
// around a call into the reactor: handle_close takes it to leave, and the
// thread-pool reactor calls handle_close holding its token, which
// schedule_wakeup takes. A thread that held the lock while it waited for
// the token would wait forever for the thread that holds the token and
// waits for the lock.
class Chat_Room {
public:
  void join(Chat_Handler *member) {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    members_.push_back(member);
  }
  void leave(Chat_Handler *member) {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    members_.erase(std::remove(members_.begin(), members_.end(), member),
                   members_.end());
  }

  // Queues `lines` (whole lines) in every member but `from`.
  void broadcast(const Chat_Handler *from, const char *lines, size_t length);

private:
  QEL_Thread_Mutex lock_;
  std::vector<Chat_Handler *> members_;
};

// The one room. It outlives the reactor (a local of run_server), whose
// closing makes the handlers still connected leave it.
Chat_Room room;

// ------------------------------------------------------------ a client

// One client. Its own upcalls read its lines and send what waits in its
// queue; broadcasts from other clients' upcalls, in any thread of the
// loop, queue lines in it while the reactor may be closing it. Hence:
//
//  - reference counting: a broadcaster's reference keeps the handler (and
//    its socket, whose number schedule_wakeup goes by) until it is done;
//  - a queue with a lock (QEL_MT_SYNCH): other threads put lines in while
//    its handle_output takes them out;
//  - handle_close leaves the room before the reactor drops its reference,
//    so a handler found in the room is alive while its reference is
//    added.
class Chat_Handler : public QEL_Svc_Handler<QEL_SOCK_Stream, QEL_MT_SYNCH> {
public:
  typedef QEL_Svc_Handler<QEL_SOCK_Stream, QEL_MT_SYNCH> Base;

  explicit Chat_Handler(QEL_Thread_Manager *threads = nullptr) : Base(threads) {
    // The count starts at 1, the reference the acceptor made it with,
    // which handle_close drops. The reactor holds another from
    // registration to removal, and one more during each upcall.
    reference_counting_policy().value(Reference_Counting_Policy::ENABLED);
    // Lines wait here from a broadcast to the next output event, longer
    // while the loop's threads are busy and while the client does not
    // read: it may fall this far behind before it is cut off.
    msg_queue()->high_water_mark(1 << 20);
  }

  // Called by the acceptor: greets the client, joins the room and asks
  // for input, and for output for the greeting and any line queued since
  // joining. On -1 the acceptor calls close(), and handle_close undoes it.
  int open(void *) override {
    static const char greeting[] = "welcome\n";
    if (enqueue(greeting, sizeof greeting - 1) == -1)
      return -1;
    room.join(this);
    return reactor()->register_handler(this, READ_MASK | WRITE_MASK);
  }

  // Sends the whole lines that came to the others; the rest of a line
  // waits for its end.
  int handle_input(int) override {
    char data[4096];
    const ssize_t n = peer().recv(data, sizeof data);
    if (n == -1 && would_block())
      return 0;
    if (n <= 0)
      return -1; // the client left, or the connection failed
    unfinished_.append(data, static_cast<size_t>(n));
    const size_t end = unfinished_.rfind('\n');
    if (end != std::string::npos) {
      room.broadcast(this, unfinished_.data(), end + 1);
      unfinished_.erase(0, end + 1);
    }
    // Memory for a line without end is not given without bound.
    return unfinished_.size() > longest_line ? -1 : 0;
  }

  int handle_output(int) override {
    const int sent = send_queued(peer(), *msg_queue());
    if (sent != 1)
      return sent;
    // All sent: no output events until a line comes. A broadcaster may
    // have queued one after send_queued last looked and asked for output
    // before the cancel: so look again.
    if (reactor()->cancel_wakeup(this, WRITE_MASK) == -1)
      return -1;
    if (msg_queue()->is_empty())
      return 0;
    return reactor()->schedule_wakeup(this, WRITE_MASK) == -1 ? -1 : 0;
  }

  // Once: after an upcall returned -1, when the reactor closes, or when
  // the acceptor gave the connection up. The thread-pool reactor holds
  // its token here.
  int handle_close(int, unsigned long) override {
    room.leave(this);
    msg_queue()->close(); // releases the lines queued; later ones are refused
    // The reactor removes only the event whose upcall returned -1: a
    // registration for output would stay.
    reactor()->remove_handler(this, ALL_EVENTS_MASK | DONT_CALL);
    remove_reference(); // the acceptor's; the last one deletes the handler
    return 0;
  }

  // Called by a broadcast in any thread, holding a reference and no lock.
  // A handler that has closed refuses the line (ESHUTDOWN), or releases it
  // with its queue; for one that closed after the line went in, the
  // epoll reactor refuses the wakeup and the thread-pool one drops it.
  void deliver(const char *lines, size_t length) {
    if (enqueue(lines, length) == 0)
      reactor()->schedule_wakeup(this, WRITE_MASK);
    else if (errno == EAGAIN)
      cut_off();
  }

private:
  static constexpr size_t longest_line = 65536;

  // 0, or -1 with errno: EAGAIN when the queue is full (1 MiB),
  // ESHUTDOWN once it is closed.
  int enqueue(const char *data, size_t length) {
    // A deadline already past: a full queue with a lock would wait for
    // room, here in another client's upcall.
    QEL_Time_Value passed = QEL_Time_Value::zero;
    QEL_Message_Block *block = new (std::nothrow) QEL_Message_Block(length);
    if (block != nullptr && block->copy(data, length) == 0 &&
        msg_queue()->enqueue_tail(block, &passed) != -1)
      return 0;
    const QEL_Errno_Guard keep;
    if (block != nullptr)
      block->release();
    return -1;
  }

  // A client that lets its queue fill is cut off, so that it holds no
  // more memory and the others go on; what it said that was not read yet
  // is lost. Another thread never closes a handler: on a socket shut down
  // both ways its own next upcall fails a send or reads the end, and
  // returns -1.
  void cut_off() { ::shutdown(get_handle(), SHUT_RDWR); }

  std::string unfinished_;
};

void Chat_Room::broadcast(const Chat_Handler *from, const char *lines,
                          size_t length) {
  std::vector<Chat_Handler *> others;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    others.reserve(members_.size());
    for (Chat_Handler *member : members_)
      if (member != from) {
        member->add_reference(); // it may close meanwhile, not go
        others.push_back(member);
      }
  }
  for (Chat_Handler *other : others) {
    other->deliver(lines, length);
    other->remove_reference(); // deletes it if it closed meanwhile
  }
}

typedef QEL_Acceptor<Chat_Handler, QEL_SOCK_Acceptor> Chat_Acceptor;

} // namespace

int main(int argc, char *argv[]) {
  return run_server<Chat_Acceptor>(argc, argv);
}
