#ifndef ZOT_ASYNCH_QUEUED_MESSAGE_H
#define ZOT_ASYNCH_QUEUED_MESSAGE_H

// A queued message that owns a flat copy of its data: what stays queued
// after its sender has returned (oneways, replies not written at once). It
// may carry an absolute deadline, on the high-resolution clock, after
// which it is dropped unsent; once its first byte went out it never
// expires, so that a message is never cut in the middle.

#include "qel/Time_Value.h"
#include "zot/transport/Queued_Message.h"

class ZOT_Asynch_Queued_Message : public ZOT_Queued_Message {
public:
  // A copy of the unread bytes of the chain. The deadline is now plus
  // `timeout` when one is given, else none (zero). Without memory for the
  // copy errno is ENOMEM and the node holds nothing (has_buffer() false).
  ZOT_Asynch_Queued_Message(const QEL_Message_Block *contents,
                            ZOT_Leader_Follower *lf,
                            const QEL_Time_Value *timeout,
                            QEL_Allocator *allocator, bool is_heap_allocated);
  // Takes over `buffer` (new[]) of `size` bytes.
  ZOT_Asynch_Queued_Message(char *buffer, ZOT_Leader_Follower *lf, size_t size,
                            const QEL_Time_Value &abs_timeout,
                            QEL_Allocator *allocator, bool is_heap_allocated);
  ~ZOT_Asynch_Queued_Message() override;

  // The clock of the deadlines: monotonic, not the calendar.
  static QEL_Time_Value clock_now();

  bool has_buffer() const { return buffer_ != nullptr; }
  const QEL_Time_Value &abs_timeout() const { return abs_timeout_; }

  size_t message_length() const override;
  bool all_data_sent() const override;
  // Exactly one entry; the caller leaves room for it.
  void fill_iov(int iovcnt_max, int &iovcnt, iovec iov[]) const override;
  void bytes_transferred(size_t &byte_count) override;
  ZOT_Queued_Message *clone(QEL_Allocator *allocator) override;
  void destroy() override;
  bool is_expired(const QEL_Time_Value &now) const override;
  void copy_if_necessary(const QEL_Message_Block *) override {}
  size_t footprint() const override {
    return node_footprint(sizeof *this) +
           (has_buffer() ? allocation(size_) : 0);
  }

private:
  size_t size_ = 0;
  size_t offset_ = 0;
  char *buffer_ = nullptr;
  QEL_Time_Value abs_timeout_;
};

#endif // ZOT_ASYNCH_QUEUED_MESSAGE_H
