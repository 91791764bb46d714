#ifndef ZOT_POA_GUARD_H
#define ZOT_POA_GUARD_H

// The scope lock of POA operations: the adapter lock, taken once no other
// thread runs a non-servant upcall, and (when asked) refused for a POA
// whose destruction has begun.

class QEL_Lock;
class ZOT_Root_POA;

namespace ZOT {
namespace Portable_Server {

class POA_Guard {
public:
  // CORBA::INTERNAL (0x5A4F0800) when the lock cannot be taken;
  // CORBA::BAD_INV_ORDER (0x5A4F0880) when `check` and the POA is being
  // destroyed. The lock is not held when the constructor raises.
  explicit POA_Guard(ZOT_Root_POA &poa, bool check = true);
  ~POA_Guard();
  POA_Guard(const POA_Guard &) = delete;
  POA_Guard &operator=(const POA_Guard &) = delete;

private:
  QEL_Lock &lock_;
  int result_;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_POA_GUARD_H
