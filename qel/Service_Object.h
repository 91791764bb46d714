#ifndef QEL_SERVICE_OBJECT_H
#define QEL_SERVICE_OBJECT_H

// The base of loadable services and of tasks: an event handler that also
// has the shared-object life cycle and can be suspended and resumed; and
// the factory functions through which the configurator makes services.

#include <cstddef>

#include "qel/Event_Handler.h"
#include "qel/Shared_Object.h"

// Destroys an object made by the service factory that passed it back.
typedef void (*gobbler)(void *object);

// What removing a service destroys: the service object, and the type
// implementation that wraps it.
enum QEL_Service_Delete_Flags : unsigned { DELETE_OBJECT = 1, DELETE_SELF = 2 };

class QEL_Service_Object : public QEL_Event_Handler, public QEL_Shared_Object {
public:
  // Priority 0; the system's services pass no reactor.
  explicit QEL_Service_Object(QEL_Reactor *reactor = nullptr);
  // The shared-object part goes first, then the event-handler part.
  ~QEL_Service_Object() override;

  // Both succeed doing nothing; tasks override them.
  virtual int suspend();
  virtual int resume();
};

// Hands a service's description to a caller of info(): with a null *str a
// new[] copy is stored there, else at most `len` - 1 characters and a NUL
// are copied into *str. The text's length, or -1 when no copy can be made.
int qel_service_info(const char *text, char **str, size_t len);

// The factory of a service class CLS, exported with C linkage:
// _make_CLS(gobbler *out) makes a CLS (throwing allocation), stores
// _gobble_CLS into *out when out is given, and returns the object as a
// QEL_Service_Object (the address the configurator expects);
// _gobble_CLS(object) deletes it through QEL_Service_Object's virtual
// destructor. DECLARE goes into a header, DEFINE into one source file.
#define QEL_FACTORY_DECLARE(CLS)                                               \
  extern "C" void _gobble_##CLS(void *object);                                 \
  extern "C" void *_make_##CLS(gobbler *out);

#define QEL_FACTORY_DEFINE(CLS)                                                \
  extern "C" void _gobble_##CLS(void *object) {                                \
    delete static_cast<QEL_Service_Object *>(object);                          \
  }                                                                            \
  extern "C" void *_make_##CLS(gobbler *out) {                                 \
    if (out != nullptr)                                                        \
      *out = _gobble_##CLS;                                                    \
    QEL_Service_Object *object = new CLS;                                      \
    return object;                                                             \
  }

#endif
