/*
 * Maps names to points and holds one reference per mapped point, so a registered point outlives
 * its creator's reference. The map's own mutex type is a null one, so mutex_ is its only
 * protection and the map is used through its unlocked _i calls. References are taken under the
 * lock but released after it, because a release can run a point's destructor.
 */
#include "qel/Monitor_Point_Registry.h"

#include <cerrno>
#include <vector>

#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/Monitor_Base.h"
#include "qel/Singleton.h"

namespace QEL {
namespace Monitor_Control {

namespace {
typedef QEL_Guard<QEL_Thread_Mutex> Guard;
}

Monitor_Point_Registry *Monitor_Point_Registry::instance() {
  return QEL_Singleton<Monitor_Point_Registry, QEL_Thread_Mutex>::instance();
}

Monitor_Point_Registry::Monitor_Point_Registry() = default;

Monitor_Point_Registry::~Monitor_Point_Registry() = default;

bool Monitor_Point_Registry::add(Monitor_Base *type) {
  // Refusing null here lets remove, get and cleanup use a mapped pointer without testing it.
  if (type == nullptr) {
    QELIB_LOG(LM_ERROR, "registry add: null type\n");
    return false;
  }
  int status = -1;
  {
    Guard guard(mutex_);
    if (!guard.locked())
      return false;
    // The reference is taken under the same lock as the binding; otherwise a concurrent remove
    // could release it before it was taken.
    status = map_.bind_i(QEL_String_Base<char>(type->name()), type);
    if (status == 0)
      type->add_ref();
  }
  if (status == -1)
    QELIB_LOG(LM_ERROR, "registry add: map bind failed\n");
  return status == 0;
}

bool Monitor_Point_Registry::remove(const char *name) {
  if (name == nullptr) {
    QELIB_LOG(LM_ERROR, "registry remove: null name\n");
    return false;
  }
  Monitor_Base *point = nullptr;
  {
    Guard guard(mutex_);
    if (!guard.locked() ||
        map_.unbind_i(QEL_String_Base<char>(name), point) == -1)
      return false;
  }
  // Outside the lock: the point's destructor may run.
  point->remove_ref();
  return true;
}

Monitor_Control_Types::NameList Monitor_Point_Registry::names() {
  Monitor_Control_Types::NameList list;
  Guard guard(mutex_);
  if (!guard.locked())
    return list;
  for (Map::ITERATOR it = map_.begin(); !it.done(); ++it)
    if (list.push_back(it->key()) == -1)
      break;
  return list;
}

Monitor_Base *
Monitor_Point_Registry::get(const QEL_String_Base<char> &name) const {
  Guard guard(mutex_);
  if (!guard.locked())
    return nullptr;
  Monitor_Base *point = nullptr;
  if (map_.find_i(name, point) == -1)
    return nullptr;
  // Taken before unlocking, so a remove in another thread can't delete the point first. The caller
  // owes a remove_ref.
  point->add_ref();
  return point;
}

long Monitor_Point_Registry::constraint_id() {
  Guard guard(mutex_);
  if (!guard.locked())
    return -1;
  return constraint_id_++;
}

void Monitor_Point_Registry::cleanup() {
  // Takes over the map's references, to be dropped once the lock is released. Points referenced
  // elsewhere survive.
  std::vector<Monitor_Base *> points;
  {
    Guard guard(mutex_);
    if (!guard.locked())
      return;
    for (Map::ITERATOR it = map_.begin(); !it.done(); ++it)
      points.push_back(it->item());
    map_.unbind_all_i();
  }
  for (Monitor_Base *point : points)
    point->remove_ref();
}

} // namespace Monitor_Control
} // namespace QEL
