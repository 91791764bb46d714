// Whole received replies through the messaging object to the connection's
// multiplexing strategy: header read in every version and byte order, the
// body readable from the right place whatever block holds the message, and
// refusals that never reach the strategy.

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "qel/Message_Block.h"
#include "qel/Service_Gestalt.h"
#include "support/Broker_CDR.h"
#include "support/GIOP_Stream.h"
#include "support/Log_Capture.h"
#include "support/Recording_Transport.h"
#include "support/Reply_Recorder.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/giop/Queued_Data.h"
#include "zot/transport/Transport_Mux_Strategy.h"

namespace {

using qel_test::Bytes;

using Recording_TMS = zot_test::Reply_Recording_TMS;

class Reply_Processing : public ::testing::Test {
protected:
  Reply_Processing()
      : core_("replies", new QEL_Service_Gestalt), transport_(&core_, parts()) {
  }

  ZOT_Transport::Parts parts() {
    ZOT_Transport::Parts p;
    p.make_mux_strategy = [this](ZOT_Transport *t) {
      tms_ = new Recording_TMS(t);
      return tms_;
    };
    return p;
  }

  ZOT_GIOP_Message_Base &messaging() { return *transport_.messaging_object(); }

  // A Reply of GIOP 1.`minor` for id 7 with the given status, then the
  // body's first unsigned long 0xCAFE0001 and `extra` zero octets, written
  // by our own writer.
  Bytes reply(CORBA::Octet minor, int byte_order,
              GIOP::ReplyStatusType status = GIOP::USER_EXCEPTION,
              size_t extra = 0) {
    ZOT_OutputCDR cdr(size_t{0}, byte_order, nullptr, nullptr, nullptr,
                      QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, minor);
    ZOT_Pluggable_Reply_Params_Base params;
    params.request_id_ = 7;
    params.reply_status_ = status;
    EXPECT_EQ(0, messaging().generate_reply_header(cdr, params));
    EXPECT_TRUE(cdr << CORBA::ULong{0xCAFE0001});
    const std::vector<CORBA::Octet> zeros(extra, 0);
    EXPECT_TRUE(
        cdr.write_octet_array(zeros.data(), static_cast<CORBA::ULong>(extra)));
    EXPECT_EQ(0, messaging().format_message(cdr, nullptr, nullptr));
    return qel_test::written(cdr);
  }

  // The message as the input path hands it over: a node of its own.
  int process(const Bytes &message) {
    return zot_test::process_reply(transport_, message);
  }

  ZOT_ORB_Core core_;
  Recording_TMS *tms_ = nullptr;
  qel_test::Recording_Transport transport_;
};

TEST_F(Reply_Processing, EveryVersionAndByteOrderReachesTheStrategy) {
  for (CORBA::Octet minor = 0; minor <= 2; ++minor)
    for (int order = 0; order <= 1; ++order) {
      SCOPED_TRACE("1." + std::to_string(minor) + " order " +
                   std::to_string(order));
      tms_->seen.clear();
      EXPECT_EQ(1, process(reply(minor, order)));
      ASSERT_EQ(1u, tms_->seen.size());
      EXPECT_EQ(7u, tms_->seen[0].id);
      EXPECT_EQ(GIOP::USER_EXCEPTION, tms_->seen[0].status);
      EXPECT_EQ(0xCAFE0001u, tms_->seen[0].first_body_ulong);
    }
}

TEST_F(Reply_Processing, LocateRepliesCarryTheirStatus) {
  struct Case {
    uint8_t minor;
    bool little;
    uint32_t status;
  };
  const Case cases[] = {{0, false, GIOP::OBJECT_HERE},
                        {1, true, GIOP::UNKNOWN_OBJECT},
                        {2, true, GIOP::OBJECT_FORWARD}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.minor));
    const qel_test::Giop_Writer w{c.minor, c.little};
    Bytes body(12);
    w.ulong(body, 31);
    w.ulong(body, c.status);
    tms_->seen.clear();
    EXPECT_EQ(1, process(w.message(qel_test::giop_locate_reply,
                                   Bytes(body.begin() + 12, body.end()))));
    ASSERT_EQ(1u, tms_->seen.size());
    EXPECT_EQ(31u, tms_->seen[0].id);
    EXPECT_EQ(c.status, uint32_t(tms_->seen[0].locate_status));
  }
}

TEST_F(Reply_Processing, RefusedMessagesNeverReachTheStrategy) {
  const qel_test::Giop_Writer w{2, true};
  Bytes only_id(12);
  w.ulong(only_id, 5);
  Bytes zipped = reply(2, 1);
  std::memcpy(zipped.data(), "ZIOP", 4);
  struct Case {
    const char *what;
    Bytes message;
  };
  // A status GIOP does not define: 6 comes after NEEDS_ADDRESSING_MODE
  // and LOC_NEEDS_ADDRESSING_MODE.
  const auto with_status = [](uint8_t minor, uint8_t type, uint32_t status) {
    const qel_test::Giop_Writer v{minor, true};
    Bytes body(12);
    if (type == qel_test::giop_reply && minor < 2)
      v.ulong(body, 0); // no service contexts
    v.ulong(body, 5);
    v.ulong(body, status);
    if (type == qel_test::giop_reply && minor == 2)
      v.ulong(body, 0);
    return v.message(type, Bytes(body.begin() + 12, body.end()));
  };
  std::vector<Case> cases = {
      {"reply without its status",
       w.message(qel_test::giop_reply,
                 Bytes(only_id.begin() + 12, only_id.end()))},
      {"locate reply without its status",
       w.message(qel_test::giop_locate_reply,
                 Bytes(only_id.begin() + 12, only_id.end()))},
      {"a request", w.with_id(qel_test::giop_request, 3)},
      {"compressed", zipped},
  };
  const struct {
    uint8_t minor, type;
    uint32_t status;
  } undefined[] = {{0, qel_test::giop_reply, 6},
                   {1, qel_test::giop_reply, 99},
                   {2, qel_test::giop_reply, 6},
                   {2, qel_test::giop_reply, 0x80000000},
                   {0, qel_test::giop_locate_reply, 6},
                   {1, qel_test::giop_locate_reply, 99},
                   {2, qel_test::giop_locate_reply, 6},
                   {2, qel_test::giop_locate_reply, 0x80000000}};
  for (const auto &u : undefined)
    cases.push_back({"a status GIOP does not define",
                     with_status(u.minor, u.type, u.status)});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(-1, process(c.message));
  }
  EXPECT_TRUE(tms_->seen.empty());
}

TEST_F(Reply_Processing, AFailedDispatchIsLoggedAndGivesMinusOne) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  qel_test::Debug_Level level(1);
  tms_->result = -1;
  transport_.id(42);
  EXPECT_EQ(-1, process(reply(2, 1)));
  EXPECT_NE(std::string::npos,
            capture.last().find("GIOP_Message_Base[42]::process_reply_message,"
                                " dispatch reply failed"));
}

// The read buffer on the stack (a block that does not own its octets) is
// read in place, and a message that does not start on an 8-octet boundary
// is still read with the alignment counted from its own first octet.
TEST_F(Reply_Processing, BorrowedAndUnalignedBlocksReadTheSameBody) {
  const Bytes message = reply(2, 1);
  for (size_t shift : {size_t{0}, size_t{4}}) {
    SCOPED_TRACE(shift);
    alignas(8) char buffer[256];
    std::memcpy(buffer + shift, message.data(), message.size());
    QEL_Data_Block db(sizeof buffer, QEL_Message_Block::MSG_DATA, buffer,
                      nullptr, nullptr, QEL_Message_Block::DONT_DELETE,
                      nullptr);
    QEL_Message_Block mb(&db, QEL_Message_Block::DONT_DELETE);
    mb.rd_ptr(shift);
    mb.wr_ptr(shift + message.size());
    ZOT_Queued_Data qd(&mb);
    size_t length = 0;
    ASSERT_EQ(1, messaging().parse_next_message(qd, length));
    tms_->seen.clear();
    ZOT_Pluggable_Reply_Params params(&transport_);
    EXPECT_EQ(1, messaging().process_reply_message(params, &qd));
    ASSERT_EQ(1u, tms_->seen.size());
    EXPECT_EQ(0xCAFE0001u, tms_->seen[0].first_body_ulong);
    EXPECT_EQ(1, db.reference_count());
  }
}

// A long reply's block is left to the stream alone, for the caller to take
// whole instead of a copy; a short one stays with the node, whose buffer
// the connection reuses for its next message.
TEST_F(Reply_Processing, OnlyALongReplyLeavesItsBlockToTheStream) {
  for (size_t extra : {size_t{16}, size_t{64 * 1024}}) {
    SCOPED_TRACE(extra);
    const Bytes message = reply(2, 1, GIOP::USER_EXCEPTION, extra);
    QEL_Data_Block *const db =
        QEL_Data_Block::make(message.size() + 8, QEL_Message_Block::MSG_DATA,
                             nullptr, nullptr, nullptr, 0, nullptr);
    ZOT_Queued_Data *const qd =
        ZOT_Queued_Data::make_queued_data(nullptr, nullptr, db);
    ASSERT_EQ(
        0, qd->msg_block()->copy(reinterpret_cast<const char *>(message.data()),
                                 message.size()));
    size_t length = 0;
    ASSERT_EQ(1, messaging().parse_next_message(*qd, length));
    tms_->seen.clear();
    ZOT_Pluggable_Reply_Params params(&transport_);
    EXPECT_EQ(1, messaging().process_reply_message(params, qd));
    ASSERT_EQ(1u, tms_->seen.size());
    EXPECT_EQ(0xCAFE0001u, tms_->seen[0].first_body_ulong);
    if (extra < 64 * 1024) {
      ASSERT_EQ(db, qd->msg_block()->data_block());
      EXPECT_EQ(1, db->reference_count());
    } else {
      EXPECT_EQ(nullptr, qd->msg_block()->data_block());
    }
    ZOT_Queued_Data::release(qd);
  }
}

} // namespace
