#ifndef ZOT_QUEUED_DATA_H
#define ZOT_QUEUED_DATA_H

// One received GIOP message, or the part of one received so far: the unit
// the input path hands from the socket to the GIOP layer, and the node of
// the incoming queue and stack. The bytes start with the 12-octet header
// at the block's read position.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zot/giop/GIOP_Message_State.h"

class QEL_Allocator;
class QEL_Data_Block;
class QEL_Message_Block;

// Body octets still to be received; 0 when the message is complete.
typedef int64_t ZOT_Missing_Data;
// The header itself is incomplete: the size is not known yet.
const ZOT_Missing_Data ZOT_MISSING_DATA_UNDEFINED = -1;

class ZOT_Queued_Data {
public:
  // A node of the caller's (on the stack) over `mb`, which stays the
  // caller's.
  explicit ZOT_Queued_Data(QEL_Message_Block *mb = nullptr,
                           QEL_Allocator *alloc = nullptr)
      : msg_block_(mb), allocator_(alloc) {}

  ~ZOT_Queued_Data() = default;
  ZOT_Queued_Data(const ZOT_Queued_Data &) = delete;
  ZOT_Queued_Data &operator=(const ZOT_Queued_Data &) = delete;

  // A node from `message_buffer_alloc` (null: the heap) that remembers it;
  // with `db`, a block around it (adopting its reference) from
  // `input_cdr_alloc` (null: the heap), aligned to 8. Null with ENOMEM
  // (`db` is then still the caller's).
  static ZOT_Queued_Data *
  make_queued_data(QEL_Allocator *message_buffer_alloc = nullptr,
                   QEL_Allocator *input_cdr_alloc = nullptr,
                   QEL_Data_Block *db = nullptr);
  // Releases the node's block, then the node.
  static void release(ZOT_Queued_Data *qd);
  // A heap (or allocator) copy sharing the data. A block that views memory
  // it does not own (DONT_DELETE, the read buffer on the stack) first moves
  // its unread octets, with room for the missing ones, into an owned block.
  // Null with ENOMEM.
  static ZOT_Queued_Data *duplicate(ZOT_Queued_Data &qd);

  // Makes `mb` able to take `more` octets after its write position,
  // moving its unread octets into a larger owned buffer when needed. 0, or
  // -1 with errno (block unchanged).
  static int make_room(QEL_Message_Block &mb, size_t more);

  // Joins a fragmented message's chain into one block and clears the
  // more-fragments flag; nothing for any other node. 0, or -1 (ENOMEM).
  // Where the first block's buffer is the node's alone and has room, the
  // later parts are appended to it; otherwise all move to a new buffer.
  // The data of a GIOP 1.1 Fragment is aligned from that Fragment's own
  // header, not from the message's: where the joined block goes on with
  // such data out of step, the join notes it (fragment_starts).
  int consolidate();
  // The offsets from the message's first octet at which a joined 1.1
  // Fragment's data begins with an alignment of its own (its 12-octet
  // header before it) that differs from the message's; empty for data
  // aligned as one message.
  const std::vector<size_t> &fragment_starts() const {
    return fragment_starts_;
  }

  QEL_Message_Block *msg_block() const { return msg_block_; }
  void msg_block(QEL_Message_Block *mb) { msg_block_ = mb; }
  ZOT_Missing_Data missing_data() const { return missing_data_; }
  void missing_data(ZOT_Missing_Data data) { missing_data_ = data; }
  const ZOT_GIOP_Message_State &state() const { return state_; }
  void state(const ZOT_GIOP_Message_State &state) { state_ = state; }

  const ZOT_GIOP_Message_Version &giop_version() const {
    return state_.giop_version();
  }
  CORBA::Octet byte_order() const { return state_.byte_order(); }
  CORBA::Long msg_type() const { return state_.message_type(); }
  bool more_fragments() const { return state_.more_fragments(); }
  // More fragments follow, or this is one: the GIOP layer must join it.
  bool is_fragmented() const;

  ZOT_Queued_Data *next() const { return next_; }
  void next(ZOT_Queued_Data *qd) { next_ = qd; }

private:
  // The GIOP header before a message's or a 1.1 Fragment's data.
  static constexpr size_t header_length = 12;

  // Fills fragment_starts for the chain of a 1.1 message about to be
  // joined. 0, or -1 (ENOMEM).
  int note_fragment_starts(const QEL_Message_Block &chain);
  // Marks the node's message as whole once its fragments are joined.
  void clear_more_fragments();

  QEL_Message_Block *msg_block_;
  ZOT_Missing_Data missing_data_ = 0;
  ZOT_GIOP_Message_State state_;
  ZOT_Queued_Data *next_ = nullptr;
  QEL_Allocator *allocator_;
  std::vector<size_t> fragment_starts_;
};

// Releases a node held by a smart pointer.
struct ZOT_Queued_Data_Release {
  void operator()(ZOT_Queued_Data *qd) const { ZOT_Queued_Data::release(qd); }
};

#endif // ZOT_QUEUED_DATA_H
