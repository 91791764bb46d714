#ifndef QEL_BENCH_ECHO_HANDLER_H
#define QEL_BENCH_ECHO_HANDLER_H

// The echo servers' handler, as a user writes it: read what came, send it
// all back; a failure or the peer's close ends the registration.

#include <cstddef>
#include <sys/types.h>

#include "qel/Event_Handler.h"
#include "qel/SOCK_Stream.h"

namespace qel_bench {

class Echo_Handler : public QEL_Event_Handler {
public:
  explicit Echo_Handler(int handle) : peer_(handle) {}
  int get_handle() const override { return peer_.get_handle(); }
  int handle_input(int) override {
    char buf[4096];
    const ssize_t n = peer_.recv(buf, sizeof buf);
    if (n <= 0)
      return -1;
    return peer_.send_n(buf, static_cast<size_t>(n)) == n ? 0 : -1;
  }
  // The benchmark owns the handler and closes the connection.
  int handle_close(int, unsigned long) override { return 0; }

private:
  QEL_SOCK_Stream peer_;
};

} // namespace qel_bench

#endif
