#ifndef ZOT_MUXED_TMS_H
#define ZOT_MUXED_TMS_H

// Many outstanding requests share one connection. The lock guards the
// table (the id generator and the slot of a lone request are atomic);
// replies and time-outs are handed to their dispatchers without it,
// closure with it held, so a dispatcher's connection_closed must not call
// back into this strategy.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qel/Cached_Allocator_T.h"
#include "qel/Free_List.h"
#include "qel/Functor.h"
#include "qel/Hash_Map_Manager_T.h"
#include "qel/Null_Mutex.h"
#include "zot/transport/Transport_Mux_Strategy.h"

class QEL_Lock;

class ZOT_Muxed_TMS : public ZOT_Transport_Mux_Strategy {
public:
  // Owns `lock` (null: the strategy fails every locked operation as a
  // failed lock would); `table_size` buckets.
  ZOT_Muxed_TMS(ZOT_Transport *transport, QEL_Lock *lock, size_t table_size);
  ~ZOT_Muxed_TMS() override;

  // 0 without a lock.
  CORBA::ULong request_id() override;
  // -1 when the id is bound already, from a connection_closed callback
  // (EDEADLK, logged), an entry cannot be allocated
  // (ENOMEM) or the lock fails; a null dispatcher is not bound (0).
  int bind_dispatcher(CORBA::ULong request_id, Dispatcher_Ptr rd) override;
  int unbind_dispatcher(CORBA::ULong request_id) override;
  int reply_timed_out(CORBA::ULong request_id) override;
  // A reply for an id nobody waits for is dropped (0).
  int dispatch_reply(ZOT_Pluggable_Reply_Params &params) override;
  bool idle_after_send() override;
  bool idle_after_reply() override;
  bool shared() const override { return true; }
  // Repeats until the table is empty, so that dispatchers bound by the
  // callbacks are told too.
  void connection_closed() override;
  bool has_request() override;

private:
  using Table =
      QEL_Hash_Map_Manager_Ex<CORBA::ULong, Dispatcher_Ptr,
                              QEL_Hash<CORBA::ULong>,
                              QEL_Equal_To<CORBA::ULong>, QEL_Null_Mutex>;

  // Spare table entries in front of the heap: each call binds one and its
  // reply unbinds it, so the next call reuses it. Used under the lock.
  class Entry_Cache : public QEL_New_Allocator {
  public:
    using Chunk = QEL_Cached_Mem_Pool_Node<Table::ENTRY>;

    void *malloc(size_t nbytes) override;
    void *calloc(size_t nbytes, char initial_value = '\0') override;
    void *calloc(size_t n_elem, size_t elem_size,
                 char initial_value = '\0') override;
    void free(void *ptr) override;

  private:
    // Nothing made ahead; a spare made when the list is empty; at most
    // `kept` stored, the others go back to the heap.
    static constexpr size_t kept = 8;
    QEL_Locked_Free_List<Chunk, QEL_Null_Mutex> spares_{
        QEL_FREE_LIST_ALWAYS_ALLOC, 0, 0, kept, 1};
  };

  // The binding of a connection's only outstanding request, the common
  // case, kept beside the table and used without the lock: binding and
  // taking it claim it with an atomic exchange instead of hashing under
  // the lock. A bind uses it only while the table is empty and the
  // connection is not closing, and a bind elsewhere checks it, so an id is
  // bound in one place (two threads binding one id at once aside).
  class Slot {
  public:
    Slot() = default;
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;
    // Drops the reference of a binding left in it.
    ~Slot();

    // False (nothing done) when another binding holds the slot; else the
    // slot takes rd's reference.
    bool bind(CORBA::ULong request_id, Dispatcher_Ptr &rd);
    // The binding of `request_id`, taken out; empty when the slot holds
    // none for that id. A stale id cannot take a later binding: the id is
    // part of what the exchange compares.
    Dispatcher_Ptr take(CORBA::ULong request_id);
    // Whatever binding the slot holds, taken out.
    Dispatcher_Ptr take_any();
    bool bound_to(CORBA::ULong request_id) const {
      return key_.load(std::memory_order_acquire) == key(request_id);
    }
    // Claimed: bound, or being bound or emptied.
    bool in_use() const {
      return rd_.load(std::memory_order_acquire) != nullptr;
    }

  private:
    // The binding, taken out by the thread that just cleared the key.
    Dispatcher_Ptr claimed();
    static uint64_t key(CORBA::ULong request_id) {
      return (uint64_t{request_id} << 32) | 1;
    }

    // The dispatcher with the slot's reference; set while claimed.
    std::atomic<ZOT_Reply_Dispatcher *> rd_{nullptr};
    // key(id) once the binding may be taken, 0 otherwise.
    std::atomic<uint64_t> key_{0};
  };

  // Removes the binding of `request_id`: its dispatcher (empty when none),
  // and the table's result in `result`.
  Dispatcher_Ptr take(CORBA::ULong request_id, int &result);

  QEL_Lock *const lock_;

protected:
  // The last id handed out.
  std::atomic<CORBA::ULong> request_id_generator_{0};

private:
  // Set under the lock while connection_closed tells the dispatchers; read
  // without it by a bind choosing the slot.
  std::atomic<bool> closing_{false};
  Slot slot_;
  // The table's number of entries, written under the lock.
  std::atomic<size_t> table_size_{0};
  // Before the table, which frees its entries into it.
  Entry_Cache entry_cache_;
  Table dispatcher_table_;
};

#endif // ZOT_MUXED_TMS_H
