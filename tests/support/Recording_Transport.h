#ifndef QEL_TEST_SUPPORT_RECORDING_TRANSPORT_H
#define QEL_TEST_SUPPORT_RECORDING_TRANSPORT_H

// A transport that sends nowhere: send_message completes the GIOP header
// through the messaging object, as a protocol transport does, and keeps a
// copy of every message with what it was sent with (1). `fail_sends` makes
// every send fail. It has no socket: the raw input and output fail.

#include <cerrno>
#include <vector>

#include "support/Broker_CDR.h"
#include "support/Messaging_Parts.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/transport/Transport.h"

namespace qel_test {

class Recording_Transport : public ZOT_Transport {
public:
  explicit Recording_Transport(ZOT_ORB_Core *core, size_t stream_size = 512)
      : ZOT_Transport(0, core, stream_size, with_messaging(Parts(), core)) {}
  // With the strategies and settings `parts` makes.
  Recording_Transport(ZOT_ORB_Core *core, const Parts &parts,
                      size_t stream_size = 512)
      : ZOT_Transport(0, core, stream_size, with_messaging(parts, core)) {}

  int send_message(ZOT_OutputCDR &stream, ZOT_Stub *stub,
                   ZOT_ServerRequest *request, ZOT_Message_Semantics semantics,
                   QEL_Time_Value *max_wait_time) override {
    if (fail_sends)
      return -1;
    if (messaging_object()->format_message(stream, stub, request) == -1)
      return -1;
    sent.push_back(written(stream));
    stubs.push_back(stub);
    kinds.push_back(semantics);
    timeouts.push_back(max_wait_time);
    return 1;
  }

  ssize_t send(iovec *, int, size_t &, const QEL_Time_Value *) override {
    errno = ENOTCONN;
    return -1;
  }
  ssize_t recv(char *, size_t, const QEL_Time_Value *) override {
    errno = ENOTCONN;
    return -1;
  }
  int close_connection() override {
    ++closed;
    return 0;
  }
  QEL_Event_Handler *event_handler_i() override { return &handler_; }

  bool fail_sends = false;
  int closed = 0;
  std::vector<Bytes> sent;
  std::vector<ZOT_Stub *> stubs;
  std::vector<ZOT_Message_Semantics> kinds;
  std::vector<QEL_Time_Value *> timeouts;

private:
  QEL_Event_Handler handler_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_RECORDING_TRANSPORT_H
