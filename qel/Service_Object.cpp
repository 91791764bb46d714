#include "qel/Service_Object.h"

QEL_Service_Object::QEL_Service_Object(QEL_Reactor *reactor)
    : QEL_Event_Handler(reactor, 0) {}

QEL_Service_Object::~QEL_Service_Object() = default;

int QEL_Service_Object::suspend() {
  return 0;
}

int QEL_Service_Object::resume() {
  return 0;
}
