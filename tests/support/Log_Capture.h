#ifndef QEL_TEST_SUPPORT_LOG_CAPTURE_H
#define QEL_TEST_SUPPORT_LOG_CAPTURE_H

// Catching what the logger emits: a callback that keeps every record's text
// and priority, and a scope that restores the logger's process-wide flags,
// masks and the thread's sinks when a test is done with them.

#include <string>
#include <vector>

#include "qel/Log_Msg.h"
#include "qel/Log_Msg_Callback.h"
#include "qel/Log_Record.h"

namespace qel_test {

class Log_Capture : public QEL_Log_Msg_Callback {
public:
  void log(QEL_Log_Record &record) override {
    texts.push_back(record.msg_data());
    types.push_back(record.type());
  }
  std::string last() const { return texts.empty() ? "<none>" : texts.back(); }

  std::vector<std::string> texts;
  std::vector<unsigned long> types;
};

// Sets the process flags to `flags` and installs `capture` as the calling
// thread's callback; everything goes back as it was at the end of the scope.
class Logger_State {
public:
  explicit Logger_State(unsigned long flags,
                        QEL_Log_Msg_Callback *capture = nullptr)
      : logger_(QEL_Log_Msg::instance()), flags_(QEL_Log_Msg::flags()),
        process_mask_(logger_->priority_mask(QEL_Log_Msg::PER_PROCESS)),
        thread_mask_(logger_->priority_mask(QEL_Log_Msg::PER_THREAD)),
        callback_(logger_->msg_callback(capture)),
        ostream_(logger_->msg_ostream()), depth_(logger_->trace_depth()),
        backend_(QEL_Log_Msg::msg_backend()) {
    QEL_Log_Msg::clr_flags(~0UL);
    QEL_Log_Msg::set_flags(flags);
  }
  ~Logger_State() {
    QEL_Log_Msg::clr_flags(~0UL);
    QEL_Log_Msg::set_flags(flags_);
    logger_->priority_mask(process_mask_, QEL_Log_Msg::PER_PROCESS);
    logger_->priority_mask(thread_mask_, QEL_Log_Msg::PER_THREAD);
    logger_->msg_callback(callback_);
    if (logger_->msg_ostream() != ostream_)
      logger_->msg_ostream(ostream_);
    logger_->trace_depth(depth_);
    QEL_Log_Msg::msg_backend(backend_);
  }
  Logger_State(const Logger_State &) = delete;
  Logger_State &operator=(const Logger_State &) = delete;

  QEL_Log_Msg *logger() const { return logger_; }

private:
  QEL_Log_Msg *logger_;
  unsigned long flags_;
  unsigned long process_mask_;
  unsigned long thread_mask_;
  QEL_Log_Msg_Callback *callback_;
  std::ostream *ostream_;
  int depth_;
  QEL_Log_Msg_Backend *backend_;
};

// Sends the logger's output of a scope to a capture alone, for the test to
// read, instead of to the test's output.
struct Quiet_Log {
  Log_Capture capture;
  Logger_State state{QEL_Log_Msg::CALLBACK, &capture};
  // Every text logged, in order, as one.
  std::string text() const {
    std::string all;
    for (const std::string &t : capture.texts)
      all += t;
    return all;
  }
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_LOG_CAPTURE_H
