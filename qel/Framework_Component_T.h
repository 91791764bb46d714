#ifndef QEL_FRAMEWORK_COMPONENT_T_H
#define QEL_FRAMEWORK_COMPONENT_T_H

#include <new>

#include "qel/Framework_Component.h"
#include "qel/Framework_Repository.h"
#include "qel/OS_Errno.h"

// The repository entry of a singleton class TYPE: closing it, and deleting
// it, calls TYPE::close_singleton().
template <class TYPE>
class QEL_Framework_Component_T : public QEL_Framework_Component {
public:
  explicit QEL_Framework_Component_T(const TYPE *object,
                                     const char *dll_name = nullptr,
                                     const char *name = nullptr)
      : QEL_Framework_Component(object, dll_name, name) {}

  void close_singleton() override { TYPE::close_singleton(); }
  ~QEL_Framework_Component_T() override { TYPE::close_singleton(); }
};

// Registers `instance`, TYPE's process-wide object, so that the repository
// closes it at exit. An entry the repository refuses is deleted, which
// closes the singleton: `owned` (TYPE's "delete the instance" flag) is
// cleared meanwhile, so the instance never used by the entry survives.
template <class TYPE>
void qel_register_process_wide(TYPE *instance, bool &owned) {
  QEL_Framework_Component *component = new (std::nothrow)
      QEL_Framework_Component_T<TYPE>(instance, TYPE::dll_name(), TYPE::name());
  if (component == nullptr)
    return;
  QEL_Framework_Repository *repository = QEL_Framework_Repository::instance(
      QEL_Framework_Repository::DEFAULT_SIZE);
  if (repository != nullptr && repository->register_component(component) == 0)
    return;
  const QEL_Errno_Guard keep_reason;
  const bool was_owned = owned;
  owned = false;
  delete component;
  owned = was_owned;
}

#endif
