#ifndef QEL_TEST_SUPPORT_INPUT_TRANSPORT_H
#define QEL_TEST_SUPPORT_INPUT_TRANSPORT_H

// A transport for tests of the input path: it reads through a function (a
// socket, or memory) and its messaging object records every request and
// reply the input path dispatches (type, request id, octets) instead of
// processing it. Writing fails: nothing is sent.

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

#include "support/Broker_CDR.h"
#include "support/GIOP_Stream.h"
#include "support/Messaging_Parts.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/giop/Queued_Data.h"
#include "zot/transport/Resume_Handle.h"
#include "zot/transport/Transport.h"

namespace qel_test {

struct Dispatched {
  int type;
  CORBA::ULong id;
  Bytes octets;
  bool operator==(const Dispatched &o) const {
    return type == o.type && id == o.id && octets == o.octets;
  }
};

inline std::ostream &operator<<(std::ostream &os, const Dispatched &d) {
  return os << "{type " << d.type << ", id " << d.id << ", " << d.octets.size()
            << " octets}";
}

class Recording_Messaging : public ZOT_GIOP_Message_Base {
public:
  explicit Recording_Messaging(ZOT_ORB_Core *core = nullptr)
      : ZOT_GIOP_Message_Base(core, nullptr, 512,
                              ZOT::messaging_parts_of(core)) {}

  int process_request_message(ZOT_Transport *, ZOT_Queued_Data *qd) override {
    return record(qd);
  }
  int process_reply_message(ZOT_Pluggable_Reply_Params &,
                            ZOT_Queued_Data *qd) override {
    return record(qd);
  }

  std::vector<Dispatched> dispatched() {
    std::lock_guard<std::mutex> guard(lock_);
    return dispatched_;
  }
  // Called with each message as it is dispatched, outside the lock.
  std::function<void(const Dispatched &)> on_dispatch;
  // What the dispatch returns.
  int result = 0;

private:
  int record(ZOT_Queued_Data *qd) {
    Dispatched d{qd->msg_type(), 0, Bytes()};
    (void)parse_request_id(qd, d.id);
    const char *p = qd->msg_block()->rd_ptr();
    d.octets.assign(p, p + qd->msg_block()->length());
    {
      std::lock_guard<std::mutex> guard(lock_);
      dispatched_.push_back(d);
    }
    if (on_dispatch)
      on_dispatch(d);
    return result;
  }

  std::mutex lock_;
  std::vector<Dispatched> dispatched_;
};

// The transport's reading of a non-blocking socket: nothing to read now is
// 0, the end of the stream -1.
inline ssize_t socket_read(int handle, char *buffer, size_t length) {
  const ssize_t n = ::recv(handle, buffer, length, MSG_DONTWAIT);
  if (n > 0)
    return n;
  if (n == 0) {
    errno = ECONNRESET;
    return -1;
  }
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

// A transport that reads through a function and sends nothing, with the
// messaging object its parts make.
class Reading_Transport : public ZOT_Transport {
public:
  typedef std::function<ssize_t(char *, size_t)> Reader;

  // `core` (may be null) is the transport's ORB and gives the messaging
  // object its limits.
  explicit Reading_Transport(Reader reader, const Parts &parts = Parts(),
                             ZOT_ORB_Core *core = nullptr)
      : ZOT_Transport(0, core, 512, with_messaging(parts, core)),
        reader_(std::move(reader)) {}

  ssize_t recv(char *buffer, size_t length, const QEL_Time_Value *) override {
    return reader_(buffer, length);
  }
  ssize_t send(iovec *, int, size_t &, const QEL_Time_Value *) override {
    errno = ENOTCONN;
    return -1;
  }
  int send_message(ZOT_OutputCDR &, ZOT_Stub *, ZOT_ServerRequest *,
                   ZOT_Message_Semantics, QEL_Time_Value *) override {
    errno = ENOTCONN;
    return -1;
  }
  int close_connection() override { return 0; }
  QEL_Event_Handler *event_handler_i() override { return handler; }

  // The connection's reactor handler, for notifications.
  QEL_Event_Handler *handler = nullptr;

private:
  Reader reader_;
};

// A reading transport whose messaging object records what it dispatches.
class Input_Transport : public Reading_Transport {
public:
  explicit Input_Transport(Reader reader, const Parts &parts = Parts(),
                           ZOT_ORB_Core *core = nullptr)
      : Reading_Transport(std::move(reader), parts, core),
        messaging_(new Recording_Messaging(core)) {
    replace_messaging_object(messaging_);
  }

  Recording_Messaging &messaging() { return *messaging_; }

private:
  Recording_Messaging *messaging_;
};

// Runs input upcalls on `transport`, which reads `handle`, until the socket
// has nothing more and nothing waits in its queue: 0, or the first upcall's
// result that is not 0.
inline int drain_input(ZOT_Transport &transport, int handle) {
  for (int upcalls = 0; upcalls < 1000000; ++upcalls) {
    int available = 0;
    ::ioctl(handle, FIONREAD, &available);
    if (available == 0 &&
        transport.incoming_message_queue().queue_length() == 0)
      return 0;
    ZOT_Resume_Handle rh;
    const int r = transport.handle_input(rh);
    if (r != 0)
      return r;
  }
  ADD_FAILURE() << "the input path makes no progress";
  return -1;
}

// One recorded stream of messages as peers send them, and what the input
// path must dispatch from it, in order: Requests and Replies of 1.0 to 1.2
// in both byte orders, a LocateRequest, a 1.1 Request in three parts, two
// 1.2 Requests in fragments interleaved (ids 9 and 10) with a
// CancelRequest for 9 among them, and messages larger than a read buffer.
struct Recorded_Stream {
  Bytes bytes;
  std::vector<Dispatched> expected;

  Recorded_Stream() {
    const Giop_Writer w10be{0, false}, w10le{0, true}, w11be{1, false},
        w11le{1, true}, w12be{2, false}, w12le{2, true};
    whole(w10be.with_id(giop_request, 1, 8));
    whole(w10le.with_id(giop_reply, 2, 3));
    whole(w11le.with_id(giop_request, 3, 21));
    whole(w11be.with_id(giop_reply, 4, 0));
    whole(w12be.with_id(giop_request, 5, 1500));
    whole(w12le.with_id(giop_reply, 6, 40));
    whole(w12le.with_id(giop_locate_request, 7, 12));
    // A 1.1 Request in three parts.
    const Bytes r8 = w11be.with_id(giop_request, 8, 30, true);
    const Bytes f8a = w11be.raw_fragment(octets(17, 8), true);
    const Bytes f8b = w11be.raw_fragment(octets(5, 88), false);
    sent({r8, f8a, f8b});
    expected.push_back(Dispatched{giop_request, 8, joined({r8, f8a, f8b}, 0)});
    // 9 and 10 interleaved; 9 is cancelled before its last part.
    const Bytes r9 = w12le.with_id(giop_request, 9, 100, true);
    const Bytes r10 = w12be.with_id(giop_request, 10, 20, true);
    const Bytes f9 = w12le.with_id(giop_fragment, 9, 33, true);
    const Bytes f10a = w12be.with_id(giop_fragment, 10, 1200, true);
    const Bytes cancel9 = w12le.with_id(giop_cancel, 9, 0);
    const Bytes f10b = w12be.with_id(giop_fragment, 10, 7, false);
    const Bytes f9last = w12le.with_id(giop_fragment, 9, 9, false);
    sent({r9, r10, f9, f10a, cancel9, f10b, f9last});
    expected.push_back(
        Dispatched{giop_request, 10, joined({r10, f10a, f10b}, 4)});
    whole(w12le.with_id(giop_request, 11, 3000));
    whole(w10le.with_id(giop_locate_request, 12, 0));
  }

  static Bytes joined(const std::vector<Bytes> &parts, size_t fragment_header) {
    Bytes j = parts[0];
    for (size_t i = 1; i < parts.size(); ++i)
      j.insert(j.end(), parts[i].begin() + 12 + fragment_header,
               parts[i].end());
    return j;
  }

private:
  void sent(const std::vector<Bytes> &parts) {
    for (const Bytes &p : parts)
      append(bytes, p);
  }
  void whole(const Bytes &m) {
    append(bytes, m);
    CORBA::ULong id = 0;
    // The id sits after the empty context list before 1.2.
    const size_t at = m[5] < 2 && m[7] <= giop_reply ? 16 : 12;
    for (size_t i = 0; i < 4; ++i) {
      const size_t shift = (m[6] & 1) != 0 ? 8 * i : 8 * (3 - i);
      id |= CORBA::ULong{m[at + i]} << shift;
    }
    expected.push_back(Dispatched{m[7], id, m});
  }
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_INPUT_TRANSPORT_H
