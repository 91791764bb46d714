// The half of the messaging object that acts on whole received messages:
// requests, their streams made, go up to the server side's request
// processor (through the parts it gave), which dispatches and answers
// them; replies go to the connection's multiplexing strategy. The control
// messages MessageError and CloseConnection are sent from here too.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "qel/CDR_Base.h"
#include "qel/Message_Block.h"
#include "zot/types/Debug.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/cdr/InputCDR.h"
#include "zot/requests/Message_Sender.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/giop/Queued_Data.h"
#include "zot/types/SystemException.h"
#include "zot/giop/ZIOP_Adapter.h"

namespace {

// "Transport[<id>] recv", the label of a received message's dump.
struct Recv_Label {
  explicit Recv_Label(size_t id) {
    std::snprintf(text, sizeof text, "Transport[%zu] recv", id);
  }
  char text[48];
};

size_t id_of(const ZOT_Transport *transport) {
  return transport != nullptr ? ZOT::sender_of(transport)->connection_id() : 0;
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
  const size_t header = ZOT_GIOP_Message_Base::header_length();
  // Joined 1.1 Fragments keep the alignment each had after its own header:
  // their starts count from the message's first octet, where the stream
  // then starts until it has them.
  const std::vector<size_t> &starts = qd.fragment_starts();
  input.emplace(borrowed ? db : db->duplicate(),
                borrowed ? QEL_Message_Block::DONT_DELETE : 0,
                starts.empty() ? rd + header : rd, wr, order, major, minor,
                orb_core);
  if (!input->good_bit())
    return false;
  return starts.empty() || (input->restart_alignment(starts, header) == 0 &&
                            input->skip_bytes(header));
}

// Replies from this long on go to the caller in the block they were read
// into; shorter ones are copied, and the connection keeps its buffer.
constexpr size_t handover_length = 64 * 1024;

// Makes `input` the only holder of a long message's block by taking the
// node's reference away: the caller can then be given the block itself.
void leave_block_to(ZOT_Queued_Data &qd, const ZOT_InputCDR &input) {
  QEL_Message_Block *const mb = qd.msg_block();
  const QEL_Message_Block *const start = input.start();
  QEL_Data_Block *const db = mb->data_block();
  if ((mb->flags() & QEL_Message_Block::DONT_DELETE) != 0 ||
      mb->length() < handover_length || db != start->data_block() ||
      db->reference_count() != 2)
    return;
  mb->data_block(nullptr);
}

} // namespace

int ZOT_GIOP_Message_Base::prepare_input(ZOT_Queued_Data &qd,
                                         const ZOT_Transport *transport,
                                         std::optional<ZOT_InputCDR> &input) {
  const unsigned char *dumped = nullptr;
  size_t length = 0;
  if (qd.state().compressed()) {
    // The only way to a compressed body is the optional compression
    // library; the stream owns the block it makes.
    QEL_Data_Block *db = nullptr;
    if (!decompress(db, qd))
      return -1;
    input.emplace(db, 0, header_length(), db->size(), qd.byte_order(),
                  qd.giop_version().major_version(),
                  qd.giop_version().minor_version(), orb_core_);
    dumped = reinterpret_cast<const unsigned char *>(db->base());
    length = db->size();
  } else {
    if (!frame_input(qd, orb_core_, input))
      return -1;
    dumped = reinterpret_cast<const unsigned char *>(qd.msg_block()->rd_ptr());
    length = qd.msg_block()->length();
  }
  if (ZOT_debug_level > 9) {
    const Recv_Label label(id_of(transport));
    dump_msg(label.text, dumped, length);
  }
  return 0;
}

bool ZOT_GIOP_Message_Base::decompress(QEL_Data_Block *&db,
                                       ZOT_Queued_Data &qd) {
  ZOT_ZIOP_Adapter *const ziop = parts_.compression && orb_core_ != nullptr
                                     ? parts_.compression()
                                     : nullptr;
  if (ziop == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) ERROR: Unable to decompress data "
                 "(Server is not ZIOP enabled).\n");
    return false;
  }
  QEL_Message_Block *const mb = qd.msg_block();
  if (mb == nullptr || mb->data_block() == nullptr)
    return false;
  db = mb->data_block()->duplicate();
  if (!ziop->decompress(&db, qd, *orb_core_) || db == nullptr ||
      db->size() < header_length()) {
    if (db != nullptr)
      db->release();
    db = nullptr;
    return false;
  }
  return true;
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
    params.locate_reply_ = true;
    parsed = parser->parse_locate_reply(*input, params);
    break;
  default:
    break;
  }
  if (parsed == -1)
    return -1;
  // The stream lives for this call only: the reply dispatcher copies what
  // it keeps, or takes a block the stream holds alone.
  if (!qd->state().compressed())
    leave_block_to(*qd, *input);
  params.input_cdr_ = &*input;
  ZOT_Transport *const transport = params.transport_;
  ZOT_Message_Sender *const connection = ZOT::sender_of(transport);
  if (connection != nullptr)
    connection->assign_codeset_translators(&*input, nullptr);
  const int result =
      connection != nullptr ? connection->dispatch_reply(params) : -1;
  params.input_cdr_ = nullptr;
  if (result == -1)
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - GIOP_Message_Base[%d]::process_reply_message, "
                 "dispatch reply failed\n",
                 static_cast<int>(id_of(transport)));
  return result;
}

namespace {

// A reply that does not fit here continues in allocated blocks.
const size_t reply_buffer_size = 512;

} // namespace

int ZOT_GIOP_Message_Base::process_request_message(ZOT_Transport *transport,
                                                   ZOT_Queued_Data *qd) {
  if (qd == nullptr)
    return -1;
  if (parts_.set_upcall_thread)
    parts_.set_upcall_thread();
  ZOT_GIOP_Message_Generator_Parser *parser = nullptr;
  try {
    parser = get_parser(qd->giop_version());
  } catch (const CORBA::SystemException &) {
    return -1;
  }
  // The reply starts on the stack, its data block too (never freed with
  // the stream); a longer reply continues in blocks of the connection's,
  // which keeps a large one for its next large reply. With the mapped
  // output allocator every block of it comes from there instead, so that
  // it can go out with sendfile.
  alignas(8) char repbuf[reply_buffer_size];
  QEL_Allocator *const growth =
      transport != nullptr ? ZOT::sender_of(transport)->reply_buffer_allocator()
                           : nullptr;
  QEL_Data_Block repdb(sizeof repbuf, QEL_Message_Block::MSG_DATA, repbuf,
                       growth, nullptr, QEL_Message_Block::DONT_DELETE,
                       nullptr);
  const size_t tradeoff = parts_.cdr_tradeoff;
  QEL_Allocator *const msgblock_allocator = parts_.msgblock_allocator;
  QEL_Allocator *const mapped = parts_.buffer_allocator;
  const CORBA::Octet major = qd->giop_version().major_version();
  const CORBA::Octet minor = qd->giop_version().minor_version();
  std::optional<ZOT_OutputCDR> reply;
  if (mapped == nullptr)
    reply.emplace(&repdb, QEL_CDR::BYTE_ORDER_NATIVE, msgblock_allocator,
                  tradeoff, fragmentation_strategy_, major, minor);
  else
    reply.emplace(nullptr, sizeof repbuf, QEL_CDR::BYTE_ORDER_NATIVE, mapped,
                  nullptr, msgblock_allocator, tradeoff,
                  fragmentation_strategy_, major, minor);
  ZOT_OutputCDR &output = *reply;
  // A long string a return holder hands over goes out from the servant's
  // memory, unless every octet is to leave from the mapped file.
  output.send_given_buffers(mapped == nullptr);
  std::optional<ZOT_InputCDR> input;
  if (prepare_input(*qd, transport, input) == -1)
    return -1;
  // Characters in either direction go through the connection's code sets.
  if (transport != nullptr)
    ZOT::sender_of(transport)->assign_codeset_translators(&*input, &output);
  // The rest is the server side's (server/Request_Processor.cpp).
  const ZOT_GIOP_Parts::Request_Step *step = nullptr;
  switch (qd->msg_type()) {
  case GIOP::Request:
    step = &parts_.process_request;
    break;
  case GIOP::LocateRequest:
    step = &parts_.process_locate_request;
    break;
  default:
    return -1;
  }
  return *step ? (*step)(*this, transport, *input, output, parser) : -1;
}

namespace {

// A message of no body: "GIOP", the version, flags 1 (little-endian, as
// there is nothing to read in any order), the type, size 0.
void control_message(char (&header)[12], CORBA::Octet major, CORBA::Octet minor,
                     GIOP::MsgType type) {
  const char bytes[12] = {'G',
                          'I',
                          'O',
                          'P',
                          static_cast<char>(major),
                          static_cast<char>(minor),
                          1,
                          static_cast<char>(type),
                          0,
                          0,
                          0,
                          0};
  std::memcpy(header, bytes, sizeof bytes);
}

int send_control(ZOT_GIOP_Message_Base &messaging, ZOT_Transport *transport,
                 char (&header)[12], const char *label) {
  messaging.dump_msg(label, reinterpret_cast<const unsigned char *>(header),
                     sizeof header);
  QEL_Data_Block db(sizeof header, QEL_Message_Block::MSG_DATA, header, nullptr,
                    nullptr, QEL_Message_Block::DONT_DELETE, nullptr);
  QEL_Message_Block mb(&db, QEL_Message_Block::DONT_DELETE);
  mb.wr_ptr(sizeof header);
  size_t bytes_transferred = 0;
  return ZOT::sender_of(transport)->send_octets(&mb, bytes_transferred);
}

} // namespace

int ZOT_GIOP_Message_Base::refuse_message(ZOT_Transport *transport,
                                          const char *why) {
  // Nobody can be answered for a message whose header cannot be read, or
  // that the peer had no right to send: the peer learns of it at once
  // rather than waiting, and the stream, which can no longer be trusted,
  // is closed.
  ZOTLIB_TRACE(0, LM_ERROR,
               "ZOT (%P|%t) - GIOP_Message_Base[%d], %C, sending "
               "MessageError and closing\n",
               static_cast<int>(id_of(transport)), why);
  if (transport != nullptr)
    (void)send_error(transport);
  return -1;
}

int ZOT_GIOP_Message_Base::send_error(ZOT_Transport *transport) {
  char header[12];
  control_message(header, 1, 0, GIOP::MessageError);
  const int result = send_control(*this, transport, header, "send_error");
  if (result == -1)
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%N|%l|%P|%t) error sending error to transport %u\n",
                 static_cast<unsigned>(id_of(transport)));
  return result;
}

void ZOT_GIOP_Message_Base::send_close_connection(
    const ZOT_GIOP_Message_Version &version, ZOT_Transport *transport) {
  char header[12];
  control_message(header, version.major_version(), version.minor_version(),
                  GIOP::CloseConnection);
  if (send_control(*this, transport, header, "send_close_connection") == -1)
    ZOTLIB_TRACE(0, LM_ERROR,
                 "(%P|%t) error closing connection %u, errno = %d\n",
                 static_cast<unsigned>(id_of(transport)), errno);
  // Closed whether the peer heard of it or not.
  ZOT::sender_of(transport)->close_connection();
  ZOTLIB_LOG(LM_DEBUG, "(%P|%t) shut down transport, handle %d\n",
             static_cast<int>(id_of(transport)));
}
