#ifndef QEL_POSIX_PROACTOR_H
#define QEL_POSIX_PROACTOR_H

// The common base of the POSIX proactors. It makes the POSIX operations
// and results, turns a finished request into its handler's callback
// (application_specific_code) and posts wake-up and timer completions.
// Operations start their requests with start_aio, withdraw them with
// cancel_aio and post ready-made results with post_completion; every
// result is dispatched in a thread of the event loop, with no proactor
// lock held.
//
// Accepts and connects wait for readiness in the pseudo task's private
// select reactor, which takes descriptors below 1024 only.

#include "qel/Asynch_Pseudo_Task.h"
#include "qel/Handler.h"
#include "qel/POSIX_Asynch_IO.h"
#include "qel/Proactor_Impl.h"
#include "qel/Time_Value.h"

class QEL_POSIX_Proactor : public QEL_Proactor_Impl {
public:
  enum Proactor_Type {
    PROACTOR_POSIX = 0,
    PROACTOR_AIOCB = 1,
    PROACTOR_SIG = 2,
    PROACTOR_CALLBACK = 4
  };
  enum Opcode { QEL_OPCODE_READ = 1, QEL_OPCODE_WRITE = 2 };

  QEL_POSIX_Proactor() = default;
  ~QEL_POSIX_Proactor() override = default;

  virtual Proactor_Type get_impl_type();

  // Queues a finished result for an event-loop thread and wakes one: 0, or
  // -1 (the result then stays with the caller).
  virtual int post_completion(QEL_POSIX_Asynch_Result *result) = 0;
  // Starts a read (1) or write (2): 0 when started or deferred, -1 when
  // refused (the result stays with the caller). A null result asks
  // whether a slot is free.
  virtual int start_aio(QEL_POSIX_Asynch_Result *result, int opcode) = 0;
  // Withdraws every request on `handle`: 0 all cancelled, 1 none found, 2
  // some still running, -1 when the lock cannot be taken.
  virtual int cancel_aio(int handle) = 0;

  int close() override;
  // Handles need no registration: 0.
  int register_handle(int handle, const void *completion_key) override;
  int wake_up_dispatch_threads() override;
  int close_dispatch_threads(int wait) override;
  // Not known: 0, with EOPNOTSUPP.
  size_t number_of_threads() const override;
  void number_of_threads(size_t threads) override;
  // No event handle on this platform: -1.
  int get_handle() const override;

  QEL_Asynch_Read_Stream_Impl *create_asynch_read_stream() override;
  QEL_Asynch_Write_Stream_Impl *create_asynch_write_stream() override;
  QEL_Asynch_Read_File_Impl *create_asynch_read_file() override;
  QEL_Asynch_Write_File_Impl *create_asynch_write_file() override;
  QEL_Asynch_Accept_Impl *create_asynch_accept() override;
  QEL_Asynch_Connect_Impl *create_asynch_connect() override;
  QEL_Asynch_Transmit_File_Impl *create_asynch_transmit_file() override;
  QEL_Asynch_Read_Dgram_Impl *create_asynch_read_dgram() override;
  QEL_Asynch_Write_Dgram_Impl *create_asynch_write_dgram() override;

  QEL_Asynch_Read_Stream_Result_Impl *create_asynch_read_stream_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_read, const void *act,
      int event, int priority, int signal_number) override;
  QEL_Asynch_Write_Stream_Result_Impl *create_asynch_write_stream_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_write, const void *act,
      int event, int priority, int signal_number) override;
  QEL_Asynch_Read_File_Result_Impl *create_asynch_read_file_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_read, const void *act,
      uint64_t offset, unsigned long offset_high, int event, int priority,
      int signal_number) override;
  QEL_Asynch_Write_File_Result_Impl *create_asynch_write_file_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_write, const void *act,
      uint64_t offset, unsigned long offset_high, int event, int priority,
      int signal_number) override;
  QEL_Asynch_Read_Dgram_Result_Impl *create_asynch_read_dgram_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block *block, size_t bytes_to_read, int flags,
      int protocol_family, const void *act, int event, int priority,
      int signal_number) override;
  QEL_Asynch_Write_Dgram_Result_Impl *create_asynch_write_dgram_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block *block, size_t bytes_to_write, int flags,
      const void *act, int event, int priority, int signal_number) override;
  QEL_Asynch_Accept_Result_Impl *create_asynch_accept_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int listen_handle,
      int accept_handle, QEL_Message_Block &block, size_t bytes_to_read,
      const void *act, int event, int priority, int signal_number) override;
  QEL_Asynch_Connect_Result_Impl *
  create_asynch_connect_result(const QEL_Handler::Proxy_Ptr &handler_proxy,
                               int connect_handle, const void *act, int event,
                               int priority, int signal_number) override;
  QEL_Asynch_Transmit_File_Result_Impl *create_asynch_transmit_file_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int socket, int file,
      QEL_Asynch_Transmit_File::Header_And_Trailer *header_and_trailer,
      size_t bytes_to_write, uint64_t offset, unsigned long offset_high,
      size_t bytes_per_send, unsigned long flags, const void *act, int event,
      int priority, int signal_number) override;
  QEL_Asynch_Result_Impl *
  create_asynch_timer(const QEL_Handler::Proxy_Ptr &handler_proxy,
                      const void *act, const QEL_Time_Value &time, int event,
                      int priority, int signal_number) override;

  // `count` results for the proactor's own do-nothing handler: 0, or -1.
  int post_wakeup_completions(int count) override;

  // Dispatches one finished result (success 1 exactly when `error` is 0;
  // the completion key is not passed on) and destroys it. Event-loop
  // threads only, without any proactor lock.
  void application_specific_code(QEL_POSIX_Asynch_Result *result,
                                 size_t bytes_transferred,
                                 const void *completion_key,
                                 unsigned long error);

protected:
  // The accept and connect operations register their handles there.
  friend class QEL_POSIX_Asynch_Accept;
  friend class QEL_POSIX_Asynch_Connect;
  QEL_Asynch_Pseudo_Task &get_asynch_pseudo_task() { return pseudo_task_; }

private:
  QEL_Handler wakeup_handler_;
  QEL_Asynch_Pseudo_Task pseudo_task_;
};

// A completion that only ends a wait: it calls handle_wakeup on its
// handler.
class QEL_POSIX_Wakeup_Completion : public QEL_POSIX_Asynch_Result {
public:
  QEL_POSIX_Wakeup_Completion(const QEL_Handler::Proxy_Ptr &handler_proxy,
                              const void *act = nullptr, int event = -1,
                              int priority = 0, int signal_number = 0);
  void complete(size_t bytes_transferred, int success,
                const void *completion_key, unsigned long error) override;
};

// An expired timer: it calls handle_time_out(time, act) on its handler.
class QEL_POSIX_Asynch_Timer : public QEL_POSIX_Asynch_Result {
public:
  QEL_POSIX_Asynch_Timer(const QEL_Handler::Proxy_Ptr &handler_proxy,
                         const void *act, const QEL_Time_Value &time,
                         int event = -1, int priority = 0,
                         int signal_number = 0);
  void complete(size_t bytes_transferred, int success,
                const void *completion_key, unsigned long error) override;

private:
  QEL_Time_Value time_;
};

#endif
