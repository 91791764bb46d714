/*
 * Supplies what the POSIX proactors share: factories for operations and results, the dispatch of a
 * finished result, and the wake-up and timer completions. The factories build through make, so
 * running out of memory reaches the caller as null with ENOMEM and not as an exception. A result
 * then belongs to its creator until start_aio or post_completion accepts it, and ends in
 * application_specific_code, which runs its complete method and deletes it. The waiting itself is
 * left to the derived classes.
 */
#include "qel/POSIX_Proactor.h"

#include "qel/POSIX_Asynch_Accept.h"
#include "qel/POSIX_Asynch_Connect.h"
#include "qel/POSIX_Asynch_Dgram.h"
#include "qel/POSIX_Asynch_Transmit_File.h"

#include <cerrno>
#include <csignal>
#include <new>
#include <utility>

namespace {

// A new T, or null with ENOMEM; without throwing, also when a member's
// constructor runs out of memory.
template <class T, class... ARGS> T *make(ARGS &&...args) {
  // Two failures end the same way here: the nothrow new yields null when the object itself gets no
  // memory, and the catch covers a bad_alloc thrown by the constructor, after the language has
  // released the object's storage. Other exceptions pass through to the caller.
  try {
    T *const made = new (std::nothrow) T(std::forward<ARGS>(args)...);
    if (made == nullptr)
      errno = ENOMEM;
    return made;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return nullptr;
  }
}

} // namespace

QEL_POSIX_Proactor::Proactor_Type QEL_POSIX_Proactor::get_impl_type() {
  return PROACTOR_POSIX;
}

// This level has no requests of its own to withdraw, so closing succeeds without effect and may be
// repeated.
int QEL_POSIX_Proactor::close() {
  return 0;
}

// Both arguments are ignored, so success says nothing about the descriptor: even -1 is accepted.
int QEL_POSIX_Proactor::register_handle(int, const void *) {
  return 0;
}

// Reports success without waking a thread. A wait is ended by post_wakeup_completions, which
// queues a real completion for each wake-up wanted.
int QEL_POSIX_Proactor::wake_up_dispatch_threads() {
  return 0;
}

int QEL_POSIX_Proactor::close_dispatch_threads(int) {
  return 0;
}

// The 0 stands for unknown, not for an idle proactor; errno is what tells the two apart.
size_t QEL_POSIX_Proactor::number_of_threads() const {
  errno = EOPNOTSUPP;
  return 0;
}

// The request is dropped: the getter goes on returning 0 afterwards.
void QEL_POSIX_Proactor::number_of_threads(size_t) {}

int QEL_POSIX_Proactor::get_handle() const {
  return -1;
}

// ---------------------------------------------------------- factories

QEL_Asynch_Read_Stream_Impl *QEL_POSIX_Proactor::create_asynch_read_stream() {
  // The operation receives this proactor because it starts and cancels its requests through it.
  // Creating the operation starts nothing.
  return make<QEL_POSIX_Asynch_Read_Stream>(this);
}

QEL_Asynch_Write_Stream_Impl *QEL_POSIX_Proactor::create_asynch_write_stream() {
  return make<QEL_POSIX_Asynch_Write_Stream>(this);
}

QEL_Asynch_Read_File_Impl *QEL_POSIX_Proactor::create_asynch_read_file() {
  return make<QEL_POSIX_Asynch_Read_File>(this);
}

QEL_Asynch_Write_File_Impl *QEL_POSIX_Proactor::create_asynch_write_file() {
  return make<QEL_POSIX_Asynch_Write_File>(this);
}

QEL_Asynch_Accept_Impl *QEL_POSIX_Proactor::create_asynch_accept() {
  // Accepts, like connects, reach the pseudo task through the friend declarations in the base
  // class, since its accessor is protected.
  return make<QEL_POSIX_Asynch_Accept>(this);
}

QEL_Asynch_Connect_Impl *QEL_POSIX_Proactor::create_asynch_connect() {
  return make<QEL_POSIX_Asynch_Connect>(this);
}

QEL_Asynch_Transmit_File_Impl *
QEL_POSIX_Proactor::create_asynch_transmit_file() {
  return make<QEL_POSIX_Asynch_Transmit_File>(this);
}

QEL_Asynch_Read_Dgram_Impl *QEL_POSIX_Proactor::create_asynch_read_dgram() {
  return make<QEL_POSIX_Asynch_Read_Dgram>(this);
}

QEL_Asynch_Write_Dgram_Impl *QEL_POSIX_Proactor::create_asynch_write_dgram() {
  return make<QEL_POSIX_Asynch_Write_Dgram>(this);
}

QEL_Asynch_Read_Stream_Result_Impl *
QEL_POSIX_Proactor::create_asynch_read_stream_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_read, const void *act, int event,
    int priority, int signal_number) {
  // make forwards its arguments by reference, so the result's constructor is handed the caller's
  // own block and no copy of it is made on the way.
  return make<QEL_POSIX_Asynch_Read_Stream_Result>(handler_proxy, handle, block,
                                                   bytes_to_read, act, event,
                                                   priority, signal_number);
}

QEL_Asynch_Write_Stream_Result_Impl *
QEL_POSIX_Proactor::create_asynch_write_stream_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_write, const void *act, int event,
    int priority, int signal_number) {
  return make<QEL_POSIX_Asynch_Write_Stream_Result>(
      handler_proxy, handle, block, bytes_to_write, act, event, priority,
      signal_number);
}

QEL_Asynch_Read_File_Result_Impl *
QEL_POSIX_Proactor::create_asynch_read_file_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_read, const void *act,
    uint64_t offset, unsigned long offset_high, int event, int priority,
    int signal_number) {
  // Both offset parts are passed on unchanged; nothing is combined or range-checked at this point.
  return make<QEL_POSIX_Asynch_Read_File_Result>(
      handler_proxy, handle, block, bytes_to_read, act, offset, offset_high,
      event, priority, signal_number);
}

QEL_Asynch_Write_File_Result_Impl *
QEL_POSIX_Proactor::create_asynch_write_file_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_write, const void *act,
    uint64_t offset, unsigned long offset_high, int event, int priority,
    int signal_number) {
  return make<QEL_POSIX_Asynch_Write_File_Result>(
      handler_proxy, handle, block, bytes_to_write, act, offset, offset_high,
      event, priority, signal_number);
}

QEL_Asynch_Read_Dgram_Result_Impl *
QEL_POSIX_Proactor::create_asynch_read_dgram_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block *block, size_t bytes_to_read, int flags,
    int protocol_family, const void *act, int event, int priority,
    int signal_number) {
  QEL_POSIX_Asynch_Read_Dgram_Result *const made =
      make<QEL_POSIX_Asynch_Read_Dgram_Result>(
          handler_proxy, handle, block, bytes_to_read, flags, protocol_family,
          act, event, priority, signal_number);
  // A datagram result can be constructed and still lack its remote address, which the constructor
  // reports through remote_address_ready and not by an exception. Such a result is turned into the
  // same outcome as a failed allocation, so callers have one case to test.
  if (made != nullptr && !made->remote_address_ready()) {
    delete made;
    // Set after the delete, since releasing memory may itself change errno.
    errno = ENOMEM;
    return nullptr;
  }
  return made;
}

QEL_Asynch_Write_Dgram_Result_Impl *
QEL_POSIX_Proactor::create_asynch_write_dgram_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block *block, size_t bytes_to_write, int flags, const void *act,
    int event, int priority, int signal_number) {
  return make<QEL_POSIX_Asynch_Write_Dgram_Result>(
      handler_proxy, handle, block, bytes_to_write, flags, act, event, priority,
      signal_number);
}

QEL_Asynch_Accept_Result_Impl *QEL_POSIX_Proactor::create_asynch_accept_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int listen_handle,
    int accept_handle, QEL_Message_Block &block, size_t bytes_to_read,
    const void *act, int event, int priority, int signal_number) {
  return make<QEL_POSIX_Asynch_Accept_Result>(
      handler_proxy, listen_handle, accept_handle, block, bytes_to_read, act,
      event, priority, signal_number);
}

QEL_Asynch_Connect_Result_Impl *
QEL_POSIX_Proactor::create_asynch_connect_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int connect_handle,
    const void *act, int event, int priority, int signal_number) {
  return make<QEL_POSIX_Asynch_Connect_Result>(
      handler_proxy, connect_handle, act, event, priority, signal_number);
}

QEL_Asynch_Transmit_File_Result_Impl *
QEL_POSIX_Proactor::create_asynch_transmit_file_result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int socket, int file,
    QEL_Asynch_Transmit_File::Header_And_Trailer *header_and_trailer,
    size_t bytes_to_write, uint64_t offset, unsigned long offset_high,
    size_t bytes_per_send, unsigned long flags, const void *act, int event,
    int priority, int signal_number) {
  // The result holds header_and_trailer as a plain pointer, so the caller's structure has to stay
  // valid for as long as the result may be asked for it. The limit on the total size is applied by
  // transmit_file, not by this factory.
  return make<QEL_POSIX_Asynch_Transmit_File_Result>(
      handler_proxy, socket, file, header_and_trailer, bytes_to_write, offset,
      offset_high, bytes_per_send, flags, act, event, priority, signal_number);
}

QEL_Asynch_Result_Impl *QEL_POSIX_Proactor::create_asynch_timer(
    const QEL_Handler::Proxy_Ptr &handler_proxy, const void *act,
    const QEL_Time_Value &time, int event, int priority, int signal_number) {
  // Only the completion object is built; no clock is started. The signal number is taken as given,
  // while the signal proactor's override first replaces -1 by a signal from its own set.
  return make<QEL_POSIX_Asynch_Timer>(handler_proxy, act, time, event, priority,
                                      signal_number);
}

// -------------------------------------------------------- completions

int QEL_POSIX_Proactor::post_wakeup_completions(int count) {
  // A failure part-way does not take back earlier wake-ups: with a count of 3 and a refusal at the
  // third, two stay queued and the caller gets -1. A count of 0 or less posts nothing and
  // succeeds.
  for (int i = 0; i < count; ++i) {
    // SIGRTMIN is a preference: the signal proactor uses it if it is in its set and its highest
    // accepted signal otherwise, while the callback proactor ignores the number.
    QEL_POSIX_Wakeup_Completion *const wakeup =
        make<QEL_POSIX_Wakeup_Completion>(wakeup_handler_.proxy(), nullptr, -1,
                                          0, SIGRTMIN);
    if (wakeup == nullptr)
      return -1;
    if (post_completion(wakeup) == -1) {
      // A refused result was not queued, so it still belongs to this method and would leak without
      // the delete.
      delete wakeup;
      return -1;
    }
  }
  return 0;
}

void QEL_POSIX_Proactor::application_specific_code(
    QEL_POSIX_Asynch_Result *result, size_t bytes_transferred, const void *,
    unsigned long error) {
  // Success is derived from the error alone: error 0 gives 1 even when no bytes were moved, and
  // ECONNRESET gives 0 even when some were.
  result->complete(bytes_transferred, error == 0 ? 1 : 0, nullptr, error);
  // The handler's callback has returned by now, so a handler must not keep a pointer to the result
  // beyond its callback.
  delete result;
}

// ---------------------------------------------- wake-ups and timers

QEL_POSIX_Wakeup_Completion::QEL_POSIX_Wakeup_Completion(
    const QEL_Handler::Proxy_Ptr &handler_proxy, const void *act, int event,
    int priority, int signal_number)
    : QEL_POSIX_Asynch_Result(handler_proxy, act, event, 0, 0, priority,
                              signal_number) {}

void QEL_POSIX_Wakeup_Completion::complete(size_t bytes_transferred,
                                           int success,
                                           const void *completion_key,
                                           unsigned long error) {
  // The outcome is recorded before the handler is looked up, so it is stored even when there is no
  // handler left to call.
  record(bytes_transferred, success, completion_key, error);
  if (QEL_Handler *const handler = this->handler())
    handler->handle_wakeup();
}

QEL_POSIX_Asynch_Timer::QEL_POSIX_Asynch_Timer(
    const QEL_Handler::Proxy_Ptr &handler_proxy, const void *act,
    const QEL_Time_Value &time, int event, int priority, int signal_number)
    : QEL_POSIX_Asynch_Result(handler_proxy, act, event, 0, 0, priority,
                              signal_number),
      time_(time) {}

void QEL_POSIX_Asynch_Timer::complete(size_t bytes_transferred, int success,
                                      const void *completion_key,
                                      unsigned long error) {
  record(bytes_transferred, success, completion_key, error);
  // The handler is given the time the timer was created with, not the moment of dispatch. Without
  // a handler the expiry passes silently and the result is still deleted by the dispatcher.
  if (QEL_Handler *const handler = this->handler())
    handler->handle_time_out(time_, act());
}
