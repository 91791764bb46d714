#ifndef ZOT_GUIRESOURCE_FACTORY_H
#define ZOT_GUIRESOURCE_FACTORY_H

// Where a thread that runs a GUI event loop gets its reactor from: a
// derived factory supplies the reactor implementation that drives the
// toolkit's loop; the base wraps it and takes back only what it made.

#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"

class QEL_Reactor;
class QEL_Reactor_Impl;

namespace ZOT {

class GUIResource_Factory {
public:
  GUIResource_Factory() = default;
  virtual ~GUIResource_Factory();

  GUIResource_Factory(const GUIResource_Factory &) = delete;
  GUIResource_Factory &operator=(const GUIResource_Factory &) = delete;

  // A new reactor over create_reactor_impl(), which it owns; null when the
  // implementation is not initialised (or with ENOMEM).
  virtual QEL_Reactor *get_reactor();
  // Deletes `reactor` once this factory has made one.
  virtual void reclaim_reactor(QEL_Reactor *reactor);

protected:
  // A new implementation for get_reactor to wrap.
  virtual QEL_Reactor_Impl *create_reactor_impl() = 0;

private:
  QEL_Thread_Mutex lock_;
  bool dynamically_allocated_reactor_ QEL_GUARDED_BY(lock_) = false;
};

} // namespace ZOT

#endif // ZOT_GUIRESOURCE_FACTORY_H
