/*
 * Wraps a derived factory's reactor implementation in a reactor and deletes it on return, with one
 * lock held across both operations. Because create_reactor_impl runs under that lock, an override
 * must not call back into either method.
 */
#include "zot/orb/GUIResource_Factory.h"

#include <cerrno>
#include <new>

#include "qel/Guard_T.h"
#include "qel/Reactor.h"
#include "qel/Reactor_Impl.h"

namespace ZOT {

GUIResource_Factory::~GUIResource_Factory() = default;

QEL_Reactor *GUIResource_Factory::get_reactor() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return nullptr;
  QEL_Reactor_Impl *const impl = create_reactor_impl();
  if (impl == nullptr)
    return nullptr;
  QEL_Reactor *const reactor = new (std::nothrow) QEL_Reactor(impl, true);
  if (reactor == nullptr) {
    // The reactor never came to exist, so nothing else owns the implementation yet.
    delete impl;
    errno = ENOMEM;
    return nullptr;
  }
  if (!impl->initialized()) {
    // Here the reactor already owns the implementation, so deleting both would free it twice.
    delete reactor;
    return nullptr;
  }
  dynamically_allocated_reactor_ = true;
  return reactor;
}

void GUIResource_Factory::reclaim_reactor(QEL_Reactor *reactor) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return;
  // Only a factory that made a reactor may delete one; the flag stays set.
  if (dynamically_allocated_reactor_ && reactor != nullptr)
    delete reactor;
}

} // namespace ZOT
