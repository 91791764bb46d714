#ifndef ZOT_TEST_SUPPORT_REPLY_FLOOD_H
#define ZOT_TEST_SUPPORT_REPLY_FLOOD_H

// A client that sends many requests (echo_string of 64 KiB, or any) and
// reads none of the replies until the test says so, and what a server of
// ours saw of them: how many it served, how much its connections' output
// queues held when it served one, and the connections' transports. For
// tests of the server's output backlog (ZOT_Transport, "the output
// backlog").

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "support/GIOP_Client.h"
#include "support/GIOP_Reference_Reader.h"
#include "support/Key_Adapter.h"
#include "support/POA_Echo_Servant.h"
#include "support/Raw_GIOP_Client.h"
#include "zot/requests/ServerRequest.h"
#include "zot/transport/Transport.h"

namespace zot_test {

constexpr size_t flood_string_length = 64 * 1024;

// Serves echo_string under a key and watches every request it serves.
class Flood_Watch {
public:
  // Serves under `key` of `adapter`.
  void serve(qel_test::Key_Adapter &adapter, const std::string &key) {
    adapter.serve(key, [this](ZOT_ServerRequest &r) {
      if (ZOT_Transport *const t = r.transport()) {
        transport_.store(t);
        note(t);
        size_t most = most_queued_.load();
        const size_t now = t->queued_bytes();
        while (now > most && !most_queued_.compare_exchange_weak(most, now)) {
        }
      }
      ++served_;
      servant_._dispatch(r, nullptr);
    });
  }

  int served() const { return served_.load(); }
  // The most a connection's output queue held (ZOT_Transport::queued_bytes)
  // when a request was served.
  size_t most_queued() const { return most_queued_.load(); }
  // The connection of the latest request served (null before the first);
  // valid while its client keeps it open.
  ZOT_Transport *transport() const { return transport_.load(); }
  // How many of the connections served `holds` holds for (given each
  // one's transport); valid while their clients keep them open. `holds`
  // runs outside the lock that every request served takes.
  template <class PREDICATE> size_t connections_where(PREDICATE holds) const {
    size_t count = 0;
    for (const ZOT_Transport *t : connections())
      count += holds(*t) ? 1 : 0;
    return count;
  }
  // Ends this thread's reads of the transport, while its connection is
  // certainly open, before the server may delete it (the client closes,
  // the ORB goes). Nothing else orders those reads before the server's
  // last drop of its reference, which deletes it: a reference taken and
  // dropped here does (the count is atomic).
  void stop_watching() const {
    std::lock_guard<std::mutex> guard(lock_);
    for (ZOT_Transport *t : transports_) {
      t->add_reference();
      t->remove_reference();
    }
  }

private:
  std::vector<const ZOT_Transport *> connections() const {
    std::lock_guard<std::mutex> guard(lock_);
    return {transports_.begin(), transports_.end()};
  }

  void note(ZOT_Transport *t) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const ZOT_Transport *known : transports_)
      if (known == t)
        return;
    transports_.push_back(t);
  }

  POA_Echo_Servant servant_;
  std::atomic<int> served_{0};
  std::atomic<size_t> most_queued_{0};
  std::atomic<ZOT_Transport *> transport_{nullptr};
  mutable std::mutex lock_;
  std::vector<ZOT_Transport *> transports_;
};

// Whether `client` gets a Reply to an add() it sends now.
inline bool answers_add(Raw_Client &client) {
  return client.send(qel_bench::add_request()) &&
         qel_test::giop::read_message(client.next_message()).type ==
             qel_test::giop_reply;
}

// Whether a client that connects to 127.0.0.1:`port` now is served: the
// server has not stalled on the others.
inline bool serves_a_new_client(unsigned short port) {
  Raw_Client client(port);
  return answers_add(client);
}

// A connection to 127.0.0.1:`port` that takes replies into 4 KiB (or
// `receive_buffer` octets) and sends from 64 KiB: the kernel keeps little
// of a flood. Once both directions are full, loopback TCP sometimes leaves
// a client that reads nothing without a window for a minute or more,
// although the server has read all it was sent: its sends wait (more often
// with a flood of small requests, and with 4 KiB than with 64 KiB).
class Flood_Client {
public:
  explicit Flood_Client(unsigned short port, int receive_buffer = 4096)
      : socket_(port, receive_buffer, 65536) {}
  // Unblocks and ends the sending thread.
  ~Flood_Client() { close(); }
  Flood_Client(const Flood_Client &) = delete;
  Flood_Client &operator=(const Flood_Client &) = delete;

  bool connected() const { return socket_.connected(); }
  int handle() const { return socket_.handle(); }
  // Sends `message` and reads the next message (empty when none came).
  qel_test::Bytes call(const qel_test::Bytes &message) {
    return socket_.send(message) ? socket_.next_message() : qel_test::Bytes();
  }
  // Starts sending `requests` echo_string requests of 64 KiB on `key`,
  // ids 1 to `requests`, in a thread of their own, each written whole
  // before the next; with `then_half_close` that thread shuts the sending
  // side down after the last one (half_close).
  void flood(const std::string &key, int requests,
             bool then_half_close = false) {
    flood(
        requests,
        [key](uint32_t id) {
          return qel_bench::echo_string_request(flood_string_length, 'f', key,
                                                id);
        },
        then_half_close);
  }
  // The same with the requests `request` makes for each id; small ones go
  // out several to a write.
  void flood(int requests, std::function<qel_test::Bytes(uint32_t id)> request,
             bool then_half_close = false) {
    sender_ = std::thread([this, requests, request, then_half_close] {
      qel_test::Bytes batch;
      int id = 1;
      while (id <= requests) {
        batch.clear();
        int last = id;
        for (; last <= requests && batch.size() < 16384; ++last) {
          const qel_test::Bytes r = request(static_cast<uint32_t>(last));
          batch.insert(batch.end(), r.begin(), r.end());
        }
        if (!send_between(batch))
          return;
        sent_.store(last - 1);
        id = last;
      }
      if (then_half_close)
        half_close();
    });
  }
  // The requests written whole so far.
  int sent() const { return sent_.load(); }
  // Sends `message` whole, between two requests of the flood.
  bool send_between(const qel_test::Bytes &message) {
    std::lock_guard<std::mutex> guard(send_lock_);
    return socket_.send(message);
  }

  // Reads until `requests` replies came, giving the server's requests to
  // `on_request` (which may answer them) and the number of replies read so
  // far to `after_reply` after each (which may hold the reading up); stops
  // early when the connection ends or stays silent for long.
  struct Replies {
    int answered = 0;
    bool once = true;     // no request answered twice, no unknown id
    bool in_order = true; // by request id
  };
  Replies read_replies(
      int requests,
      const std::function<void(const qel_test::giop::Message &)> &on_request =
          nullptr,
      const std::function<void(int)> &after_reply = nullptr) {
    Replies r;
    std::vector<bool> seen(static_cast<size_t>(requests) + 1, false);
    while (r.answered < requests) {
      const qel_test::Bytes bytes = socket_.next_message();
      const qel_test::giop::Message m = qel_test::giop::read_message(bytes);
      if (bytes.empty() || !m.error.empty())
        break;
      if (m.type == qel_test::giop_request && on_request)
        on_request(m);
      if (m.type != qel_test::giop_reply)
        continue;
      ++r.answered;
      const uint32_t id = m.request_id;
      r.once = r.once && id != 0 && id < seen.size() && !seen[id];
      r.in_order = r.in_order && id == static_cast<uint32_t>(r.answered);
      if (id < seen.size())
        seen[id] = true;
      if (after_reply)
        after_reply(r.answered);
    }
    return r;
  }
  // Sends nothing more (the server reads the end of the stream) and reads
  // on.
  void half_close() {
    std::lock_guard<std::mutex> guard(send_lock_);
    ::shutdown(socket_.handle(), SHUT_WR);
  }
  // Ends the flood and the connection with a reset (no linger), dropping
  // whatever came unread.
  void reset() {
    qel_test::reset_on_close(socket_.handle());
    close();
  }
  // Whether the server ended the connection (what came before dropped).
  bool ended_by_peer() { return socket_.closed_after_all(); }
  // Ends the flood and the connection.
  void close() {
    if (connected())
      ::shutdown(socket_.handle(), SHUT_RDWR);
    if (sender_.joinable())
      sender_.join();
    socket_.close();
  }

private:
  Raw_Client socket_;
  std::thread sender_;
  std::atomic<int> sent_{0};
  std::mutex send_lock_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_REPLY_FLOOD_H
