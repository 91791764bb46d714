#ifndef QEL_SERVICE_OBJECT_H
#define QEL_SERVICE_OBJECT_H

// The base of loadable services and of tasks: an event handler that also
// has the shared-object life cycle and can be suspended and resumed.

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

#endif
