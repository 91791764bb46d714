#ifndef ZOT_ADAPTER_REGISTRY_H
#define ZOT_ADAPTER_REGISTRY_H

// The object adapters of an ORB core, in ascending priority (among equal
// priorities the newest first). An incoming request is offered to each in
// turn until one claims its key.
//
// Adapters are inserted while other threads dispatch (the root POA and the
// IOR table arrive on first use), so readers never see the array change:
// an insertion publishes a new array and the old ones are kept until the
// registry goes. Adapters are never removed.

#include <atomic>
#include <vector>

#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "zot/orb/Adapter.h"

namespace ZOT {

// Whether an adapter gave `stub` a servant; the stub defines it, above the
// ORB core.
bool has_collocated_servant(const ZOT_Stub &stub);

} // namespace ZOT

class ZOT_Adapter_Registry {
public:
  // The core is not kept. Room for 16 adapters.
  explicit ZOT_Adapter_Registry(ZOT_ORB_Core *orb_core = nullptr);
  // Deletes the adapters, in order.
  ~ZOT_Adapter_Registry();

  ZOT_Adapter_Registry(const ZOT_Adapter_Registry &) = delete;
  ZOT_Adapter_Registry &operator=(const ZOT_Adapter_Registry &) = delete;

  // Takes `adapter` over and places it by priority; CORBA::NO_MEMORY (and
  // nothing changed) when there is no room.
  void insert(ZOT_Adapter *adapter);

  // Offers the request to each adapter until one answers other than
  // DS_MISMATCHED_KEY; CORBA::OBJECT_NOT_EXIST when none claims it and the
  // request was not forwarded.
  void dispatch(ZOT::ObjectKey &key, ZOT_ServerRequest &request,
                CORBA::Object_out forward_to) {
    const Array *const array = current();
    const CORBA::ULong count = array != nullptr ? array->count : 0;
    for (CORBA::ULong i = 0; i < count; ++i)
      if (array->adapters[i]->dispatch(key, request, forward_to) !=
          ZOT_Adapter::DS_MISMATCHED_KEY)
        return;
    unclaimed(request);
  }

  // Closes each adapter in order, stopping at the first that raises a
  // CORBA exception.
  void close(int wait_for_completion);
  // Asks every adapter; an exception propagates at once.
  void check_close(int wait_for_completion);

  // The first object an adapter makes for the reference, or null.
  CORBA::Object_ptr create_collocated_object(ZOT_Stub *stub,
                                             const ZOT_MProfile &profiles);
  // Asks the adapters in order until one has set the stub up: 0.
  CORBA::Long initialize_collocated_object(ZOT_Stub *stub);

  // The first adapter of that exact name, or null.
  ZOT_Adapter *find_adapter(const char *name) const;

  CORBA::ULong adapters_capacity() const;
  CORBA::ULong adapters_count() const;

private:
  struct Array {
    CORBA::ULong capacity;
    CORBA::ULong count;
    ZOT_Adapter *adapters[1]; // `capacity` entries
  };
  static Array *make_array(CORBA::ULong capacity);
  // OBJECT_NOT_EXIST unless the request was forwarded.
  static void unclaimed(ZOT_ServerRequest &request);
  const Array *current() const {
    return array_.load(std::memory_order_acquire);
  }

  std::atomic<const Array *> array_;
  QEL_Thread_Mutex lock_; // serialises insertions
  // Arrays replaced by an insertion; a reader may still walk one.
  std::vector<const Array *> retired_ QEL_GUARDED_BY(lock_);
};

#endif // ZOT_ADAPTER_REGISTRY_H
