#ifndef QEL_FRAMEWORK_COMPONENT_T_H
#define QEL_FRAMEWORK_COMPONENT_T_H

#include "qel/Framework_Component.h"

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

#endif
