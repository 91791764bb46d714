// The messaging object's calls to the optional compression library
// ("ZIOP_Loader"): without it messages go out as they are and a compressed
// one is refused; with it, a request for a stub and a reply to a server
// request are offered to it before their size is patched, and a
// compressed reply is read from the block it decompresses into.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Message_Block.h"
#include "qel/Service_Gestalt.h"
#include "support/Broker_CDR.h"
#include "support/GIOP_Stream.h"
#include "support/Log_Capture.h"
#include "support/Recording_Transport.h"
#include "support/Reply_Recorder.h"
#include "support/Test_Service.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Operation_Details.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/requests/ServerRequest.h"
#include "zot/invocation/Stub.h"
#include "zot/transport/Transport_Mux_Strategy.h"
#include "zot/giop/ZIOP_Adapter.h"

namespace {

using qel_test::Bytes;

// What the compression library double was asked and answers. The
// configurator makes the double, so the test reaches it through this.
struct Ziop_Script {
  bool answer = true;
  Bytes decompressed; // the message a decompression yields
  std::vector<std::string> calls;
  const void *seen = nullptr; // the stub or server request last given
};
Ziop_Script script;

// "Compresses" by turning the magic into "ZIOP".
class Ziop_Double : public ZOT_ZIOP_Adapter {
public:
  bool decompress(QEL_Data_Block **db, ZOT_Queued_Data &,
                  ZOT_ORB_Core &) override {
    script.calls.push_back("decompress");
    if (!script.answer)
      return false;
    QEL_Message_Block plain(script.decompressed.size());
    plain.copy(reinterpret_cast<const char *>(script.decompressed.data()),
               script.decompressed.size());
    (*db)->release();
    *db = plain.data_block()->duplicate();
    return true;
  }
  bool compress_request(ZOT_OutputCDR &cdr, ZOT_Stub &stub) override {
    script.calls.push_back("request");
    script.seen = &stub;
    return mark(cdr);
  }
  bool compress_reply(ZOT_OutputCDR &cdr, ZOT_ORB_Core &,
                      ZOT_ServerRequest &request) override {
    script.calls.push_back("reply");
    script.seen = &request;
    return mark(cdr);
  }
  void load_policy_validators(ZOT_Policy_Validator &) override {}

private:
  static bool mark(ZOT_OutputCDR &cdr) {
    if (script.answer)
      cdr.begin()->rd_ptr()[0] = 'Z';
    return script.answer;
  }
};

QEL_Service_Gestalt *gestalt(bool with_ziop) {
  auto *const g = new QEL_Service_Gestalt(16, true, true);
  static QEL_Static_Svc_Descriptor ziop =
      zot_test::service_descriptor<Ziop_Double>("ZIOP_Loader");
  if (with_ziop)
    g->process_directive(ziop, true);
  return g;
}

class GIOP_Compression : public ::testing::TestWithParam<bool> {
protected:
  GIOP_Compression()
      : core_("compression", gestalt(GetParam())), transport_(&core_, parts()) {
    script = Ziop_Script();
  }

  ZOT_Transport::Parts parts() {
    ZOT_Transport::Parts p;
    p.make_mux_strategy = [this](ZOT_Transport *t) {
      seer_ = new zot_test::Reply_Recording_TMS(t);
      return seer_;
    };
    return p;
  }
  ZOT_GIOP_Message_Base &messaging() { return *transport_.messaging_object(); }

  // A 1.2 Reply for id 7 whose body starts with 0xCAFE0001, formatted for
  // `stub` or `request`.
  Bytes reply(ZOT_Stub *stub = nullptr, ZOT_ServerRequest *request = nullptr,
              int *result = nullptr) {
    ZOT_OutputCDR cdr;
    ZOT_Pluggable_Reply_Params_Base params;
    params.request_id_ = 7;
    params.reply_status_ = GIOP::NO_EXCEPTION;
    EXPECT_EQ(0, messaging().generate_reply_header(cdr, params));
    EXPECT_TRUE(cdr << CORBA::ULong{0xCAFE0001});
    const int formatted = messaging().format_message(cdr, stub, request);
    if (result != nullptr)
      *result = formatted;
    return qel_test::written(cdr);
  }

  ZOT_ORB_Core core_;
  zot_test::Reply_Recording_TMS *seer_ = nullptr;
  qel_test::Recording_Transport transport_;
};

// The size in the header of a little- or big-endian message.
CORBA::ULong announced(const Bytes &m) {
  CORBA::ULong size = 0;
  for (int i = 0; i < 4; ++i)
    size |= CORBA::ULong{m[8 + ((m[6] & 1) != 0 ? i : 3 - i)]} << (8 * i);
  return size;
}

TEST_P(GIOP_Compression, OutgoingMessagesAreOfferedForAStubOrARequest) {
  const bool loaded = GetParam();
  ZOT_MProfile none;
  ZOT_Stub *const stub = new ZOT_Stub("IDL:T:1.0", none, &core_);
  ZOT_Operation_Details details("op", 2);
  ZOT_ServerRequest request(&core_, details, nullptr);
  struct Case {
    const char *what;
    ZOT_Stub *stub;
    ZOT_ServerRequest *request;
    bool answer;
    // With the library loaded (without it: nothing asked, "GIOP").
    const char *asked, *magic;
  };
  const Case cases[] = {
      {"neither", nullptr, nullptr, true, "", "GIOP"},
      {"request compressed", stub, nullptr, true, "request", "ZIOP"},
      {"request left as it is", stub, nullptr, false, "request", "GIOP"},
      {"reply compressed", nullptr, &request, true, "reply", "ZIOP"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    script = Ziop_Script();
    script.answer = c.answer;
    int result = -1;
    const Bytes m = reply(c.stub, c.request, &result);
    EXPECT_EQ(0, result);
    ASSERT_GE(m.size(), 12u);
    EXPECT_EQ(loaded ? c.magic : "GIOP",
              std::string(reinterpret_cast<const char *>(m.data()), 4));
    EXPECT_EQ(m.size() - 12, announced(m));
    const std::string asked = loaded ? c.asked : "";
    EXPECT_EQ(asked.empty() ? std::vector<std::string>{}
                            : std::vector<std::string>{asked},
              script.calls);
    const void *given =
        c.stub != nullptr ? static_cast<const void *>(c.stub) : c.request;
    EXPECT_EQ(asked.empty() ? nullptr : given, script.seen);
  }
  stub->_decr_refcnt();
}

TEST_P(GIOP_Compression, ACompressedReplyIsReadFromItsDecompressedForm) {
  const bool loaded = GetParam();
  script.decompressed = reply();
  Bytes zipped = script.decompressed;
  std::memcpy(zipped.data(), "ZIOP", 4);
  zipped.resize(zipped.size() - 4); // what arrives is not what is read
  zipped[8] = static_cast<unsigned char>(zipped.size() - 12);
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    script.answer = answer;
    script.calls.clear();
    seer_->seen.clear();
    qel_test::Quiet_Log log;
    qel_test::Debug_Level level(1);
    const bool read = loaded && answer;
    EXPECT_EQ(read ? 1 : -1, zot_test::process_reply(transport_, zipped));
    if (read) {
      ASSERT_EQ(1u, seer_->seen.size());
      EXPECT_EQ(7u, seer_->seen[0].id);
      EXPECT_EQ(0xCAFE0001u, seer_->seen[0].first_body_ulong);
    } else {
      EXPECT_TRUE(seer_->seen.empty());
    }
    EXPECT_EQ(loaded ? std::vector<std::string>{"decompress"}
                     : std::vector<std::string>{},
              script.calls);
    EXPECT_EQ(!loaded, log.text().find("Unable to decompress data "
                                       "(Server is not ZIOP enabled)") !=
                           std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Library, GIOP_Compression, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Loaded" : "Absent");
                         });

} // namespace
