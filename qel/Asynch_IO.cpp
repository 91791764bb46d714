/*
 * Connects the asynchronous operation facades and their results to implementation objects made by
 * a proactor. Opening a facade picks a proactor, has it create the matching implementation and
 * opens that with the handler's proxy; start calls, cancel() and proactor() then forward to it.
 * Until an open has put an implementation in place, those calls fail with EFAULT instead of
 * dereferencing null. Results are thin views too: the values common to all kinds are read through
 * the base class's pointer, the rest through a typed pointer to the same object.
 */
#include "qel/Asynch_IO.h"

#include <cerrno>

#include "qel/Asynch_IO_Impl.h"
#include "qel/Message_Block.h"
#include "qel/Proactor.h"

namespace {

// The implementation of an opened facade, or null with EFAULT.
template <class IMPL> IMPL *opened(IMPL *implementation) {
  // Only the failing path writes errno, so a caller that gets a pointer back sees whatever errno
  // the forwarded call leaves.
  if (implementation == nullptr)
    errno = EFAULT;
  // The type is deduced from the argument, so a start call gets its own implementation class back
  // and needs no cast.
  return implementation;
}

// Makes a new implementation with the chosen proactor's factory, puts it
// in place of the facade's earlier one (which goes, so that a facade
// opened again leaks nothing) and opens it.
template <class IMPL, class OPEN>
int open_facade(IMPL *&slot, IMPL *(QEL_Proactor::*create)(),
                QEL_Handler &handler, QEL_Proactor *proactor, OPEN open) {
  // Settled once, before anything is created, so that the proactor whose factory runs is also the
  // one passed to the open call.
  QEL_Proactor *const chosen =
      QEL_Asynch_Operation::get_proactor(proactor, handler);
  // Up to here the slot is untouched: a facade that was already open keeps its earlier
  // implementation when no proactor is found or the factory gives null.
  if (chosen == nullptr)
    return -1;
  // `create` is a pointer to a member function of QEL_Proactor, which lets this one template serve
  // every kind of facade.
  IMPL *const fresh = (chosen->*create)();
  if (fresh == nullptr)
    return -1;
  // Done only once the replacement exists. Deleting a null slot does nothing, so a first open
  // needs no special case.
  delete slot;
  // Stored before the open call, so the facade owns the new object whatever that call returns.
  // After a failed open it stays in the slot: later start calls pass the null check and reach it,
  // and the next open or the destructor deletes it.
  slot = fresh;
  return open(fresh, chosen);
}

} // namespace

// ------------------------------------------------------------ results

size_t QEL_Asynch_Result::bytes_transferred() const {
  // This and the other common accessors forward without a null check, so a result must be built on
  // a live implementation and used only while that object exists.
  return implementation_->bytes_transferred();
}
const void *QEL_Asynch_Result::act() const {
  return implementation_->act();
}
int QEL_Asynch_Result::success() const {
  return implementation_->success();
}
const void *QEL_Asynch_Result::completion_key() const {
  return implementation_->completion_key();
}
unsigned long QEL_Asynch_Result::error() const {
  return implementation_->error();
}
int QEL_Asynch_Result::event() const {
  return implementation_->event();
}
uint64_t QEL_Asynch_Result::offset() const {
  return implementation_->offset();
}
unsigned long QEL_Asynch_Result::offset_high() const {
  return implementation_->offset_high();
}
int QEL_Asynch_Result::priority() const {
  return implementation_->priority();
}
int QEL_Asynch_Result::signal_number() const {
  return implementation_->signal_number();
}

// ---------------------------------------------------------- operation

int QEL_Asynch_Operation::cancel() {
  // implementation() yields the concrete facade's pointer as the common base type, so one cancel()
  // serves every kind. The -1 for an unopened facade comes with EFAULT; any other value is the
  // implementation's own.
  QEL_Asynch_Operation_Impl *const impl = opened(implementation());
  return impl == nullptr ? -1 : impl->cancel();
}

// Gives the proactor the implementation reports, not one remembered by the facade; before an open
// the answer is null with errno EFAULT.
QEL_Proactor *QEL_Asynch_Operation::proactor() const {
  QEL_Asynch_Operation_Impl *const impl = opened(implementation());
  return impl == nullptr ? nullptr : impl->proactor();
}

// The first non-null choice wins: the caller's argument, then the handler's proactor, then the
// process-wide instance. With a null argument and a handler tied to proactor P, for example, the
// result is P and instance() is not called.
QEL_Proactor *QEL_Asynch_Operation::get_proactor(QEL_Proactor *proactor,
                                                 QEL_Handler &handler) {
  if (proactor != nullptr)
    return proactor;
  if (handler.proactor() != nullptr)
    return handler.proactor();
  // The result is passed on unchecked, so a caller has to test for null, as open_facade does.
  return QEL_Proactor::instance();
}

// The implementation is given handler.proxy() and not the handler itself. Neither the pointer nor
// the proactor is checked here; open_facade calls this only after both were found non-null.
int QEL_Asynch_Operation::open_implementation(
    QEL_Asynch_Operation_Impl *implementation, QEL_Handler &handler, int handle,
    const void *completion_key, QEL_Proactor *proactor) {
  return implementation->open(handler.proxy(), handle, completion_key,
                              proactor);
}

// Each facade: its open, its implementation and its start call.
#define QEL_ASYNCH_FACADE(FACADE, IMPL, CREATE)                                \
  FACADE::~FACADE() {                                                          \
    delete implementation_;                                                    \
  }                                                                            \
  QEL_Asynch_Operation_Impl *FACADE::implementation() const {                  \
    return implementation_;                                                    \
  }                                                                            \
  int FACADE::open(QEL_Handler &handler, int handle,                           \
                   const void *completion_key, QEL_Proactor *proactor) {       \
    return open_facade<IMPL>(implementation_, &QEL_Proactor::CREATE, handler,  \
                             proactor, [&](IMPL *impl, QEL_Proactor *chosen) { \
                               return open_implementation(                     \
                                   impl, handler, handle, completion_key,      \
                                   chosen);                                    \
                             });                                               \
  }

// Each use defines a facade's destructor, implementation() and open(). The destructor deletes the
// implementation, so the facade is its sole owner and the pointer must not be deleted elsewhere.
// The lambda in open() captures the arguments by reference, which holds because open_facade calls
// it before returning and does not store it. A new kind needs its own line here, with a factory in
// QEL_Proactor whose return type is exactly a pointer to the named implementation class.
QEL_ASYNCH_FACADE(QEL_Asynch_Read_Stream, QEL_Asynch_Read_Stream_Impl,
                  create_asynch_read_stream)
QEL_ASYNCH_FACADE(QEL_Asynch_Write_Stream, QEL_Asynch_Write_Stream_Impl,
                  create_asynch_write_stream)
QEL_ASYNCH_FACADE(QEL_Asynch_Read_File, QEL_Asynch_Read_File_Impl,
                  create_asynch_read_file)
QEL_ASYNCH_FACADE(QEL_Asynch_Write_File, QEL_Asynch_Write_File_Impl,
                  create_asynch_write_file)
QEL_ASYNCH_FACADE(QEL_Asynch_Accept, QEL_Asynch_Accept_Impl,
                  create_asynch_accept)
QEL_ASYNCH_FACADE(QEL_Asynch_Connect, QEL_Asynch_Connect_Impl,
                  create_asynch_connect)
QEL_ASYNCH_FACADE(QEL_Asynch_Transmit_File, QEL_Asynch_Transmit_File_Impl,
                  create_asynch_transmit_file)
QEL_ASYNCH_FACADE(QEL_Asynch_Read_Dgram, QEL_Asynch_Read_Dgram_Impl,
                  create_asynch_read_dgram)
QEL_ASYNCH_FACADE(QEL_Asynch_Write_Dgram, QEL_Asynch_Write_Dgram_Impl,
                  create_asynch_write_dgram)

#undef QEL_ASYNCH_FACADE

int QEL_Asynch_Read_Stream::read(QEL_Message_Block &block, size_t bytes_to_read,
                                 const void *act, int priority,
                                 int signal_number) {
  // The start calls below share this shape: fetch the implementation or fail with -1 and EFAULT,
  // then pass the arguments on in the same order and return the implementation's answer.
  QEL_Asynch_Read_Stream_Impl *const impl = opened(implementation_);
  return impl == nullptr
             ? -1
             : impl->read(block, bytes_to_read, act, priority, signal_number);
}

int QEL_Asynch_Write_Stream::write(QEL_Message_Block &block,
                                   size_t bytes_to_write, const void *act,
                                   int priority, int signal_number) {
  QEL_Asynch_Write_Stream_Impl *const impl = opened(implementation_);
  return impl == nullptr
             ? -1
             : impl->write(block, bytes_to_write, act, priority, signal_number);
}

int QEL_Asynch_Read_File::read(QEL_Message_Block &block, size_t bytes_to_read,
                               uint64_t offset, unsigned long offset_high,
                               const void *act, int priority,
                               int signal_number) {
  QEL_Asynch_Read_File_Impl *const impl = opened(implementation_);
  // The two offset parts travel separately and are not combined here; how they are joined is the
  // implementation's affair.
  return impl == nullptr ? -1
                         : impl->read(block, bytes_to_read, offset, offset_high,
                                      act, priority, signal_number);
}

int QEL_Asynch_Write_File::write(QEL_Message_Block &block,
                                 size_t bytes_to_write, uint64_t offset,
                                 unsigned long offset_high, const void *act,
                                 int priority, int signal_number) {
  QEL_Asynch_Write_File_Impl *const impl = opened(implementation_);
  return impl == nullptr
             ? -1
             : impl->write(block, bytes_to_write, offset, offset_high, act,
                           priority, signal_number);
}

int QEL_Asynch_Accept::accept(QEL_Message_Block &block, size_t bytes_to_read,
                              int accept_handle, const void *act, int priority,
                              int signal_number, int address_family) {
  QEL_Asynch_Accept_Impl *const impl = opened(implementation_);
  // The block, the byte count and accept_handle are not examined here, so any rule about their
  // values is applied by the implementation.
  return impl == nullptr
             ? -1
             : impl->accept(block, bytes_to_read, accept_handle, act, priority,
                            signal_number, address_family);
}

int QEL_Asynch_Connect::connect(int connect_handle, const QEL_Addr &remote_sap,
                                const QEL_Addr &local_sap, int reuse_addr,
                                const void *act, int priority,
                                int signal_number) {
  QEL_Asynch_Connect_Impl *const impl = opened(implementation_);
  // Both addresses are passed by reference straight from the caller; nothing is copied at this
  // level.
  return impl == nullptr
             ? -1
             : impl->connect(connect_handle, remote_sap, local_sap, reuse_addr,
                             act, priority, signal_number);
}

int QEL_Asynch_Transmit_File::transmit_file(
    int file, Header_And_Trailer *header_and_trailer, size_t bytes_to_write,
    uint64_t offset, unsigned long offset_high, size_t bytes_per_send,
    unsigned long flags, const void *act, int priority, int signal_number) {
  QEL_Asynch_Transmit_File_Impl *const impl = opened(implementation_);
  // header_and_trailer goes on as a bare pointer: the facade neither copies the object nor takes
  // it over.
  return impl == nullptr
             ? -1
             : impl->transmit_file(file, header_and_trailer, bytes_to_write,
                                   offset, offset_high, bytes_per_send, flags,
                                   act, priority, signal_number);
}

int QEL_Asynch_Read_Dgram::recv(QEL_Message_Block *block,
                                size_t &number_of_bytes_recvd, int flags,
                                int protocol_family, const void *act,
                                int priority, int signal_number) {
  QEL_Asynch_Read_Dgram_Impl *const impl = opened(implementation_);
  // When the facade is not open, number_of_bytes_recvd is left as the caller had it, so it means
  // nothing after that failure.
  return impl == nullptr
             ? -1
             : impl->recv(block, number_of_bytes_recvd, flags, protocol_family,
                          act, priority, signal_number);
}

int QEL_Asynch_Write_Dgram::send(QEL_Message_Block *block,
                                 size_t &number_of_bytes_sent, int flags,
                                 const QEL_Addr &remote_addr, const void *act,
                                 int priority, int signal_number) {
  QEL_Asynch_Write_Dgram_Impl *const impl = opened(implementation_);
  // As with recv, number_of_bytes_sent is not written when there is no implementation.
  return impl == nullptr
             ? -1
             : impl->send(block, number_of_bytes_sent, flags, remote_addr, act,
                          priority, signal_number);
}

// ------------------------------------------------------ kind results

QEL_Asynch_Read_Stream::Result::Result(
    QEL_Asynch_Read_Stream_Result_Impl *implementation)
    : QEL_Asynch_Result(implementation), kind_(implementation) {}
// kind_ is the same object the base class holds, kept under its full type so that values peculiar
// to this kind can be read without a cast.
size_t QEL_Asynch_Read_Stream::Result::bytes_to_read() const {
  return kind_->bytes_to_read();
}
QEL_Message_Block &QEL_Asynch_Read_Stream::Result::message_block() const {
  return kind_->message_block();
}
int QEL_Asynch_Read_Stream::Result::handle() const {
  return kind_->handle();
}

QEL_Asynch_Write_Stream::Result::Result(
    QEL_Asynch_Write_Stream_Result_Impl *implementation)
    : QEL_Asynch_Result(implementation), kind_(implementation) {}
size_t QEL_Asynch_Write_Stream::Result::bytes_to_write() const {
  return kind_->bytes_to_write();
}
QEL_Message_Block &QEL_Asynch_Write_Stream::Result::message_block() const {
  return kind_->message_block();
}
int QEL_Asynch_Write_Stream::Result::handle() const {
  return kind_->handle();
}

// A file read result adds no pointer of its own: its implementation converts to the stream read
// kind, so the byte count, block and handle come from the stream result's accessors, and the
// offsets from QEL_Asynch_Result.
QEL_Asynch_Read_File::Result::Result(
    QEL_Asynch_Read_File_Result_Impl *implementation)
    : QEL_Asynch_Read_Stream::Result(implementation) {}

// Built on the stream write result in the same way, so a change to that class's accessors also
// affects file writes.
QEL_Asynch_Write_File::Result::Result(
    QEL_Asynch_Write_File_Result_Impl *implementation)
    : QEL_Asynch_Write_Stream::Result(implementation) {}

QEL_Asynch_Accept::Result::Result(QEL_Asynch_Accept_Result_Impl *implementation)
    : QEL_Asynch_Result(implementation), kind_(implementation) {}
size_t QEL_Asynch_Accept::Result::bytes_to_read() const {
  return kind_->bytes_to_read();
}
QEL_Message_Block &QEL_Asynch_Accept::Result::message_block() const {
  return kind_->message_block();
}
// An accept involves two handles, so there is no plain handle() here: one accessor names the
// listening side and the other the accepted connection.
int QEL_Asynch_Accept::Result::listen_handle() const {
  return kind_->listen_handle();
}
int QEL_Asynch_Accept::Result::accept_handle() const {
  return kind_->accept_handle();
}

QEL_Asynch_Connect::Result::Result(
    QEL_Asynch_Connect_Result_Impl *implementation)
    : QEL_Asynch_Result(implementation), kind_(implementation) {}
int QEL_Asynch_Connect::Result::connect_handle() const {
  return kind_->connect_handle();
}

QEL_Asynch_Transmit_File::Result::Result(
    QEL_Asynch_Transmit_File_Result_Impl *implementation)
    : QEL_Asynch_Result(implementation), kind_(implementation) {}
int QEL_Asynch_Transmit_File::Result::socket() const {
  return kind_->socket();
}
int QEL_Asynch_Transmit_File::Result::file() const {
  return kind_->file();
}
// Returns a pointer from the implementation, not a copy, so changes made through it are seen by
// whoever else holds the object.
QEL_Asynch_Transmit_File::Header_And_Trailer *
QEL_Asynch_Transmit_File::Result::header_and_trailer() const {
  return kind_->header_and_trailer();
}
size_t QEL_Asynch_Transmit_File::Result::bytes_to_write() const {
  return kind_->bytes_to_write();
}
size_t QEL_Asynch_Transmit_File::Result::bytes_per_send() const {
  return kind_->bytes_per_send();
}
unsigned long QEL_Asynch_Transmit_File::Result::flags() const {
  return kind_->flags();
}

QEL_Asynch_Read_Dgram::Result::Result(
    QEL_Asynch_Read_Dgram_Result_Impl *implementation)
    : QEL_Asynch_Result(implementation), kind_(implementation) {}
// The address is returned through the parameter and the int is the implementation's status, so
// check that before using the address.
int QEL_Asynch_Read_Dgram::Result::remote_address(QEL_Addr &address) const {
  return kind_->remote_address(address);
}
// A pointer here, where the stream and accept results give a reference, matching the pointer that
// recv() takes.
QEL_Message_Block *QEL_Asynch_Read_Dgram::Result::message_block() const {
  return kind_->message_block();
}
int QEL_Asynch_Read_Dgram::Result::flags() const {
  return kind_->flags();
}
size_t QEL_Asynch_Read_Dgram::Result::bytes_to_read() const {
  return kind_->bytes_to_read();
}
int QEL_Asynch_Read_Dgram::Result::handle() const {
  return kind_->handle();
}

QEL_Asynch_Write_Dgram::Result::Result(
    QEL_Asynch_Write_Dgram_Result_Impl *implementation)
    : QEL_Asynch_Result(implementation), kind_(implementation) {}
size_t QEL_Asynch_Write_Dgram::Result::bytes_to_write() const {
  return kind_->bytes_to_write();
}
QEL_Message_Block *QEL_Asynch_Write_Dgram::Result::message_block() const {
  return kind_->message_block();
}
int QEL_Asynch_Write_Dgram::Result::flags() const {
  return kind_->flags();
}
int QEL_Asynch_Write_Dgram::Result::handle() const {
  return kind_->handle();
}

// ------------------------------------------------- header and trailer

QEL_Asynch_Transmit_File::Header_And_Trailer::Header_And_Trailer(
    QEL_Message_Block *header, size_t header_bytes, QEL_Message_Block *trailer,
    size_t trailer_bytes)
    : header_(header), header_bytes_(header_bytes), trailer_(trailer),
      trailer_bytes_(trailer_bytes) {}

// Replaces all four values together, so the object can be reused. The buffers_ record is not
// refreshed until transmit_buffers() is called again, and the blocks stay the caller's.
void QEL_Asynch_Transmit_File::Header_And_Trailer::header_and_trailer(
    QEL_Message_Block *header, size_t header_bytes, QEL_Message_Block *trailer,
    size_t trailer_bytes) {
  header_ = header;
  header_bytes_ = header_bytes;
  trailer_ = trailer;
  trailer_bytes_ = trailer_bytes;
}

// Fills the member record from the present blocks and returns its address. The pointer therefore
// lives as long as this object, and the next call overwrites what it shows.
QEL_Asynch_Transmit_File::Header_And_Trailer::Buffers *
QEL_Asynch_Transmit_File::Header_And_Trailer::transmit_buffers() {
  // Null tells the caller that there is nothing to send around the file; buffers_ keeps its
  // earlier contents in that case.
  if (header_ == nullptr && trailer_ == nullptr)
    return nullptr;
  // The read pointer is sampled now, so moving it or releasing the block afterwards is not
  // reflected in the record.
  buffers_.head = header_ != nullptr ? header_->rd_ptr() : nullptr;
  // A missing block forces its length to 0 whatever count was given. With no header, header_bytes
  // 100, and a trailer of 20 bytes, the record holds a null head of length 0 and a tail of length
  // 20. For a block that is present, the given count is used without comparing it to the block's
  // contents.
  buffers_.head_length = header_ != nullptr ? header_bytes_ : 0;
  buffers_.tail = trailer_ != nullptr ? trailer_->rd_ptr() : nullptr;
  buffers_.tail_length = trailer_ != nullptr ? trailer_bytes_ : 0;
  return &buffers_;
}
