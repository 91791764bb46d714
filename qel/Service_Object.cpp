/*
 * Supplies the do-nothing suspend and resume of services and the shared body of their info().
 */
#include "qel/Service_Object.h"

#include <cerrno>
#include <cstring>

#include "qel/OS_NS_stdio.h"
#include "qel/QEL.h"

QEL_Service_Object::QEL_Service_Object(QEL_Reactor *reactor)
    : QEL_Event_Handler(reactor, 0) {}

QEL_Service_Object::~QEL_Service_Object() = default;

int QEL_Service_Object::suspend() {
  return 0;
}

int QEL_Service_Object::resume() {
  return 0;
}

int qel_service_info(const char *text, char **str, size_t len) {
  if (str == nullptr || text == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (*str == nullptr) {
    *str = QEL::strnew(text);
    if (*str == nullptr)
      return -1;
  } else if (len > 0) {
    QEL_OS::snprintf(*str, len, "%s", text);
  }
  // The full length is returned even after a cut: 20 characters with len 8 store 7 and return 20.
  return static_cast<int>(std::strlen(text));
}
