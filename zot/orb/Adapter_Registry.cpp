/*
 * Keeps the adapters in a sorted array that is read without a lock. Each reading method loads the
 * array pointer once and works on that snapshot, treating a null pointer as an empty registry.
 * Insertion, serialised by the mutex, fills a fresh array, publishes it and retires the old one,
 * whose memory stays valid for readers still walking it.
 */
#include "zot/orb/Adapter_Registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qel/Guard_T.h"
#include "zot/types/Debug.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

namespace {

const CORBA::ULong initial_capacity = 16;

} // namespace

ZOT_Adapter_Registry::Array *
ZOT_Adapter_Registry::make_array(CORBA::ULong capacity) {
  // The struct already holds one entry, so only the others are added: a capacity of 16 allocates
  // 15 more pointers. The capacity must be at least 1, and entries from the count onwards are
  // uninitialised.
  void *const memory =
      std::malloc(sizeof(Array) + (capacity - 1) * sizeof(ZOT_Adapter *));
  if (memory == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  Array *const array = static_cast<Array *>(memory);
  array->capacity = capacity;
  array->count = 0;
  return array;
}

// A failed allocation leaves a null array: the registry then reads as empty, and the first
// insertion tries again with the initial capacity.
ZOT_Adapter_Registry::ZOT_Adapter_Registry(ZOT_ORB_Core *)
    : array_(make_array(initial_capacity)) {}

ZOT_Adapter_Registry::~ZOT_Adapter_Registry() {
  const Array *const array = current();
  if (array != nullptr)
    for (CORBA::ULong i = 0; i < array->count; ++i)
      delete array->adapters[i];
  std::free(const_cast<Array *>(array));
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  // Retired arrays hold pointers to the same adapters as the current one, so only their memory is
  // freed; deleting their entries too would destroy adapters twice.
  for (const Array *old : retired_)
    std::free(const_cast<Array *>(old));
}

void ZOT_Adapter_Registry::insert(ZOT_Adapter *adapter) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    throw CORBA::NO_MEMORY();
  const Array *const old = current();
  const CORBA::ULong count = old != nullptr ? old->count : 0;
  CORBA::ULong capacity = old != nullptr ? old->capacity : initial_capacity;
  // A new array is made on every insertion, but it is larger only when the old one is full: the
  // 17th adapter takes the capacity from 16 to 32.
  if (count == capacity)
    capacity *= 2;
  Array *const array = make_array(capacity);
  if (array == nullptr)
    throw CORBA::NO_MEMORY();
  try {
    // Reserving room now means the push_back after publication cannot throw. This is the last step
    // that can fail for lack of memory, and nothing has been published yet.
    retired_.reserve(retired_.size() + 1);
  } catch (const std::bad_alloc &) {
    std::free(array);
    throw CORBA::NO_MEMORY();
  }

  // Before the first entry of equal or higher priority: the newest of
  // equals comes first.
  const int priority = adapter->priority();
  CORBA::ULong at = 0;
  // With priorities 1, 5, 5, 9 and a new 5, the loop stops at index 1, giving 1, new 5, 5, 5, 9.
  while (at < count && old->adapters[at]->priority() < priority)
    ++at;
  for (CORBA::ULong i = 0; i < at; ++i)
    array->adapters[i] = old->adapters[i];
  array->adapters[at] = adapter;
  for (CORBA::ULong i = at; i < count; ++i)
    array->adapters[i + 1] = old->adapters[i];
  array->count = count + 1;

  // The entries and the count must be written before this store: it pairs with the acquire load in
  // current(), so a reader that sees the new pointer also sees a filled array.
  array_.store(array, std::memory_order_release);
  if (old != nullptr)
    retired_.push_back(old);
}

void ZOT_Adapter_Registry::unclaimed(ZOT_ServerRequest &request) {
  if (request.is_forwarded())
    return;
  throw CORBA::OBJECT_NOT_EXIST();
}

void ZOT_Adapter_Registry::close(int wait_for_completion) {
  const Array *const array = current();
  const CORBA::ULong count = array != nullptr ? array->count : 0;
  try {
    for (CORBA::ULong i = 0; i < count; ++i)
      array->adapters[i]->close(wait_for_completion);
  } catch (const CORBA::Exception &ex) {
    // A CORBA exception ends here and is printed only at debug levels above 3, so the caller is
    // not told; other exception types pass through.
    if (ZOT_debug_level > 3)
      ex._zot_print_exception("Exception in ZOT_Adapter_Registry::close ()");
  }
}

void ZOT_Adapter_Registry::check_close(int wait_for_completion) {
  const Array *const array = current();
  const CORBA::ULong count = array != nullptr ? array->count : 0;
  for (CORBA::ULong i = 0; i < count; ++i)
    array->adapters[i]->check_close(wait_for_completion);
}

CORBA::Object_ptr
ZOT_Adapter_Registry::create_collocated_object(ZOT_Stub *stub,
                                               const ZOT_MProfile &profiles) {
  const Array *const array = current();
  const CORBA::ULong count = array != nullptr ? array->count : 0;
  for (CORBA::ULong i = 0; i < count; ++i) {
    CORBA::Object_ptr const object =
        array->adapters[i]->create_collocated_object(stub, profiles);
    if (object == nullptr)
      continue;
    // The adapter may make the object without giving the stub a servant. The search then starts at
    // that adapter, since the earlier ones made no object for this reference, and the object is
    // returned even if no adapter completes the stub.
    if (!ZOT::has_collocated_servant(*stub))
      for (CORBA::ULong j = i; j < count; ++j)
        if (array->adapters[j]->initialize_collocated_object(stub) == 0)
          break;
    return object;
  }
  return nullptr;
}

CORBA::Long ZOT_Adapter_Registry::initialize_collocated_object(ZOT_Stub *stub) {
  const Array *const array = current();
  const CORBA::ULong count = array != nullptr ? array->count : 0;
  for (CORBA::ULong i = 0; i < count; ++i)
    if (array->adapters[i]->initialize_collocated_object(stub) == 0)
      break;
  // The result is 0 also when no adapter accepted the stub or there are none.
  return 0;
}

ZOT_Adapter *ZOT_Adapter_Registry::find_adapter(const char *name) const {
  const Array *const array = current();
  const CORBA::ULong count = array != nullptr ? array->count : 0;
  for (CORBA::ULong i = 0; i < count; ++i)
    if (std::strcmp(array->adapters[i]->name(), name) == 0)
      return array->adapters[i];
  return nullptr;
}

CORBA::ULong ZOT_Adapter_Registry::adapters_capacity() const {
  const Array *const array = current();
  return array != nullptr ? array->capacity : 0;
}

CORBA::ULong ZOT_Adapter_Registry::adapters_count() const {
  const Array *const array = current();
  return array != nullptr ? array->count : 0;
}
