// The echo servers of support/Echo_Servers.h: the proactor server on the
// AIOCB and the callback proactors, and the epoll reactor server, answer
// the same script. (The signal proactor and the facade's default are
// checked in the signal proactor's own program.) Under ThreadSanitizer the
// proactors run on support/Thread_AIO.h.

#include <functional>

#include <gtest/gtest.h>

#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/POSIX_CB_Proactor.h"
#include "support/Echo_Servers.h"
#include "support/Proactor_Harness.h"
#include "support/Thread_AIO.h"

namespace {

const struct {
  const char *name;
  std::function<QEL_Proactor_Impl *()> make;
} implementations[] = {
    {"AIOCB",
     [] { return new QEL_POSIX_AIOCB_Proactor(64, qel_test::aio_calls()); }},
    {"callback",
     [] { return new QEL_POSIX_CB_Proactor(64, qel_test::aio_calls()); }},
};

TEST(Proactor_Echo, proactor_server_answers_byte_for_byte) {
  for (const auto &i : implementations)
    for (const auto &t : qel_test::transports) {
      SCOPED_TRACE(std::string(i.name) + " over " + t.name);
      qel_test::Proactor_Echo_Server server(i.make());
      qel_test::echo_with(server, t.transport);
    }
}

TEST(Proactor_Echo, epoll_reactor_server_answers_the_same_script) {
  for (const auto &t : qel_test::transports) {
    SCOPED_TRACE(t.name);
    qel_test::Reactor_Echo_Server server;
    qel_test::echo_with(server, t.transport);
  }
}

} // namespace
