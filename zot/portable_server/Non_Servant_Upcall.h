#ifndef ZOT_NON_SERVANT_UPCALL_H
#define ZOT_NON_SERVANT_UPCALL_H

// Scope of a call into application code that is not a servant (adapter
// activators, servant managers), made with the adapter lock held: it
// releases the lock for the call and takes it back at the end. While it
// runs, other threads wanting POA state wait; the calling thread may
// re-enter (nested calls are counted).

class ZOT_Object_Adapter;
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

private:
  ZOT_Object_Adapter &object_adapter_;
  ZOT_Root_POA &poa_;
  Non_Servant_Upcall *previous_ = nullptr;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_NON_SERVANT_UPCALL_H
