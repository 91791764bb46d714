#ifndef ZOT_TEST_SUPPORT_GIOP_SCRIPT_SERVER_H
#define ZOT_TEST_SUPPORT_GIOP_SCRIPT_SERVER_H

// A GIOP server on 127.0.0.1 that answers every request from a script, for
// the tests of the client's road: it reads each message with the
// reference reader (shares no code with the broker), asks the script what
// to do and writes the reply it is given, or closes the connection, or
// says nothing. It counts connections and requests and keeps the clients'
// ports; one thread serves all
// connections. Replies are written little-endian in the request's
// version, with an empty service-context list, so that the body always
// starts 8-aligned at octet 24 of the message.
//
// A LocateRequest goes to the same script (its message type tells it
// apart) and is answered with a LocateReply whose status is the script's
// status; the body follows the header unaligned, at octet 20. A broken
// server is played by answering with the other kind of reply, with
// another request id, or with more replies than one.

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/GIOP_Reference_Reader.h"
#include "support/Reference_CDR.h"

namespace zot_test {

typedef std::vector<uint8_t> Octets;

struct Script_Reply {
  enum Action { REPLY, CLOSE, SILENT };
  Action action = REPLY;
  uint32_t status = 0; // GIOP reply status
  Octets body;         // as it follows the header, from an 8-aligned start
  // A LocateReply to a Request, a Reply to a LocateRequest.
  bool other_kind = false;
  // The request id the reply carries instead of the request's.
  std::optional<uint32_t> request_id;
  // Replies written first, in turn, in the same message.
  std::vector<Script_Reply> before;
};

// A reply body of the given CDR values, aligned as they stand at octet
// `start` of the message: 24 in a reply, 20 in a locate reply.
class Reply_Body {
public:
  explicit Reply_Body(size_t start = 24) : cdr_(false), start_(start) {
    for (size_t i = 0; i < start; ++i)
      cdr_.element(&zero_, 1);
  }
  Reply_Body &ulong(uint32_t v) {
    cdr_.ulong(v);
    return *this;
  }
  Reply_Body &ushort(uint16_t v) {
    cdr_.ushort(v);
    return *this;
  }
  Reply_Body &octet(uint8_t v) {
    cdr_.element(&v, 1);
    return *this;
  }
  Reply_Body &string(const std::string &s) {
    cdr_.string(s);
    return *this;
  }
  // An object reference with one IIOP 1.`minor` profile per port for
  // host:port/key.
  Reply_Body &iiop_reference(const std::string &type_id,
                             const std::string &host,
                             const std::vector<uint16_t> &ports,
                             const std::string &key, uint8_t minor = 2) {
    string(type_id).ulong(static_cast<uint32_t>(ports.size()));
    for (uint16_t port : ports) {
      ulong(0); // TAG_INTERNET_IOP
      qel_test::Reference_CDR profile(false);
      const uint8_t little = 1, one = 1;
      profile.element(&little, 1).element(&one, 1).element(&minor, 1);
      profile.string(host).ushort(port);
      profile.ulong(static_cast<uint32_t>(key.size()));
      for (char c : key)
        profile.element(&c, 1);
      if (minor > 0)
        profile.ulong(0); // no components (IIOP 1.0 has none)
      ulong(static_cast<uint32_t>(profile.bytes().size()));
      for (uint8_t b : profile.bytes())
        octet(b);
    }
    return *this;
  }
  Octets octets() const {
    return Octets(cdr_.bytes().begin() + static_cast<long>(start_),
                  cdr_.bytes().end());
  }

private:
  const uint8_t zero_ = 0;
  qel_test::Reference_CDR cdr_;
  size_t start_;
};

// The stringified reference with one IIOP 1.2 profile per port.
inline std::string iiop_ior(const std::vector<uint16_t> &ports,
                            const std::string &key,
                            const std::string &type_id = "IDL:Demo/Echo:1.0") {
  const Octets body = Reply_Body()
                          .octet(1) // the encapsulation is little-endian
                          .iiop_reference(type_id, "127.0.0.1", ports, key)
                          .octets();
  static const char hex[] = "0123456789abcdef";
  std::string text = "IOR:";
  for (uint8_t b : body) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

inline Octets system_exception_body(const std::string &id, uint32_t minor,
                                    uint32_t completed) {
  return Reply_Body().string(id).ulong(minor).ulong(completed).octets();
}

class GIOP_Script_Server {
public:
  typedef std::function<Script_Reply(const qel_test::giop::Message &)> Script;

  explicit GIOP_Script_Server(Script script) : script_(std::move(script)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ == -1 ||
        ::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(listen_, 64) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0)
      return;
    port_ = ntohs(a.sin_port);
    // Tests fork right after: a thread still starting holds locks of the
    // C library and the sanitizer runtimes that the child would inherit
    // held and hang on.
    std::future<void> serving = serving_.get_future();
    thread_ = std::thread([this] { run(); });
    serving.wait();
  }
  ~GIOP_Script_Server() {
    if (thread_.joinable()) {
      const char c = 0;
      (void)!::write(wake_[1], &c, 1);
      thread_.join();
    }
    for (int fd : connections_)
      ::close(fd);
    for (int fd : {listen_, wake_[0], wake_[1]})
      if (fd != -1)
        ::close(fd);
  }
  GIOP_Script_Server(const GIOP_Script_Server &) = delete;
  GIOP_Script_Server &operator=(const GIOP_Script_Server &) = delete;

  // 0 when the server could not listen.
  uint16_t port() const { return port_; }
  std::string corbaloc(const std::string &version,
                       const std::string &key) const {
    return "corbaloc:iiop:" + version + "@127.0.0.1:" + std::to_string(port_) +
           "/" + key;
  }
  int connections() const { return accepted_.load(); }
  int requests() const { return requests_.load(); }
  int locate_requests() const { return locate_requests_.load(); }
  // The clients' ports, one per accepted connection.
  std::vector<uint16_t> peer_ports() const {
    std::lock_guard<std::mutex> guard(lock_);
    return peer_ports_;
  }
  // The messages received, in order.
  std::vector<qel_test::giop::Message> received() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }

private:
  void run() {
    bool started = false;
    for (;;) {
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
      for (int fd : connections_)
        fds.push_back({fd, POLLIN, 0});
      if (!started) {
        serving_.set_value();
        started = true;
      }
      // Only the destructor ends the loop: on a slow run a client may
      // take long to come.
      const int ready = ::poll(fds.data(), fds.size(), -1);
      if (ready == -1 && errno == EINTR)
        continue;
      if (ready <= 0 || fds[0].revents != 0)
        return;
      if (fds[1].revents & POLLIN) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(listen_, reinterpret_cast<sockaddr *>(&peer),
                                 &len, SOCK_CLOEXEC);
        if (fd != -1) {
          connections_.push_back(fd);
          std::lock_guard<std::mutex> guard(lock_);
          peer_ports_.push_back(ntohs(peer.sin_port));
          ++accepted_;
        }
      }
      for (size_t i = 2; i < fds.size(); ++i)
        if (fds[i].revents != 0 && !serve(fds[i].fd))
          drop(fds[i].fd);
    }
  }

  void drop(int fd) {
    ::close(fd);
    for (size_t i = 0; i < connections_.size(); ++i)
      if (connections_[i] == fd) {
        connections_.erase(connections_.begin() + static_cast<long>(i));
        return;
      }
  }

  static bool read_all(int fd, uint8_t *p, size_t n) {
    while (n > 0) {
      const ssize_t got = ::read(fd, p, n);
      if (got <= 0) {
        if (got == -1 && errno == EINTR)
          continue;
        return false;
      }
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }

  // One message; false when the connection is to go.
  bool serve(int fd) {
    Octets message(12);
    if (!read_all(fd, message.data(), 12))
      return false;
    const bool little = (message[6] & 1) != 0;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
      size |= static_cast<uint32_t>(message[8 + (little ? i : 3 - i)])
              << (8 * i);
    if (size > (64u << 20))
      return false;
    message.resize(12 + size);
    if (!read_all(fd, message.data() + 12, size))
      return false;
    const qel_test::giop::Message m = qel_test::giop::read_message(message);
    {
      std::lock_guard<std::mutex> guard(lock_);
      received_.push_back(m);
    }
    if (m.type == 5) // CloseConnection
      return false;
    if (m.type != 0 && m.type != 3)
      return true;
    ++(m.type == 0 ? requests_ : locate_requests_);
    const Script_Reply reply = script_(m);
    if (reply.action == Script_Reply::CLOSE)
      return false;
    if (reply.action == Script_Reply::SILENT)
      return true;
    Octets out;
    for (const Script_Reply &first : reply.before) {
      const Octets message = reply_message(m, first);
      out.insert(out.end(), message.begin(), message.end());
    }
    const Octets answer = reply_message(m, reply);
    out.insert(out.end(), answer.begin(), answer.end());
    return ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(out.size());
  }

  static Octets reply_message(const qel_test::giop::Message &m,
                              const Script_Reply &reply) {
    qel_test::Reference_CDR cdr(false);
    const uint32_t id = reply.request_id.value_or(m.request_id);
    const bool locate = (m.type == 3) != reply.other_kind;
    const uint8_t magic[8] = {'G', 'I',     'O', 'P',
                              1,   m.minor, 1,   uint8_t(locate ? 4 : 1)};
    for (uint8_t b : magic)
      cdr.element(&b, 1);
    cdr.ulong(0); // size, set below
    if (locate)
      cdr.ulong(id).ulong(reply.status);
    else if (m.minor == 2)
      cdr.ulong(id).ulong(reply.status).ulong(0);
    else
      cdr.ulong(0).ulong(id).ulong(reply.status);
    Octets out(cdr.bytes().begin(), cdr.bytes().end());
    out.insert(out.end(), reply.body.begin(), reply.body.end());
    const uint32_t size = static_cast<uint32_t>(out.size() - 12);
    for (int i = 0; i < 4; ++i)
      out[8 + i] = static_cast<uint8_t>(size >> (8 * i));
    return out;
  }

  Script script_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::vector<int> connections_;
  std::atomic<int> accepted_{0};
  std::atomic<int> requests_{0};
  std::atomic<int> locate_requests_{0};
  mutable std::mutex lock_;
  std::vector<qel_test::giop::Message> received_;
  std::vector<uint16_t> peer_ports_;
  std::promise<void> serving_;
  std::thread thread_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_GIOP_SCRIPT_SERVER_H
