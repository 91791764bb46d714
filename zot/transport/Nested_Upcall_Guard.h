#ifndef ZOT_NESTED_UPCALL_GUARD_H
#define ZOT_NESTED_UPCALL_GUARD_H

// Holds back upcalls of accepted connections on the calling thread for a
// scope (a wait that must not serve requests). Waits nest through
// bidirectional callbacks (a wait inside an upcall inside a wait): the
// guard gives back the value it found, so an outer wait stays protected
// when an inner one ends.

class ZOT_Transport;

namespace ZOT {

class Nested_Upcall_Guard {
public:
  // Nothing happens unless `enable` is set.
  Nested_Upcall_Guard(ZOT_Transport *transport, bool enable);
  ~Nested_Upcall_Guard();

  Nested_Upcall_Guard(const Nested_Upcall_Guard &) = delete;
  Nested_Upcall_Guard &operator=(const Nested_Upcall_Guard &) = delete;

private:
  ZOT_Transport *const transport_;
  // The thread's flag while the guard is in charge of it; null else.
  bool *suspended_ = nullptr;
  bool previous_ = false;
};

} // namespace ZOT

#endif // ZOT_NESTED_UPCALL_GUARD_H
