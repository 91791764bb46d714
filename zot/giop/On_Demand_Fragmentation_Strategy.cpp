#include "zot/giop/On_Demand_Fragmentation_Strategy.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "zot/types/Debug.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/requests/Message_Sender.h"
#include "zot/giop/Null_Fragmentation_Strategy.h"
#include "zot/cdr/OutputCDR.h"

namespace {

// The GIOP header and the request id of a GIOP 1.2 Fragment.
const size_t fragment_start = 16;

} // namespace

ZOT_GIOP_Fragmentation_Strategy *
ZOT_GIOP_Fragmentation_Strategy::make(ZOT_Message_Sender *connection,
                                      CORBA::ULong max_message_size) {
  if (connection == nullptr)
    return nullptr;
  ZOT_GIOP_Fragmentation_Strategy *strategy = nullptr;
  if (max_message_size < 24)
    strategy = new (std::nothrow) ZOT_Null_Fragmentation_Strategy;
  else
    strategy = new (std::nothrow)
        ZOT_On_Demand_Fragmentation_Strategy(connection, max_message_size);
  if (strategy == nullptr)
    errno = ENOMEM;
  return strategy;
}

ZOT_On_Demand_Fragmentation_Strategy::ZOT_On_Demand_Fragmentation_Strategy(
    ZOT_Message_Sender *connection, CORBA::ULong max_message_size)
    : connection_(connection), max_message_size_(max_message_size) {}

size_t ZOT_On_Demand_Fragmentation_Strategy::unchecked_length() const {
  if (connection_ == nullptr)
    return SIZE_MAX;
  return max_message_size_ & ~size_t{QEL_CDR::MAX_ALIGNMENT - 1};
}

int ZOT_On_Demand_Fragmentation_Strategy::fragment(ZOT_OutputCDR &cdr,
                                                   size_t pending_alignment,
                                                   size_t pending_length) {
  if (connection_ == nullptr)
    return 0;
  const size_t eight = QEL_CDR::MAX_ALIGNMENT;
  const size_t limit = unchecked_length();
  const size_t alignment = pending_alignment == 0 ? 1 : pending_alignment;
  // Where the value would start, and where the message would then end.
  const size_t start = QEL_CDR::align_binary(cdr.total_length(), alignment);
  const size_t projected = QEL_CDR::align_binary(start + pending_length, eight);
  if (projected <= limit)
    return 0;
  CORBA::Octet major = 0, minor = 0;
  cdr.get_version(major, minor);
  // GIOP 1.0 has no fragments, and 1.1 fragments carry no request id to
  // tell their message: such a message goes out whole, over the maximum.
  if (major == 1 && minor < 2)
    return 0;
  // Padding at a cut that the reader would not skip itself would be read
  // as data: without such a place the value goes into this fragment.
  if (start % eight != 0)
    return 0;
  // A fragment just begun (its GIOP header and request id) has no body to
  // send yet: the value goes into it, over the maximum.
  if (cdr.total_length() <= fragment_start)
    return 0;
  if (cdr.align_write(eight) == -1)
    return -1;
  cdr.set_more_fragments(true);
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - On_Demand_Fragmentation_Strategy::fragment, "
               "sending fragment of size %d\n",
               static_cast<int>(cdr.total_length()));
  if (connection_->send_message(cdr, cdr.stub(), nullptr,
                                cdr.message_semantics(), cdr.timeout()) == -1) {
    cdr.fragment_send_error(errno != 0 ? errno : EIO);
    return -1;
  }
  ZOT_GIOP_Message_Base *const messaging = connection_->messaging_object();
  if (messaging == nullptr ||
      messaging->generate_fragment_header(cdr, cdr.request_id()) == -1)
    return -1;
  return 0;
}
