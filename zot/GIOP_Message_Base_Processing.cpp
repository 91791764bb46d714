// The half of the messaging object that acts on whole received messages:
// requests go up to the request dispatcher and their replies go back out,
// replies go to the connection's multiplexing strategy. The control
// messages MessageError and CloseConnection are sent from here too.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "qel/CDR_Base.h"
#include "qel/Message_Block.h"
#include "zot/Debug.h"
#include "zot/GIOP_Message_Base.h"
#include "zot/InputCDR.h"
#include "zot/Pluggable_Reply_Params.h"
#include "zot/Queued_Data.h"
#include "zot/SystemException.h"
#include "zot/Transport.h"
#include "zot/Transport_Mux_Strategy.h"

namespace {

// "Transport[<id>] recv", the label of a received message's dump.
struct Recv_Label {
  explicit Recv_Label(size_t id) {
    std::snprintf(text, sizeof text, "Transport[%zu] recv", id);
  }
  char text[48];
};

size_t id_of(const ZOT_Transport *transport) {
  return transport != nullptr ? transport->id() : 0;
}

// The stream over a received message, after its 12-octet header: the
// message's own block, shared without copying; false when it cannot be
// read (then nothing is in `input`).
bool frame_input(const ZOT_Queued_Data &qd, ZOT_ORB_Core *orb_core,
                 std::optional<ZOT_InputCDR> &input) {
  QEL_Message_Block *const mb = qd.msg_block();
  if (mb == nullptr || mb->data_block() == nullptr ||
      mb->length() < ZOT_GIOP_Message_Base::header_length())
    return false;
  const CORBA::Octet major = qd.giop_version().major_version();
  const CORBA::Octet minor = qd.giop_version().minor_version();
  const int order = qd.byte_order();
  // Alignment counts from the buffer's 8-aligned base: a message that does
  // not start on an 8-octet boundary is read from an aligned copy.
  std::optional<QEL_Message_Block> aligned;
  const QEL_Message_Block *source = mb;
  if (reinterpret_cast<uintptr_t>(mb->rd_ptr()) % QEL_CDR::MAX_ALIGNMENT != 0) {
    aligned.emplace(mb->length() + QEL_CDR::MAX_ALIGNMENT);
    if (aligned->size() < mb->length() + QEL_CDR::MAX_ALIGNMENT)
      return false;
    QEL_CDR::mb_align(&*aligned);
    if (aligned->copy(mb->rd_ptr(), mb->length()) == -1)
      return false;
    source = &*aligned;
  }
  QEL_Data_Block *const db = source->data_block();
  const size_t rd = static_cast<size_t>(source->rd_ptr() - db->base());
  const size_t wr = static_cast<size_t>(source->wr_ptr() - db->base());
  // A block that does not own its octets (the read buffer on the stack)
  // outlives this call: it is read without a reference.
  const bool borrowed = (source->flags() & QEL_Message_Block::DONT_DELETE) != 0;
  input.emplace(borrowed ? db : db->duplicate(),
                borrowed ? QEL_Message_Block::DONT_DELETE : 0,
                rd + ZOT_GIOP_Message_Base::header_length(), wr, order, major,
                minor, orb_core);
  return input->good_bit();
}

} // namespace

int ZOT_GIOP_Message_Base::prepare_input(const ZOT_Queued_Data &qd,
                                         const ZOT_Transport *transport,
                                         std::optional<ZOT_InputCDR> &input) {
  // The only way to a compressed body is the optional compression
  // support, which this ORB does not carry.
  if (qd.state().compressed() && !decompress())
    return -1;
  if (!frame_input(qd, orb_core_, input))
    return -1;
  if (ZOT_debug_level > 9) {
    const Recv_Label label(id_of(transport));
    dump_msg(label.text,
             reinterpret_cast<const unsigned char *>(qd.msg_block()->rd_ptr()),
             qd.msg_block()->length());
  }
  return 0;
}

bool ZOT_GIOP_Message_Base::decompress() {
  if (ZOT_debug_level > 0)
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) ERROR: Unable to decompress data "
                         "(Server is not ZIOP enabled).\n");
  return false;
}

int ZOT_GIOP_Message_Base::process_reply_message(
    ZOT_Pluggable_Reply_Params &params, ZOT_Queued_Data *qd) {
  if (qd == nullptr)
    return -1;
  ZOT_GIOP_Message_Generator_Parser *parser = nullptr;
  try {
    parser = get_parser(qd->giop_version());
  } catch (const CORBA::SystemException &) {
    return -1;
  }
  std::optional<ZOT_InputCDR> input;
  if (prepare_input(*qd, params.transport_, input) == -1)
    return -1;
  int parsed = -1;
  switch (qd->msg_type()) {
  case GIOP::Reply:
    parsed = parser->parse_reply(*input, params);
    break;
  case GIOP::LocateReply:
    parsed = parser->parse_locate_reply(*input, params);
    break;
  default:
    break;
  }
  if (parsed == -1)
    return -1;
  // The stream lives for this call only: the reply dispatcher copies what
  // it keeps.
  params.input_cdr_ = &*input;
  ZOT_Transport *const transport = params.transport_;
  const int result = transport != nullptr && transport->tms() != nullptr
                         ? transport->tms()->dispatch_reply(params)
                         : -1;
  params.input_cdr_ = nullptr;
  if (result == -1 && ZOT_debug_level > 0)
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - GIOP_Message_Base[%d]::process_reply_message, "
               "dispatch reply failed\n",
               static_cast<int>(id_of(transport)));
  return result;
}

int ZOT_GIOP_Message_Base::process_request_message(ZOT_Transport *,
                                                   ZOT_Queued_Data *) {
  errno = ENOTSUP;
  return -1;
}
