#ifndef ZOT_NON_SERVANT_UPCALL_H
#define ZOT_NON_SERVANT_UPCALL_H

// Scope of a call into application code that is not a servant (adapter
// activators, servant managers), made with the adapter lock held: it
// releases the lock for the call and takes it back at the end. While it
// runs, other threads wanting POA state wait; the calling thread may
// re-enter (nested calls are counted).

class ZOT_Object_Adapter;
class ZOT_ORB_Core;
class ZOT_Root_POA;

namespace ZOT {
namespace Portable_Server {

class Non_Servant_Upcall {
public:
  explicit Non_Servant_Upcall(ZOT_Root_POA &poa);
  // Returns with the adapter lock held again.
  ~Non_Servant_Upcall();
  Non_Servant_Upcall(const Non_Servant_Upcall &) = delete;
  Non_Servant_Upcall &operator=(const Non_Servant_Upcall &) = delete;

  ZOT_Root_POA &poa() const { return poa_; }

  // Whether the calling thread is inside a non-servant upcall of
  // `orb_core`'s adapter (no lock needed: each thread keeps its own).
  static bool in_this_thread(const ZOT_ORB_Core &orb_core);

private:
  ZOT_Object_Adapter &object_adapter_;
  ZOT_Root_POA &poa_;
  Non_Servant_Upcall *previous_ = nullptr;
  // The calling thread's enclosing upcall, of any adapter.
  Non_Servant_Upcall *thread_previous_ = nullptr;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_NON_SERVANT_UPCALL_H
