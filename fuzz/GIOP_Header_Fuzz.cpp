// libFuzzer target of the GIOP header readers: arbitrary octets taken as a
// received message. The 12-octet header is checked as the transport does
// (fewer than 12 octets ask for more and nothing moves); then the octets
// after it, cut to the size the header gives, are read as the Request,
// LocateRequest, Reply and LocateReply header of every GIOP version, in the
// message's byte order and the other.
//
// Every reader must fail cleanly on anything it cannot read: no read past
// the data (the message sits in a heap block of exactly its size), no
// crash, no hang. A Request header that both our reader and the reference
// reader (written from the OMG rules, tests/support) accept must say the
// same request id, operation, target key and contexts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qel/Message_Block.h"
#include "qel/Service_Gestalt.h"
#include "support/GIOP_Fixture.h"
#include "support/GIOP_Reference_Reader.h"
#include "zot/giop/GIOP_Locate_Request_Header.h"
#include "zot/giop/GIOP_Message_State.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/requests/ServerRequest.h"

namespace {

using qel_test::Bytes;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "GIOP_Header_Fuzz: %s\n", what.c_str());
  std::abort();
}

qel_test::GIOP_Setup &setup() {
  static qel_test::GIOP_Setup s;
  return s;
}

// Our request reader against the reference reader, on a whole message.
void compare_request(const Bytes &message, int order, CORBA::Octet minor) {
  qel_test::GIOP_Setup &s = setup();
  qel_test::Received in(message, order, minor, &s.core());
  ZOT_OutputCDR reply;
  ZOT_ServerRequest req(&s.messaging(), in.cdr(), reply, &s.transport(),
                        &s.core());
  const int ours = s.messaging()
                       .get_parser(ZOT_GIOP_Message_Version(1, minor))
                       ->parse_request_header(req);
  const qel_test::giop::Message ref = qel_test::giop::read_message(message);
  if (ours != 0)
    return;
  if (!ref.error.empty())
    fail("a request header we accept is refused by the OMG rules: " +
         ref.error);
  if (ref.request_id != req.request_id())
    fail("request ids differ");
  if (ref.operation != std::string(req.operation(), req.operation_length()))
    fail("operations differ");
  if (ref.contexts.size() != req.request_service_info().length())
    fail("service context counts differ");
  if (ref.disposition == 0) {
    const ZOT::ObjectKey &k = req.profile().object_key_i();
    if (ref.object_key != Bytes(k.get_buffer(), k.get_buffer() + k.length()))
      fail("object keys differ");
  }
}

// Every header reader of one version on the body, in one byte order.
void read_all(const Bytes &message, int order, CORBA::Octet minor) {
  qel_test::GIOP_Setup &s = setup();
  ZOT_GIOP_Message_Generator_Parser *const parser =
      s.messaging().get_parser(ZOT_GIOP_Message_Version(1, minor));
  {
    qel_test::Received in(message, order, minor, &s.core());
    ZOT_OutputCDR reply;
    ZOT_ServerRequest req(&s.messaging(), in.cdr(), reply, &s.transport(),
                          &s.core());
    if (parser->parse_request_header(req) == 0 && req.operation() != nullptr &&
        req.operation()[req.operation_length()] != '\0')
      fail("an accepted operation name is not terminated");
    if (in.cdr().rd_ptr() > in.cdr().wr_ptr())
      fail("read past the request");
  }
  {
    qel_test::Received in(message, order, minor, &s.core());
    ZOT_GIOP_Locate_Request_Header header(in.cdr(), &s.core());
    parser->parse_locate_header(header);
    header.profile().object_key();
  }
  {
    qel_test::Received in(message, order, minor, &s.core());
    ZOT_Pluggable_Reply_Params params;
    parser->parse_reply(in.cdr(), params);
  }
  {
    qel_test::Received in(message, order, minor, &s.core());
    ZOT_Pluggable_Reply_Params params;
    parser->parse_locate_reply(in.cdr(), params);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QEL_Message_Block mb(size + 1);
  if (size != 0)
    mb.copy(reinterpret_cast<const char *>(data), size);
  ZOT_GIOP_Message_State state;
  const int rc = state.parse_message_header(mb);
  if (mb.length() != size)
    fail("parsing the header moved the read position");
  if (size < 12) {
    if (rc != 1)
      fail("a short header did not ask for more");
    return 0;
  }
  if (rc != 0)
    return 0;
  // The message as the transport would cut it out.
  const size_t body =
      state.message_size() < size - 12 ? state.message_size() : size - 12;
  const Bytes message(data, data + 12 + body);
  const CORBA::Octet minor = state.giop_version().minor_version();
  const int order = state.byte_order();
  for (CORBA::Octet v = 0; v <= 2; ++v) {
    read_all(message, order, v);
    read_all(message, !order, v);
  }
  // A "ZIOP" message is compressed: its body is no header to compare.
  if (data[0] == 'G' && state.message_type() == 0 &&
      body == state.message_size())
    compare_request(message, order, minor);
  return 0;
}
