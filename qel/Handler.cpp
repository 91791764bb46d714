/*
 * Ties a completion handler to the shared proxy that stands for it and supplies empty default
 * callbacks. Construction points the proxy at the object; destruction clears that pointer, while
 * the proxy itself lasts as long as others share it.
 */
#include "qel/Handler.h"

#include <cerrno>
#include <new>

QEL_Handler::Proxy_Ptr QEL_Handler::make_proxy(QEL_Handler *handler) {
  try {
    return Proxy_Ptr(new Proxy(handler));
  } catch (const std::bad_alloc &) {
    // A throwing new need not set errno, so it is set before the same exception goes on.
    errno = ENOMEM;
    throw;
  }
}

QEL_Handler::QEL_Handler() : QEL_Handler(nullptr) {}

QEL_Handler::QEL_Handler(QEL_Proactor *proactor)
    : proactor_(proactor), proxy_(make_proxy(this)) {}

QEL_Handler::~QEL_Handler() {
  // First: a completion dispatched from now on finds no handler.
  proxy_->reset();
}

void QEL_Handler::handle_read_stream(const QEL_Asynch_Read_Stream::Result &) {}
void QEL_Handler::handle_write_dgram(const QEL_Asynch_Write_Dgram::Result &) {}
void QEL_Handler::handle_read_dgram(const QEL_Asynch_Read_Dgram::Result &) {}
void QEL_Handler::handle_write_stream(const QEL_Asynch_Write_Stream::Result &) {
}
void QEL_Handler::handle_read_file(const QEL_Asynch_Read_File::Result &) {}
void QEL_Handler::handle_write_file(const QEL_Asynch_Write_File::Result &) {}
void QEL_Handler::handle_accept(const QEL_Asynch_Accept::Result &) {}
void QEL_Handler::handle_connect(const QEL_Asynch_Connect::Result &) {}
void QEL_Handler::handle_transmit_file(
    const QEL_Asynch_Transmit_File::Result &) {}
void QEL_Handler::handle_time_out(const QEL_Time_Value &, const void *) {}
void QEL_Handler::handle_wakeup() {}

int QEL_Handler::handle() const {
  return handle_;
}
// Only remembers the number: the handle being replaced is not closed.
void QEL_Handler::handle(int handle) {
  handle_ = handle;
}
