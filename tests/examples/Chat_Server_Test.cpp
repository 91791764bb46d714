// The chat server example (examples/qel_chat_server.cpp) run as a user
// runs it, in a child process found through the port it prints, on the
// thread-pool and epoll reactors with several loop threads (and on the
// select reactor). Clients that talk at once each get every other
// client's lines once, whole and in order; clients that leave, closing or
// resetting their connections while lines go to them, take nothing down;
// a client that does not read is cut off while the others go on. SIGINT
// then ends the server with 0: a crash or a sanitizer's report would not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "support/Example_Server.h"
#include "support/Loopback_Ports.h"

namespace {

constexpr int kPatienceMs = qel_test::Example_Server::patience_ms;

// A client of the chat on a non-blocking socket: lines to send wait in
// its outgoing buffer, and what it reads is split into lines.
class Chat_Client {
public:
  // A `receive_buffer` above 0 (octets) is set before connecting.
  explicit Chat_Client(unsigned short port, int receive_buffer = 0)
      : fd_(qel_test::connect_loopback(QEL_INET_Addr(port, "127.0.0.1"),
                                       receive_buffer)) {
    if (fd_ != -1 && ::fcntl(fd_, F_SETFL, O_NONBLOCK) == -1)
      close();
  }
  ~Chat_Client() { close(); }
  Chat_Client(const Chat_Client &) = delete;
  Chat_Client &operator=(const Chat_Client &) = delete;

  int fd() const { return fd_; }
  bool open() const { return fd_ != -1 && !ended_; }

  void say(const std::string &line) { outgoing_ += line + "\n"; }
  bool has_output() const { return !outgoing_.empty(); }
  // Octets sent, and those said but not sent yet.
  size_t bytes_sent() const { return sent_; }
  size_t bytes_waiting() const { return outgoing_.size(); }

  // Sends at most `most` octets of what waits, as far as the socket takes.
  void send_some(size_t most) {
    const size_t length = std::min(most, outgoing_.size());
    const ssize_t n = ::send(fd_, outgoing_.data(), length, MSG_NOSIGNAL);
    if (n > 0) {
      outgoing_.erase(0, static_cast<size_t>(n));
      sent_ += static_cast<size_t>(n);
    }
  }

  // Reads what has come; sets ended() when the connection has.
  void receive() {
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) {
      received_ += static_cast<size_t>(n);
      unfinished_.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = unfinished_.find('\n')) != std::string::npos) {
        lines_.push_back(unfinished_.substr(0, end));
        unfinished_.erase(0, end + 1);
      }
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
      ended_ = true;
  }
  bool ended() const { return ended_; }
  // Octets received after the greeting.
  size_t bytes_received() const { return received_; }
  const std::vector<std::string> &lines() const { return lines_; }

  // Waits for the greeting, which says the server has let the client in:
  // every line said from then on reaches it. False when it never came.
  bool join();

  // Ends the connection with a reset instead of an orderly close.
  void reset() {
    qel_test::reset_on_close(fd_);
    close();
  }
  void close() {
    if (fd_ != -1)
      ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
  bool ended_ = false;
  std::string outgoing_;
  size_t sent_ = 0;
  size_t received_ = 0;
  std::string unfinished_;
  std::vector<std::string> lines_;
};

// Sends and reads for `clients` (at most `most` octets of each one's output
// at a time, so that the server gets many small pieces from several
// clients at once) until `done()` holds; false when a connection ended
// first, or nothing moved for the whole patience.
template <class DONE>
bool pump(const std::vector<Chat_Client *> &clients, size_t most, DONE done) {
  while (!done()) {
    if (std::any_of(clients.begin(), clients.end(),
                    [](const Chat_Client *c) { return c->ended(); }))
      return false;
    std::vector<pollfd> polled;
    for (Chat_Client *c : clients)
      polled.push_back(
          {c->fd(),
           static_cast<short>(c->open() && c->has_output() ? POLLIN | POLLOUT
                                                           : POLLIN),
           0});
    if (::poll(polled.data(), polled.size(), kPatienceMs) <= 0)
      return false;
    for (size_t i = 0; i < clients.size(); ++i) {
      if ((polled[i].revents & POLLOUT) != 0)
        clients[i]->send_some(most);
      if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        clients[i]->receive();
    }
  }
  return true;
}

bool Chat_Client::join() {
  const std::vector<Chat_Client *> self = {this};
  if (!open() || !pump(self, 0, [this] { return !lines_.empty(); }))
    return false;
  if (lines_.empty() || lines_.front() != "welcome")
    return false;
  lines_.erase(lines_.begin());
  received_ -= sizeof "welcome\n" - 1;
  return true;
}

// "<who> <n>": the n-th line `who` says.
std::string line_of(const std::string &who, int n) {
  return who + " " + std::to_string(n);
}

// What went wrong with the lines `lines` holds, which should be exactly
// `count` lines of each of `speakers`, in the order each said them, and
// nothing else; "" when nothing did.
std::string misdelivered(const std::vector<std::string> &lines,
                         const std::vector<std::string> &speakers, int count) {
  std::map<std::string, int> next;
  for (const std::string &who : speakers)
    next[who] = 0;
  for (const std::string &line : lines) {
    const std::string who = line.substr(0, line.find(' '));
    auto it = next.find(who);
    if (it == next.end())
      return "a line not for it: " + line;
    if (line != line_of(who, it->second))
      return "expected " + line_of(who, it->second) + ", got " + line;
    ++it->second;
  }
  for (const auto &speaker : next)
    if (speaker.second != count)
      return speaker.first + " said " + std::to_string(count) +
             " lines, it got " + std::to_string(speaker.second);
  return "";
}

// A reactor a chat server runs on in these tests.
struct Reactor_Case {
  const char *name;
  std::vector<std::string> args;
};

void PrintTo(const Reactor_Case &c, std::ostream *out) {
  *out << c.name;
}

// A chat server on the reactor of the test's parameter.
class Chat_Server_Example : public ::testing::TestWithParam<Reactor_Case> {
protected:
  void SetUp() override { ASSERT_NE(0, server.port()); }

  qel_test::Example_Server server{QEL_CHAT_SERVER, GetParam().args};
};

// Six clients say 1000 lines each at once, a line at a time. The lines a
// client gets in all stay far below the server's queue limit (1 MiB), so
// however late the test reads, none is cut off.
TEST_P(Chat_Server_Example, EveryLineReachesEveryOtherClientOnce) {
  constexpr int kClients = 6;
  constexpr int kLines = 1000;
  std::vector<std::unique_ptr<Chat_Client>> owned;
  std::vector<Chat_Client *> clients;
  std::vector<std::string> names;
  for (int i = 0; i < kClients; ++i) {
    owned.push_back(std::make_unique<Chat_Client>(server.port()));
    clients.push_back(owned.back().get());
    names.push_back("c" + std::to_string(i));
    ASSERT_TRUE(clients.back()->join()) << names.back();
  }
  for (int n = 0; n < kLines; ++n)
    for (int i = 0; i < kClients; ++i)
      clients[i]->say(line_of(names[i], n));

  const size_t expected = (kClients - 1) * kLines;
  EXPECT_TRUE(pump(clients, 8, [&] {
    return std::all_of(clients.begin(), clients.end(), [&](Chat_Client *c) {
      return c->lines().size() >= expected;
    });
  }));
  for (int i = 0; i < kClients; ++i) {
    std::vector<std::string> others = names;
    others.erase(others.begin() + i);
    EXPECT_EQ("", misdelivered(clients[i]->lines(), others, kLines))
        << names[i];
  }
  EXPECT_EQ(0, server.interrupt());
}

// Two clients talk for 20 rounds while four others join each round and
// leave half-way through it, two closing and two resetting their
// connections, while lines go to them.
TEST_P(Chat_Server_Example, ClientsThatLeaveWhileLinesGoToThemTakeNothingDown) {
  constexpr int kRounds = 20;
  constexpr int kLines = 40;
  Chat_Client a(server.port());
  Chat_Client b(server.port());
  ASSERT_TRUE(a.join());
  ASSERT_TRUE(b.join());
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<Chat_Client>> leavers;
    for (int i = 0; i < 4; ++i) {
      leavers.push_back(std::make_unique<Chat_Client>(server.port()));
      ASSERT_TRUE(leavers.back()->join());
    }
    for (int n = 0; n < kLines; ++n) {
      a.say(line_of("a", round * kLines + n));
      b.say(line_of("b", round * kLines + n));
    }
    const size_t half = static_cast<size_t>(round * kLines + kLines / 2);
    ASSERT_TRUE(pump({&a, &b}, 8, [&] {
      return a.lines().size() >= half && b.lines().size() >= half;
    }));
    for (int i = 0; i < 4; ++i) {
      if (i % 2 == 0)
        leavers[i]->reset();
      else
        leavers[i]->close();
    }
    const size_t all = static_cast<size_t>((round + 1) * kLines);
    ASSERT_TRUE(pump({&a, &b}, 8, [&] {
      return a.lines().size() >= all && b.lines().size() >= all;
    }));
  }
  EXPECT_EQ("", misdelivered(a.lines(), {"b"}, kRounds * kLines));
  EXPECT_EQ("", misdelivered(b.lines(), {"a"}, kRounds * kLines));
  // Still serving: a newcomer gets in.
  Chat_Client late(server.port());
  EXPECT_TRUE(late.join());
  EXPECT_EQ(0, server.interrupt());
}

// One client says 8 MiB of lines while another reads nothing. That is
// more than the way to the silent client holds with the server's queue
// for it (the queue's 1 MiB, and the server's send buffer, which Linux
// lets grow to 4 MiB by default; the client got 2 to 3 MiB here before
// the cut): the server cuts it off. The silent client reads at last once
// a third client, reading all along, has every line (the talker's sockets
// alone hold megabytes the server may not have read yet, so its having
// sent them says nothing), and finds the end of the connection before
// everything said. The talker is still served: it gets the line of a
// client that joins afterwards.
TEST_P(Chat_Server_Example, AClientThatDoesNotReadIsCutOffAndTheOthersGoOn) {
  constexpr int kLines = 80000;
  const std::string padding(90, '.');
  Chat_Client talker(server.port());
  Chat_Client silent(server.port(), 4096);
  Chat_Client listener(server.port());
  ASSERT_TRUE(talker.join());
  ASSERT_TRUE(silent.join());
  ASSERT_TRUE(listener.join());
  // In batches of 100 KiB that the listener takes whole before the next:
  // far from the bound, it is never cut off.
  constexpr int kBatch = 1000;
  for (int said = 0; said < kLines;) {
    for (const int end = said + kBatch; said < end; ++said)
      talker.say(line_of("t", said) + padding);
    ASSERT_TRUE(pump({&talker, &listener}, 1 << 20, [&] {
      return listener.lines().size() >= static_cast<size_t>(said);
    }));
  }

  ASSERT_TRUE(pump({&silent}, 0, [&] {
    return silent.ended() || silent.bytes_received() >= talker.bytes_sent();
  }));
  EXPECT_TRUE(silent.ended());
  EXPECT_LT(silent.bytes_received(), talker.bytes_sent());

  Chat_Client late(server.port());
  ASSERT_TRUE(late.join());
  late.say("late here");
  // What is left of the flood reaches the newcomer too.
  EXPECT_TRUE(
      pump({&talker, &late}, 1 << 20, [&] { return !talker.lines().empty(); }));
  EXPECT_EQ(std::vector<std::string>{"late here"}, talker.lines());
  EXPECT_EQ(0, server.interrupt());
}

INSTANTIATE_TEST_SUITE_P(
    Reactors, Chat_Server_Example,
    ::testing::Values(Reactor_Case{"ThreadPool4", {"-r", "tp", "-t", "4"}},
                      Reactor_Case{"Epoll4", {"-r", "epoll", "-t", "4"}},
                      Reactor_Case{"Select", {"-r", "select"}}),
    [](const ::testing::TestParamInfo<Reactor_Case> &info) {
      return std::string(info.param.name);
    });

} // namespace
