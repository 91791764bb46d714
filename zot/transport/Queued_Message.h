#ifndef ZOT_QUEUED_MESSAGE_H
#define ZOT_QUEUED_MESSAGE_H

// A node of a transport's output queue: a message, or what is left of it,
// that records how much has gone out, fills gather vectors for the socket
// and is a leader/follower event, so that a thread can wait until its
// message has been sent, has failed or has timed out. Nodes are touched
// only under their transport's handler lock; the final state change goes
// through the leader/follower, which wakes a waiter.

#include <cerrno>
#include <cstddef>
#include <new>
#include <sys/uio.h>

#include "qel/Allocator.h"
#include "zot/transport/LF_Invocation_Event.h"

class QEL_Message_Block;
class QEL_Time_Value;
class ZOT_Leader_Follower;

class ZOT_Queued_Message : public ZOT_LF_Invocation_Event {
public:
  // `lf` receives the state changes that a waiter must see (null: nobody
  // can wait, the state is changed in place). A node made on the heap
  // (`is_heap_created`) frees itself in destroy(), through `allocator`
  // when there is one.
  ZOT_Queued_Message(ZOT_Leader_Follower *lf, QEL_Allocator *allocator,
                     bool is_heap_created);

  // Bytes still to be sent.
  virtual size_t message_length() const = 0;
  virtual bool all_data_sent() const = 0;
  // Appends the unsent data at iov[iovcnt], never past iovcnt_max.
  virtual void fill_iov(int iovcnt_max, int &iovcnt, iovec iov[]) const = 0;
  // Takes from `byte_count` the bytes of this message that were written;
  // what is left belongs to the messages behind it.
  virtual void bytes_transferred(size_t &byte_count) = 0;
  // A copy of the unsent rest that owns its data, from `allocator` (else
  // the heap); null with ENOMEM.
  virtual ZOT_Queued_Message *clone(QEL_Allocator *allocator) = 0;
  // Ends the node's life once it has left the queue; a node on a caller's
  // stack is left to its owner.
  virtual void destroy() = 0;
  // Whether the node's deadline has passed before any of it went out.
  virtual bool is_expired(const QEL_Time_Value &now) const;
  // Makes the node independent of `chain`, about to be reused.
  virtual void copy_if_necessary(const QEL_Message_Block *chain) = 0;
  // The memory the node holds while it waits: itself when made on the
  // heap, and what its message is made of (message blocks, data blocks and
  // the buffers these own), each allocation with its allocator's header.
  // What the output backlog of a connection counts: a reply of a few
  // octets holds far more than its octets.
  virtual size_t footprint() const = 0;

  // What the queue counted for the node when it went in, taken off again
  // when it leaves (the transport's, under its handler lock).
  size_t counted() const { return counted_; }
  void counted(size_t bytes) { counted_ = bytes; }

  // Through the leader/follower, which wakes a waiting thread.
  void state_changed(int new_state);

  // The list is the caller's head and tail pointers.
  void push_back(ZOT_Queued_Message *&head, ZOT_Queued_Message *&tail);
  void push_front(ZOT_Queued_Message *&head, ZOT_Queued_Message *&tail);
  // Removing a node that is not in the list changes nothing.
  void remove_from_list(ZOT_Queued_Message *&head, ZOT_Queued_Message *&tail);

  ZOT_Queued_Message *next() const { return next_; }
  ZOT_Queued_Message *prev() const { return prev_; }

protected:
  // Ends a heap-created node of type T (the caller's dynamic type).
  template <class T> static void free_node(T *node) {
    QEL_Allocator *const allocator = node->allocator_;
    if (allocator == nullptr) {
      delete node;
      return;
    }
    node->~T();
    allocator->free(node);
  }
  // A node of type T from `allocator` (else the heap); null with ENOMEM.
  template <class T, class... Args>
  static T *make_node(QEL_Allocator *allocator, Args &&...args);

  // What an allocation of `bytes` takes of its allocator: a header and the
  // rounding to 16 octets that the heap and the pools share.
  static size_t allocation(size_t bytes) { return (bytes + 15) / 16 * 16 + 16; }
  // The node itself when it is on the heap (`node_size` its dynamic size).
  size_t node_footprint(size_t node_size) const {
    return is_heap_created_ ? allocation(node_size) : 0;
  }
  // The blocks of `chain`, their data blocks and the buffers they own.
  static size_t chain_footprint(const QEL_Message_Block *chain);

  QEL_Allocator *const allocator_;
  const bool is_heap_created_;
  ZOT_Leader_Follower *const lf_;

private:
  ZOT_Queued_Message *next_ = nullptr;
  ZOT_Queued_Message *prev_ = nullptr;
  size_t counted_ = 0;
};

template <class T, class... Args>
T *ZOT_Queued_Message::make_node(QEL_Allocator *allocator, Args &&...args) {
  void *const memory = allocator != nullptr
                           ? allocator->malloc(sizeof(T))
                           : ::operator new(sizeof(T), std::nothrow);
  if (memory == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  return new (memory) T(static_cast<Args &&>(args)...);
}

#endif // ZOT_QUEUED_MESSAGE_H
