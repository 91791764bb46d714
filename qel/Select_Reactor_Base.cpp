/*
 * Keeps the handler table and the handle sets of the select reactors in step. Binding fills a slot
 * and adds the handle to the wait sets, or to the suspend sets while it is suspended; unbinding
 * takes events out of the wait, suspend, ready and dispatch sets, and frees the slot once no
 * registration is left. The table and the reactor base call each other: bind and unbind change
 * sets through bit_ops, which in turn checks handles against the table's bound.
 */
#include "qel/Select_Reactor_Base.h"

#include <cerrno>

#include "qel/QEL.h"
#include "qel/Signal.h"

// ------------------------------------------------------------- repository

QEL_Select_Reactor_Handler_Repository::QEL_Select_Reactor_Handler_Repository(
    QEL_Select_Reactor_Impl &select_reactor)
    : select_reactor_(select_reactor), max_handlep1_(0) {}

int QEL_Select_Reactor_Handler_Repository::open(size_t size) {
  // A handle at or above FD_SETSIZE would be written outside the fd_set.
  if (size > FD_SETSIZE)
    size = FD_SETSIZE;
  if (event_handlers_.max_size(size) == -1 ||
      event_handlers_.size(size) == -1) {
    errno = ENOMEM;
    return -1;
  }
  // Null marks a free slot; bind, find and the iterator rely on it.
  for (size_t i = 0; i < size; ++i)
    event_handlers_[i] = nullptr;
  max_handlep1_ = 0;
  return QEL::set_handle_limit(static_cast<int>(size), 1);
}

int QEL_Select_Reactor_Handler_Repository::close() {
  // The bound is re-read at each step: handle_close may bind or unbind.
  for (int handle = 0; handle < max_handlep1_; ++handle)
    if (event_handlers_[handle] != nullptr)
      unbind(handle, QEL_Event_Handler::ALL_EVENTS_MASK);
  return 0;
}

int QEL_Select_Reactor_Handler_Repository::bind(int handle,
                                                QEL_Event_Handler *handler,
                                                unsigned long mask) {
  if (handler == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (handle == -1)
    handle = handler->get_handle();
  if (!handle_valid(handle)) {
    errno = EINVAL;
    return -1;
  }
  QEL_Event_Handler *const existing = event_handlers_[handle];
  // A handle has one handler at a time. Binding the same handler again goes on and merges the
  // masks.
  if (existing != nullptr && existing != handler)
    return -1;

  event_handlers_[handle] = handler;
  // The bound must be raised before bit_ops, which rejects handles outside it. Binding handle 7 in
  // an empty table makes it 8.
  if (handle >= max_handlep1_)
    max_handlep1_ = handle + 1;
  QEL_Select_Reactor_Impl &r = select_reactor_;
  r.bit_ops(handle, mask, r.registration_sets(handle),
            QEL_Reactor_Impl::ADD_MASK);
  // One reference per binding, not per mask change, matching the single release in unbind.
  if (existing == nullptr)
    handler->add_reference();
  return 0;
}

int QEL_Select_Reactor_Handler_Repository::unbind(int handle,
                                                  unsigned long mask) {
  QEL_Select_Reactor_Impl &r = select_reactor_;
  // There is no range check here, so the caller must pass a handle inside the table. The pointer
  // is kept because the slot may be cleared before the upcall.
  QEL_Event_Handler *const handler = event_handlers_[handle];
  r.bit_ops(handle, mask, r.wait_set_, QEL_Reactor_Impl::CLR_MASK);
  r.bit_ops(handle, mask, r.suspend_set_, QEL_Reactor_Impl::CLR_MASK);
  r.clear_ready_mask(handle, mask);

  // A handle registered for reading and writing that loses only WRITE_MASK is still in the read
  // set, so it keeps its slot, suspension and reference.
  const bool complete =
      !r.wait_set_.is_set(handle) && !r.suspend_set_.is_set(handle);
  if (complete) {
    event_handlers_[handle] = nullptr;
    r.suspended_.clr_bit(handle);
    // Only the loss of the highest handle can lower the bound. With 3 and 7 bound, freeing 7 scans
    // down to slot 3 and gives 4.
    if (handle + 1 == max_handlep1_)
      max_handlep1_ = bound_below(handle);
  }
  if (handler == nullptr)
    return -1;

  // Read before handle_close: a handler the application owns usually
  // deletes itself there.
  const bool counting = handler->reference_counting_policy().value() ==
                        QEL_Event_Handler::Reference_Counting_Policy::ENABLED;
  // The table and sets are already updated, so handle_close may bind the handle again.
  if ((mask & QEL_Event_Handler::DONT_CALL) == 0)
    handler->handle_close(handle, mask);
  // Released last, so that a counted handler outlives its own upcall. A handler that is not
  // counted isn't touched after handle_close.
  if (complete && counting)
    handler->remove_reference();
  return 0;
}

int QEL_Select_Reactor_Handler_Repository::bound_below(int handle) const {
  // Every handle in a wait or suspend set is bound, so the largest bound
  // slot is also the largest handle select() has to look at.
  while (handle > 0 && event_handlers_[handle - 1] == nullptr)
    --handle;
  return handle;
}

QEL_Select_Reactor_Handler_Repository_Iterator::
    QEL_Select_Reactor_Handler_Repository_Iterator(
        const QEL_Select_Reactor_Handler_Repository *repository)
    : repository_(repository), current_(0) {
  skip_free();
}

// Does not move on: repeated calls give the same handler until advance() is called or its slot is
// freed.
int QEL_Select_Reactor_Handler_Repository_Iterator::next(
    QEL_Event_Handler *&next_item) {
  // The current slot may have been freed since the last step.
  skip_free();
  if (done())
    return 0;
  next_item = repository_->event_handlers_[current_];
  return 1;
}

int QEL_Select_Reactor_Handler_Repository_Iterator::advance() {
  if (!done())
    ++current_;
  skip_free();
  return done() ? 0 : 1;
}

bool QEL_Select_Reactor_Handler_Repository_Iterator::done() const {
  return current_ >= repository_->max_handlep1();
}

void QEL_Select_Reactor_Handler_Repository_Iterator::skip_free() {
  while (!done() && repository_->event_handlers_[current_] == nullptr)
    ++current_;
}

// ------------------------------------------------------ implementation base

QEL_Select_Reactor_Impl::QEL_Select_Reactor_Impl(bool mask_signals)
    : handler_rep_(*this), mask_signals_(mask_signals) {}

QEL_Select_Reactor_Impl::~QEL_Select_Reactor_Impl() = default;

typedef QEL_Select_Reactor_Handle_Set Sets;

// Returns the mask held before the change, built from each set's event. A handle added with
// ACCEPT_MASK is thus reported as READ_MASK, and one added with CONNECT_MASK as all three events.
int QEL_Select_Reactor_Impl::bit_ops(int handle, unsigned long mask,
                                     QEL_Select_Reactor_Handle_Set &handle_set,
                                     int ops) {
  if (!handler_rep_.handle_in_range(handle))
    return -1;
  QEL_Sig_Guard sb(mask_signals_ ? 1 : 0);

  int old_mask = 0;
  for (int op = 0; op < Sets::OPERATIONS; ++op)
    if (handle_set[op].is_set(handle))
      old_mask |= static_cast<int>(Sets::operations[op].event);

  bool add = true;
  switch (ops) {
  case GET_MASK:
    return old_mask;
  case SET_MASK:
  case ADD_MASK:
    break;
  case CLR_MASK:
    // Events that are given up must also leave the current dispatch round, or a handler could be
    // called for something it no longer wants.
    clear_dispatch_mask(handle, mask);
    add = false;
    break;
  default:
    errno = EINVAL;
    return -1;
  }
  for (int op = 0; op < Sets::OPERATIONS; ++op) {
    QEL_Handle_Set &set = handle_set[op];
    if (Sets::operations[op].named_by(mask, true)) {
      if (add)
        set.set_bit(handle);
      else
        set.clr_bit(handle);
    } else if (ops == SET_MASK) {
      // SET_MASK replaces the mask: a handle in the read and write sets, set to READ_MASK, leaves
      // the write set. ADD_MASK leaves unnamed sets alone.
      set.clr_bit(handle);
    }
  }
  return old_mask;
}

void QEL_Select_Reactor_Impl::clear_dispatch_mask(int handle,
                                                  unsigned long mask) {
  // CONNECT_MASK does not count here, so on its own it clears no dispatch bits, unlike in
  // clear_ready_mask.
  for (int op = 0; op < Sets::OPERATIONS; ++op)
    if (Sets::operations[op].named_by(mask, false))
      dispatch_set_[op].clr_bit(handle);
  state_changed_ = true;
}

void QEL_Select_Reactor_Impl::clear_ready_mask(int handle, unsigned long mask) {
  for (int op = 0; op < Sets::OPERATIONS; ++op)
    if (Sets::operations[op].named_by(mask, true))
      ready_set_[op].clr_bit(handle);
}

QEL_Select_Reactor_Handle_Set &
QEL_Select_Reactor_Impl::registration_sets(int handle) {
  return is_suspended_i(handle) ? suspend_set_ : wait_set_;
}

// The suspended_ bit is set even if the handle is in no wait set, so the suspension does not
// depend on its having events.
void QEL_Select_Reactor_Impl::suspend_registration(int handle) {
  suspended_.set_bit(handle);
  wait_set_.move(handle, suspend_set_);
}

void QEL_Select_Reactor_Impl::resume_registration(int handle) {
  suspended_.clr_bit(handle);
  // Events added during the suspension went to the suspend sets, so this move starts waiting for
  // them as well.
  suspend_set_.move(handle, wait_set_);
}
