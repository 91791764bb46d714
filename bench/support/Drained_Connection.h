#ifndef QEL_BENCH_DRAINED_CONNECTION_H
#define QEL_BENCH_DRAINED_CONNECTION_H

// A TCP connection on 127.0.0.1 whose far end a thread drains until it
// closes: the receiving side of benchmarks of bulk sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qel_bench {

// `sender` is the near end (-1 when the connection could not be made).
class Drained_Connection {
public:
  Drained_Connection() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int server = -1;
    if (listener != -1 &&
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address),
                      &length) == 0) {
      sender = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(sender, reinterpret_cast<sockaddr *>(&address), length) ==
          0)
        server = ::accept(listener, nullptr, nullptr);
    }
    if (listener != -1)
      ::close(listener);
    if (server == -1)
      return;
    drain_ = std::thread([server] {
      static char sink[1 << 16];
      while (::read(server, sink, sizeof sink) > 0) {
      }
      ::close(server);
    });
  }
  ~Drained_Connection() {
    if (sender != -1)
      ::close(sender);
    if (drain_.joinable())
      drain_.join();
  }
  Drained_Connection(const Drained_Connection &) = delete;
  Drained_Connection &operator=(const Drained_Connection &) = delete;
  bool ok() const { return drain_.joinable(); }

  int sender = -1;

private:
  std::thread drain_;
};

} // namespace qel_bench

#endif // QEL_BENCH_DRAINED_CONNECTION_H
