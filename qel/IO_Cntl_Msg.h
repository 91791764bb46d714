#ifndef QEL_IO_CNTL_MSG_H
#define QEL_IO_CNTL_MSG_H

// What the end modules of a stream understand besides data: the record of
// a control request (the data of a MSG_CONTROL message, whose continuation
// carries the argument) and the flag byte of a MSG_FLUSH message.

#include <cstdint>
#include <cstring>

#include "qel/Message_Block.h"

class QEL_IO_Cntl_Msg {
public:
  // Commands the stream acts on; the new mark is the continuation's first
  // 32-bit word.
  enum Command : uint16_t { SET_LOW_WATER_MARK = 1, SET_HIGH_WATER_MARK = 3 };

  explicit QEL_IO_Cntl_Msg(uint16_t cmd = 0) : cmd_(cmd) {}

  uint16_t cmd() const { return cmd_; }
  void cmd(uint16_t c) { cmd_ = c; }
  int32_t count() const { return count_; }
  void count(int32_t c) { count_ = c; }
  int32_t error() const { return error_; }
  void error(int32_t e) { error_ = e; }
  int32_t rval() const { return rval_; }
  void rval(int32_t r) { rval_ = r; }

  // The record at a message's read position: false (nothing read) when the
  // message holds less than a record.
  static bool read(const QEL_Message_Block &mb, QEL_IO_Cntl_Msg &record) {
    if (mb.length() < sizeof record)
      return false;
    std::memcpy(&record, mb.rd_ptr(), sizeof record);
    return true;
  }
  // Writes the record back where read() found it.
  static void write(QEL_Message_Block &mb, const QEL_IO_Cntl_Msg &record) {
    if (mb.length() >= sizeof record)
      std::memcpy(mb.rd_ptr(), &record, sizeof record);
  }

private:
  uint16_t cmd_;
  int32_t count_ = 0;
  int32_t error_ = 0;
  int32_t rval_ = 0;
};

// The flag byte at a MSG_FLUSH message's read position.
enum QEL_Flush_Flags : uint8_t {
  FLUSH_READ_SIDE = 0x08,
  FLUSH_WRITE_SIDE = 0x10
};

#endif
