#ifndef QEL_DYNAMIC_SERVICE_T_H
#define QEL_DYNAMIC_SERVICE_T_H

// Typed lookup of a service by name:
//
//   auto *factory = QEL_Dynamic_Service<My_Factory>::instance("My_Factory");
//
// null when there is no such service or it is not a TYPE.

#include "qel/Dynamic_Service_Base.h"
#include "qel/Service_Object.h"

template <class TYPE>
class QEL_Dynamic_Service : public QEL_Dynamic_Service_Base {
public:
  static TYPE *instance(const char *name) {
    return as_type(QEL_Dynamic_Service_Base::instance(name));
  }
  static TYPE *instance(const QEL_Service_Gestalt *gestalt, const char *name,
                        bool no_global = false) {
    return as_type(
        QEL_Dynamic_Service_Base::instance(gestalt, name, no_global));
  }

private:
  // Every service object is a QEL_Service_Object.
  static TYPE *as_type(void *object) {
    return dynamic_cast<TYPE *>(static_cast<QEL_Service_Object *>(object));
  }
};

#endif
