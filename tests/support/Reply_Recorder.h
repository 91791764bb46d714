#ifndef ZOT_TEST_SUPPORT_REPLY_RECORDER_H
#define ZOT_TEST_SUPPORT_REPLY_RECORDER_H

// What a connection's input path hands its multiplexing strategy: a
// strategy that records each reply (its header's fields and the first
// unsigned long of its body, read through the stream it was given), and
// the call that puts one received message through the messaging object
// as the input path does.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/GIOP_Stream.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/giop/Queued_Data.h"
#include "zot/transport/Transport_Mux_Strategy.h"

namespace zot_test {

struct Seen_Reply {
  CORBA::ULong id;
  GIOP::ReplyStatusType status;
  GIOP::LocateStatusType locate_status;
  CORBA::ULong first_body_ulong; // 0xDEAD when it cannot be read
};

class Reply_Recording_TMS : public ZOT_Transport_Mux_Strategy {
public:
  explicit Reply_Recording_TMS(ZOT_Transport *t)
      : ZOT_Transport_Mux_Strategy(t) {}
  CORBA::ULong request_id() override { return 0; }
  int bind_dispatcher(CORBA::ULong, Dispatcher_Ptr) override { return 0; }
  int unbind_dispatcher(CORBA::ULong) override { return -1; }
  int reply_timed_out(CORBA::ULong) override { return 0; }
  int dispatch_reply(ZOT_Pluggable_Reply_Params &params) override {
    Seen_Reply s{params.request_id_, params.reply_status_,
                 params.locate_reply_status_, 0};
    if (params.input_cdr_ == nullptr ||
        !(*params.input_cdr_ >> s.first_body_ulong))
      s.first_body_ulong = 0xDEAD;
    seen.push_back(s);
    return result;
  }
  bool idle_after_send() override { return false; }
  bool idle_after_reply() override { return false; }
  void connection_closed() override {}
  bool has_request() override { return false; }

  std::vector<Seen_Reply> seen;
  int result = 1; // what dispatch_reply answers
};

// `message` as the input path hands it over (a node of its own) to
// `transport`'s messaging object: its process_reply_message result.
inline int process_reply(ZOT_Transport &transport,
                         const qel_test::Bytes &message) {
  ZOT_GIOP_Message_Base &messaging = *transport.messaging_object();
  qel_test::Incoming_Block in(message);
  ZOT_Queued_Data *raw = nullptr;
  EXPECT_EQ(1, messaging.extract_next_message(in.mb(), raw));
  std::unique_ptr<ZOT_Queued_Data, ZOT_Queued_Data_Release> qd(raw);
  ZOT_Pluggable_Reply_Params params(&transport);
  return messaging.process_reply_message(params, qd.get());
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_REPLY_RECORDER_H
