/*
 * An abstract class without state: the proactor facade works through it and a concrete
 * implementation supplies the behaviour. Its calls fall into running the event loop with its
 * dispatch threads, making operation objects, and making result objects. A result takes the
 * handler's proxy and the request's data when it is created and is posted as a completion later,
 * as the timer upcall does with create_asynch_timer and post_completion; handle_events then
 * dispatches it.
 */
#ifndef QEL_PROACTOR_IMPL_H
#define QEL_PROACTOR_IMPL_H

// The implementation behind the proactor facade: waiting for and
// dispatching completions, and the factories of the operation and result
// implementations the facades use.

#include <cstddef>
#include <cstdint>

#include "qel/Asynch_IO_Impl.h"
#include "qel/Event_Handler.h"
#include "qel/Handler.h"

// A declaration is enough, since the times are taken by reference only.
class QEL_Time_Value;

class QEL_Proactor_Impl : public QEL_Event_Handler {
public:
  ~QEL_Proactor_Impl() override = default;

  // Declared pure again, so a concrete implementation has to say itself which handle it has, even
  // if a base class has an answer.
  int get_handle() const override = 0;

  virtual int close() = 0;
  virtual int register_handle(int handle, const void *completion_key) = 0;
  // 1 when at least one completion was dispatched, 0 when none was (time-
  // out or a spurious wake-up), -1 on error. The timed form takes the time
  // spent waiting off `wait_time`.
  virtual int handle_events(QEL_Time_Value &wait_time) = 0;
  // The untimed form has no time to give back; its results read like those of the timed one.
  virtual int handle_events() = 0;
  virtual int wake_up_dispatch_threads() = 0;
  virtual int close_dispatch_threads(int wait) = 0;
  virtual size_t number_of_threads() const = 0;
  // Shares its name with the getter above, so a class that overrides only one of the two hides the
  // other from calls made through that class.
  virtual void number_of_threads(size_t threads) = 0;

  // New operation implementations, or null (errno says why).
  virtual QEL_Asynch_Read_Stream_Impl *create_asynch_read_stream() = 0;
  // One factory for each kind of operation. The results are plain pointers, so the caller has to
  // test for null before use.
  virtual QEL_Asynch_Write_Stream_Impl *create_asynch_write_stream() = 0;
  virtual QEL_Asynch_Read_File_Impl *create_asynch_read_file() = 0;
  virtual QEL_Asynch_Write_File_Impl *create_asynch_write_file() = 0;
  virtual QEL_Asynch_Accept_Impl *create_asynch_accept() = 0;
  virtual QEL_Asynch_Connect_Impl *create_asynch_connect() = 0;
  virtual QEL_Asynch_Transmit_File_Impl *create_asynch_transmit_file() = 0;
  virtual QEL_Asynch_Read_Dgram_Impl *create_asynch_read_dgram() = 0;
  virtual QEL_Asynch_Write_Dgram_Impl *create_asynch_write_dgram() = 0;

  // New result implementations, or null (errno says why).
  virtual QEL_Asynch_Read_Stream_Result_Impl *create_asynch_read_stream_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_read, const void *act,
      int event = -1, int priority = 0, int signal_number = 0) = 0;
  // The defaults of `event`, `priority` and `signal_number` come from the static type of the
  // object in the call, not from the override that runs. An override that declares other defaults
  // would thus behave differently when called through this class, so they should stay equal
  // throughout.
  virtual QEL_Asynch_Write_Stream_Result_Impl *
  create_asynch_write_stream_result(const QEL_Handler::Proxy_Ptr &handler_proxy,
                                    int handle, QEL_Message_Block &block,
                                    size_t bytes_to_write, const void *act,
                                    int event = -1, int priority = 0,
                                    int signal_number = 0) = 0;
  // The file results add a position to what the stream results take: `offset` is already 64 bits
  // wide, and `offset_high` travels next to it as a separate value that an implementation has to
  // take into account.
  virtual QEL_Asynch_Read_File_Result_Impl *create_asynch_read_file_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_read, const void *act,
      uint64_t offset, unsigned long offset_high, int event = -1,
      int priority = 0, int signal_number = 0) = 0;
  virtual QEL_Asynch_Write_File_Result_Impl *create_asynch_write_file_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_write, const void *act,
      uint64_t offset, unsigned long offset_high, int event = -1,
      int priority = 0, int signal_number = 0) = 0;
  // The datagram results take the block by pointer, where the stream and file results take a
  // reference, so an implementation cannot count on the type alone to rule out null.
  virtual QEL_Asynch_Read_Dgram_Result_Impl *create_asynch_read_dgram_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block *block, size_t bytes_to_read, int flags,
      int protocol_family, const void *act, int event = -1, int priority = 0,
      int signal_number = 0) = 0;
  virtual QEL_Asynch_Write_Dgram_Result_Impl *
  create_asynch_write_dgram_result(const QEL_Handler::Proxy_Ptr &handler_proxy,
                                   int handle, QEL_Message_Block *block,
                                   size_t bytes_to_write, int flags,
                                   const void *act, int event = -1,
                                   int priority = 0, int signal_number = 0) = 0;
  // Two handles are involved: the one listened on and the one for the accepted connection. `block`
  // and `bytes_to_read` are there because data can be read along with the accept.
  virtual QEL_Asynch_Accept_Result_Impl *
  create_asynch_accept_result(const QEL_Handler::Proxy_Ptr &handler_proxy,
                              int listen_handle, int accept_handle,
                              QEL_Message_Block &block, size_t bytes_to_read,
                              const void *act, int event = -1, int priority = 0,
                              int signal_number = 0) = 0;
  // There is no message block: a connect moves no data.
  virtual QEL_Asynch_Connect_Result_Impl *
  create_asynch_connect_result(const QEL_Handler::Proxy_Ptr &handler_proxy,
                               int connect_handle, const void *act,
                               int event = -1, int priority = 0,
                               int signal_number = 0) = 0;
  virtual QEL_Asynch_Transmit_File_Result_Impl *
  create_asynch_transmit_file_result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int socket, int file,
      QEL_Asynch_Transmit_File::Header_And_Trailer *header_and_trailer,
      size_t bytes_to_write, uint64_t offset, unsigned long offset_high,
      size_t bytes_per_send, unsigned long flags, const void *act,
      int event = -1, int priority = 0, int signal_number = 0) = 0;
  // A result whose completion calls handle_time_out(time, act).
  virtual QEL_Asynch_Result_Impl *
  create_asynch_timer(const QEL_Handler::Proxy_Ptr &handler_proxy,
                      const void *act, const QEL_Time_Value &time,
                      int event = -1, int priority = 0,
                      int signal_number = 0) = 0;

  // Posts `count` completions that only end a wait in handle_events: 0, or
  // -1.
  virtual int post_wakeup_completions(int count) = 0;
};

#endif
