#include "zot/giop/Queued_Data.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Allocator.h"
#include "qel/CDR_Base.h"
#include "qel/Message_Block.h"
#include "zot/standard/GIOP.h"

namespace {

// Memory for one object from `alloc`, or the heap.
template <class T, class... Args>
T *make_in(QEL_Allocator *alloc, Args &&...args) {
  void *const memory = alloc != nullptr
                           ? alloc->malloc(sizeof(T))
                           : ::operator new(sizeof(T), std::nothrow);
  if (memory == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  return new (memory) T(static_cast<Args &&>(args)...);
}

template <class T> void free_in(QEL_Allocator *alloc, T *t) {
  t->~T();
  if (alloc != nullptr)
    alloc->free(t);
  else
    ::operator delete(t);
}

// Moves the unread octets of a block into a new buffer of the same kind,
// its own, with room for `extra` more. -1 (block unchanged) when no memory.
int own_data(QEL_Message_Block &mb, size_t extra) {
  const size_t length = mb.length();
  QEL_Data_Block *const db = mb.data_block()->clone_nocopy(
      0, QEL_CDR::first_size(length + extra + QEL_CDR::MAX_ALIGNMENT));
  if (db == nullptr)
    return -1;
  char *const start =
      QEL_CDR::ptr_align_binary(db->base(), QEL_CDR::MAX_ALIGNMENT);
  std::memcpy(start, mb.rd_ptr(), length);
  mb.data_block(db);
  mb.rd_ptr(start);
  mb.wr_ptr(start + length);
  mb.clr_flags(QEL_Message_Block::DONT_DELETE);
  return 0;
}

// Appends the blocks after `head` to it where its buffer is its own and
// has room for them: only the later fragments move. False, with the chain
// unchanged, otherwise.
bool join_in_place(QEL_Message_Block &head, size_t total) {
  const QEL_Data_Block *const db = head.data_block();
  if (db == nullptr || db->reference_count() != 1 ||
      ((head.flags() | db->flags()) & QEL_Message_Block::DONT_DELETE) != 0 ||
      head.space() < total - head.length())
    return false;
  QEL_Message_Block *const rest = head.cont();
  for (const QEL_Message_Block *mb = rest; mb != nullptr; mb = mb->cont()) {
    std::memcpy(head.wr_ptr(), mb->rd_ptr(), mb->length());
    head.wr_ptr(mb->length());
  }
  head.cont(nullptr);
  rest->release();
  return true;
}

} // namespace

int ZOT_Queued_Data::make_room(QEL_Message_Block &mb, size_t more) {
  if (mb.space() >= more)
    return 0;
  if (mb.data_block() == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The growth rule may find the buffer large enough although the unread
  // octets sit too far into it: then they move.
  if (QEL_CDR::grow(&mb, mb.length() + more) == -1)
    return -1;
  return mb.space() >= more ? 0 : own_data(mb, more);
}

ZOT_Queued_Data *
ZOT_Queued_Data::make_queued_data(QEL_Allocator *message_buffer_alloc,
                                  QEL_Allocator *input_cdr_alloc,
                                  QEL_Data_Block *db) {
  ZOT_Queued_Data *const qd = make_in<ZOT_Queued_Data>(
      message_buffer_alloc, nullptr, message_buffer_alloc);
  if (qd == nullptr || db == nullptr)
    return qd;
  QEL_Message_Block *const mb = make_in<QEL_Message_Block>(
      input_cdr_alloc, db, QEL_Message_Block::Message_Flags{0},
      input_cdr_alloc);
  if (mb == nullptr) {
    free_in(message_buffer_alloc, qd);
    return nullptr;
  }
  QEL_CDR::mb_align(mb);
  qd->msg_block_ = mb;
  return qd;
}

void ZOT_Queued_Data::release(ZOT_Queued_Data *qd) {
  if (qd == nullptr)
    return;
  QEL_Message_Block::release(qd->msg_block_);
  free_in(qd->allocator_, qd);
}

ZOT_Queued_Data *ZOT_Queued_Data::duplicate(ZOT_Queued_Data &qd) {
  QEL_Message_Block *const mb = qd.msg_block_;
  if (mb != nullptr && (mb->flags() & QEL_Message_Block::DONT_DELETE) != 0 &&
      mb->data_block() != nullptr) {
    const size_t extra =
        qd.missing_data_ > 0 ? static_cast<size_t>(qd.missing_data_) : 0;
    if (own_data(*mb, extra) == -1)
      return nullptr;
  }
  ZOT_Queued_Data *const copy =
      make_in<ZOT_Queued_Data>(qd.allocator_, nullptr, qd.allocator_);
  if (copy == nullptr)
    return nullptr;
  if (mb != nullptr) {
    copy->msg_block_ = mb->duplicate();
    if (copy->msg_block_ == nullptr) {
      free_in(qd.allocator_, copy);
      errno = ENOMEM;
      return nullptr;
    }
  }
  copy->missing_data_ = qd.missing_data_;
  copy->state_ = qd.state_;
  try {
    copy->fragment_starts_ = qd.fragment_starts_;
  } catch (const std::bad_alloc &) {
    release(copy);
    errno = ENOMEM;
    return nullptr;
  }
  return copy;
}

int ZOT_Queued_Data::note_fragment_starts(const QEL_Message_Block &chain) {
  fragment_starts_.clear();
  const ZOT_GIOP_Message_Version &version = state_.giop_version();
  // A 1.2 Fragment's data starts 8-aligned after its 16-octet header and
  // every fragment but the last ends on a multiple of 8: joined, it stays
  // in step by itself.
  if (version.major_version() != 1 || version.minor_version() != 1)
    return 0;
  // Each Fragment's data counts its alignment from its own header, 12
  // octets before it: noted where that differs from the alignment in force.
  size_t position = chain.length();
  size_t phase = 0;
  try {
    for (const QEL_Message_Block *mb = chain.cont(); mb != nullptr;
         mb = mb->cont()) {
      const size_t own = (position - header_length) % QEL_CDR::MAX_ALIGNMENT;
      if (own != phase)
        fragment_starts_.push_back(position);
      phase = own;
      position += mb->length();
    }
  } catch (const std::bad_alloc &) {
    fragment_starts_.clear();
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

bool ZOT_Queued_Data::is_fragmented() const {
  return state_.more_fragments() || state_.message_type() == GIOP::Fragment;
}

int ZOT_Queued_Data::consolidate() {
  if (!state_.more_fragments() || msg_block_ == nullptr ||
      msg_block_->cont() == nullptr)
    return 0;
  QEL_Message_Block *const chain = msg_block_;
  if (note_fragment_starts(*chain) == -1)
    return -1;
  const size_t total = QEL_CDR::total_length(chain, nullptr);
  if (join_in_place(*chain, total)) {
    clear_more_fragments();
    return 0;
  }
  QEL_Data_Block *const db = chain->data_block()->clone_nocopy(
      QEL_Message_Block::DONT_DELETE,
      QEL_CDR::first_size(total + QEL_CDR::MAX_ALIGNMENT));
  if (db == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  QEL_Message_Block *const joined = make_in<QEL_Message_Block>(
      chain->message_block_allocator(), db, QEL_Message_Block::Message_Flags{0},
      chain->message_block_allocator());
  if (joined == nullptr) {
    db->release();
    return -1;
  }
  joined->priority(chain->priority());
  QEL_CDR::mb_align(joined);
  if (QEL_CDR::consolidate(joined, chain) == -1) {
    joined->release();
    return -1;
  }
  chain->release();
  msg_block_ = joined;
  clear_more_fragments();
  return 0;
}

void ZOT_Queued_Data::clear_more_fragments() {
  // The joined message is whole now; its header still says how long the
  // first part was.
  ZOT_GIOP_Message_State joined_state = state_;
  joined_state.clear_more_fragments();
  state_ = joined_state;
}
