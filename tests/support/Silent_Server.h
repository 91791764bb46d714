#ifndef QEL_TEST_SUPPORT_SILENT_SERVER_H
#define QEL_TEST_SUPPORT_SILENT_SERVER_H

// A TCP server on 127.0.0.1 that never answers, in a child process of its
// own, for tests of a client under faults. It accepts every connection
// and either never reads (with small receive buffers, so that a client's
// sends soon block) or reads and drops everything, telling the test of
// each whole GIOP message it read (so that the test knows its requests
// went out and their callers now wait for replies). The test kills it
// (SIGKILL: the kernel resets its connections, whose data is unread) or
// has it reset them (closed with SO_LINGER 0), and from then on every
// connection it accepts, so that a call that tries again fails as well.
//
// Made before the test starts threads: the child only polls, accepts,
// reads and writes, on fixed arrays (no allocation after a fork).

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "support/Child_Process.h"
#include "support/Loopback_Listener.h"

namespace qel_test {

class Silent_Server {
public:
  enum class Reading { never, drops };
  // The receive buffer of the connections that are never read.
  static constexpr int small_receive_buffer = 16 * 1024;

  explicit Silent_Server(Reading reading) {
    int commands[2], reports[2];
    if (::pipe(commands) != 0)
      return;
    if (::pipe(reports) != 0) {
      ::close(commands[0]);
      ::close(commands[1]);
      return;
    }
    // Listens before the fork: the port is known at once, and connects
    // complete in the kernel's backlog before the child accepts them.
    // The accepted connections take the listener's receive buffer.
    Loopback_Listener listener;
    if (reading == Reading::never) {
      const int size = small_receive_buffer;
      ::setsockopt(listener.listening_handle(), SOL_SOCKET, SO_RCVBUF, &size,
                   sizeof size);
    }
    pid_ = spawn([&] {
      ::close(commands[1]);
      ::close(reports[0]);
      serve(listener.listening_handle(), commands[0], reports[1], reading);
      return 0;
    });
    port_ = static_cast<unsigned short>(listener.port());
    ::close(commands[0]);
    ::close(reports[1]);
    commands_ = commands[1];
    reports_ = reports[0];
  }
  ~Silent_Server() {
    kill();
    for (const int fd : {commands_, reports_})
      if (fd != -1)
        ::close(fd);
  }
  Silent_Server(const Silent_Server &) = delete;
  Silent_Server &operator=(const Silent_Server &) = delete;

  bool started() const { return pid_ > 0 && port_ != 0; }
  unsigned short port() const { return port_; }

  // Ends the process at once; its connections are reset by the kernel.
  void kill() {
    if (pid_ <= 0)
      return;
    ::kill(pid_, SIGKILL);
    (void)wait_child(pid_);
    pid_ = -1;
  }
  // Closes every connection accepted so far with a reset, and every later
  // one as soon as it is accepted: true once the first are closed.
  bool reset_connections() {
    const char command = reset_command;
    return ::write(commands_, &command, 1) == 1 && next_report() == reset_done;
  }
  // Waits until `count` whole messages more were read (a server that
  // drops them): false when they do not come within a generous time.
  bool messages_read(int count) {
    for (int i = 0; i < count; ++i)
      if (next_report() != message_read)
        return false;
    return true;
  }

private:
  static constexpr char reset_command = 'r';
  static constexpr char reset_done = 'R';
  static constexpr char message_read = 'm';
  static constexpr int max_connections = 64;

  // A GIOP framing of what one connection brings: the header's octets so
  // far, then how much of the body is still to come.
  struct Framing {
    unsigned char header[12];
    size_t header_read = 0;
    uint32_t body_left = 0;
    // The whole messages that `data` completes.
    int take(const unsigned char *data, size_t length) {
      int completed = 0;
      while (length > 0) {
        if (header_read < sizeof header) {
          header[header_read++] = *data++;
          --length;
          if (header_read == sizeof header) {
            body_left = body_size();
            if (body_left == 0) {
              header_read = 0;
              ++completed;
            }
          }
          continue;
        }
        const size_t step = length < body_left ? length : body_left;
        data += step;
        length -= step;
        body_left -= static_cast<uint32_t>(step);
        if (body_left == 0) {
          header_read = 0;
          ++completed;
        }
      }
      return completed;
    }
    uint32_t body_size() const {
      const bool little = (header[6] & 1) != 0;
      uint32_t size = 0;
      for (int i = 0; i < 4; ++i)
        size |= static_cast<uint32_t>(header[little ? 8 + i : 11 - i])
                << (8 * i);
      return size;
    }
  };

  static void report(int fd, char what) {
    ssize_t n = ::write(fd, &what, 1);
    (void)n;
  }

  static void reset_all(int *connections, int &count) {
    const linger none = {1, 0};
    for (int i = 0; i < count; ++i) {
      ::setsockopt(connections[i], SOL_SOCKET, SO_LINGER, &none, sizeof none);
      ::close(connections[i]);
    }
    count = 0;
  }

  // The child's loop, until the command pipe ends.
  static void serve(int listener, int commands, int reports, Reading reading) {
    int connections[max_connections];
    Framing framing[max_connections];
    int count = 0;
    bool resetting = false;
    unsigned char buffer[64 * 1024];
    for (;;) {
      pollfd fds[2 + max_connections];
      fds[0] = {commands, POLLIN, 0};
      fds[1] = {listener, POLLIN, 0};
      const int watched = reading == Reading::drops ? count : 0;
      for (int i = 0; i < watched; ++i)
        fds[2 + i] = {connections[i], POLLIN, 0};
      if (::poll(fds, static_cast<nfds_t>(2 + watched), -1) == -1) {
        if (errno == EINTR)
          continue;
        return;
      }
      if (fds[0].revents != 0) {
        char command = 0;
        if (::read(commands, &command, 1) != 1)
          return;
        reset_all(connections, count);
        resetting = true;
        report(reports, reset_done);
        continue;
      }
      if ((fds[1].revents & POLLIN) != 0 && count < max_connections) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd != -1) {
          framing[count] = Framing();
          connections[count++] = fd;
          if (resetting)
            reset_all(connections, count);
        }
      }
      // From the last: a connection the client closed leaves its place to
      // the last one, already looked at.
      for (int i = watched - 1; i >= 0; --i) {
        if (fds[2 + i].revents == 0)
          continue;
        const ssize_t n = ::read(connections[i], buffer, sizeof buffer);
        if (n <= 0) {
          ::close(connections[i]);
          --count;
          connections[i] = connections[count];
          framing[i] = framing[count];
          continue;
        }
        const int whole = framing[i].take(buffer, static_cast<size_t>(n));
        for (int m = 0; m < whole; ++m)
          report(reports, message_read);
      }
    }
  }

  // The child's next report, or 0 when none comes within a minute.
  char next_report() {
    pollfd ready = {reports_, POLLIN, 0};
    char what = 0;
    if (::poll(&ready, 1, 60000) != 1 || ::read(reports_, &what, 1) != 1)
      return 0;
    return what;
  }

  pid_t pid_ = -1;
  unsigned short port_ = 0;
  int commands_ = -1;
  int reports_ = -1;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_SILENT_SERVER_H
