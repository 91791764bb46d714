#ifndef QEL_MONITOR_POINT_REGISTRY_H
#define QEL_MONITOR_POINT_REGISTRY_H

// The process-wide directory of monitor points by name. It holds one
// reference on every point it maps; the registry's lock and a point's lock
// are never held together.

#include "qel/Hash_Map_Manager_T.h"
#include "qel/Monitor_Control_Types.h"
#include "qel/Null_Mutex.h"
#include "qel/String_Base.h"
#include "qel/String_Base_Functors.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"

namespace QEL {
namespace Monitor_Control {

class Monitor_Base;

class Monitor_Point_Registry {
public:
  typedef QEL_Hash_Map_Manager_Ex<
      QEL_String_Base<char>, Monitor_Base *, QEL_Hash<QEL_String_Base<char>>,
      QEL_Equal_To<QEL_String_Base<char>>, QEL_Null_Mutex>
      Map;

  // The process's registry, or null when it cannot be made.
  static Monitor_Point_Registry *instance();

  Monitor_Point_Registry();
  // Frees the map without releasing the points.
  ~Monitor_Point_Registry();

  Monitor_Point_Registry(const Monitor_Point_Registry &) = delete;
  Monitor_Point_Registry &operator=(const Monitor_Point_Registry &) = delete;

  // Maps the point's name to it and takes a reference: true; false (no
  // reference taken) for a name already mapped or a failure (logged).
  bool add(Monitor_Base *type);
  // Unmaps the name and releases the registry's reference (which may
  // delete the point): true; false with ENOENT for an unknown name.
  bool remove(const char *name);
  // The names, in map order.
  Monitor_Control_Types::NameList names();
  // The point with a new reference for the caller, or null with ENOENT.
  Monitor_Base *get(const QEL_String_Base<char> &name) const;
  // 0, 1, 2 ... over the process's lifetime; -1 when the lock fails.
  long constraint_id();
  // Releases every point and empties the map.
  void cleanup();

private:
  mutable QEL_Thread_Mutex mutex_;
  Map map_ QEL_GUARDED_BY(mutex_);
  long constraint_id_ QEL_GUARDED_BY(mutex_) = 0;
};

} // namespace Monitor_Control
} // namespace QEL

#endif
