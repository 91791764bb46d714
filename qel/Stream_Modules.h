#ifndef QEL_STREAM_MODULES_H
#define QEL_STREAM_MODULES_H

// The tasks a stream makes for itself: the pass-through task of a module
// built without tasks, and the tasks of the stream's head and tail modules.

#include <cstring>
#include <string.h>

#include "qel/IO_Cntl_Msg.h"
#include "qel/Module_T.h"

// Passes every message on to the next task.
template <class SYNCH, class TIME_POLICY = QEL_System_Time_Policy>
class QEL_Thru_Task : public QEL_Task<SYNCH, TIME_POLICY> {
public:
  typedef QEL_Task<SYNCH, TIME_POLICY> TASK;

  explicit QEL_Thru_Task(QEL_Thread_Manager *thr_mgr = nullptr,
                         typename TASK::MESSAGE_QUEUE_TYPE *mq = nullptr)
      : TASK(thr_mgr, mq) {}

  int open(void * = nullptr) override { return 0; }
  int close(unsigned long = 0) override { return 0; }
  int init(int, char *[]) override { return 0; }
  int fini() override { return 0; }
  int put(QEL_Message_Block *mb, QEL_Time_Value *timeout = nullptr) override {
    return this->pass_on(mb, timeout);
  }
  // Nothing to run: such a task has no threads.
  int svc() override { return -1; }

  // The module's name (empty outside a module): into *out, at most
  // length - 1 characters and a NUL; a null *out first gets a copy of the
  // name from the C heap, for the caller to free() (-1 when it cannot be
  // made). The name's length.
  int info(char **out, size_t length = 0) const override {
    const char *name = this->mod_ != nullptr ? this->mod_->name() : "";
    const size_t name_length = std::strlen(name);
    if (*out == nullptr && (*out = ::strdup(name)) == nullptr)
      return -1;
    if (length > 0) {
      const size_t n = name_length < length - 1 ? name_length : length - 1;
      std::memcpy(*out, name, n);
      (*out)[n] = '\0';
    }
    return static_cast<int>(name_length);
  }
};

// The stream's head: the writer passes messages down; the reader queues
// what comes up for the stream's get(). Water-mark requests set the own
// queue's mark on the way down and on the way back up.
template <class SYNCH, class TIME_POLICY = QEL_System_Time_Policy>
class QEL_Stream_Head : public QEL_Thru_Task<SYNCH, TIME_POLICY> {
public:
  using QEL_Thru_Task<SYNCH, TIME_POLICY>::QEL_Thru_Task;

  int put(QEL_Message_Block *mb, QEL_Time_Value *timeout = nullptr) override {
    if (mb->type() == QEL_Message_Block::MSG_CONTROL)
      apply_water_mark(*mb);
    if (this->is_writer())
      return this->pass_on(mb, timeout);
    if (mb->type() != QEL_Message_Block::MSG_FLUSH)
      return this->put_on_queue(mb, timeout);
    return flush(mb);
  }

private:
  void apply_water_mark(QEL_Message_Block &mb) {
    QEL_IO_Cntl_Msg record;
    uint32_t mark;
    if (!QEL_IO_Cntl_Msg::read(mb, record) || !is_water_mark(record.cmd()) ||
        !read_mark(mb, mark))
      return;
    this->set_water_mark(record.cmd(), mark);
    record.rval(0);
    QEL_IO_Cntl_Msg::write(mb, record);
  }

  // A flush coming up: empties the read side when asked, then goes down
  // the write side when asked, else ends here.
  int flush(QEL_Message_Block *mb) {
    if (mb->length() > 0) {
      uint8_t &flags = *reinterpret_cast<uint8_t *>(mb->rd_ptr());
      if ((flags & FLUSH_READ_SIDE) != 0) {
        this->flush_queue();
        flags &= static_cast<uint8_t>(~FLUSH_READ_SIDE);
      }
      if ((flags & FLUSH_WRITE_SIDE) != 0 && this->sibling() != nullptr)
        return this->sibling()->pass_on(mb);
    }
    mb->release();
    return 0;
  }

public:
  static bool is_water_mark(uint16_t cmd) {
    return cmd == QEL_IO_Cntl_Msg::SET_LOW_WATER_MARK ||
           cmd == QEL_IO_Cntl_Msg::SET_HIGH_WATER_MARK;
  }
  // The new mark: the first 32-bit word of the continuation.
  static bool read_mark(const QEL_Message_Block &mb, uint32_t &mark) {
    const QEL_Message_Block *arg = mb.cont();
    if (arg == nullptr || arg->length() < sizeof mark)
      return false;
    std::memcpy(&mark, arg->rd_ptr(), sizeof mark);
    return true;
  }
};

// The stream's tail: nothing enters it from below; data and flushes end
// here; control requests turn back up, water marks applied to both tail
// queues, anything else refused.
template <class SYNCH, class TIME_POLICY = QEL_System_Time_Policy>
class QEL_Stream_Tail : public QEL_Thru_Task<SYNCH, TIME_POLICY> {
public:
  using QEL_Thru_Task<SYNCH, TIME_POLICY>::QEL_Thru_Task;
  typedef QEL_Stream_Head<SYNCH, TIME_POLICY> HEAD;

  int put(QEL_Message_Block *mb, QEL_Time_Value * = nullptr) override {
    if (this->is_reader())
      return -1;
    if (mb->type() != QEL_Message_Block::MSG_CONTROL) {
      mb->release();
      return 0;
    }
    typename QEL_Thru_Task<SYNCH, TIME_POLICY>::TASK *reader = this->sibling();
    if (reader == nullptr)
      return -1;
    QEL_IO_Cntl_Msg record;
    uint32_t mark;
    if (QEL_IO_Cntl_Msg::read(*mb, record) &&
        HEAD::is_water_mark(record.cmd()) && HEAD::read_mark(*mb, mark)) {
      this->set_water_mark(record.cmd(), mark);
      reader->set_water_mark(record.cmd(), mark);
      record.rval(0);
      QEL_IO_Cntl_Msg::write(*mb, record);
    } else {
      mb->type(QEL_Message_Block::MSG_CONTROL_NAK);
    }
    return reader->pass_on(mb);
  }
};

extern template class QEL_Thru_Task<QEL_MT_SYNCH, QEL_System_Time_Policy>;
extern template class QEL_Stream_Head<QEL_MT_SYNCH, QEL_System_Time_Policy>;
extern template class QEL_Stream_Tail<QEL_MT_SYNCH, QEL_System_Time_Policy>;

#endif
