#ifndef QEL_MONITOR_SIZE_H
#define QEL_MONITOR_SIZE_H

// A numeric monitor point for sizes that the application feeds itself
// (update() does nothing).

#include "qel/Monitor_Base.h"

namespace QEL {
namespace Monitor_Control {

class Size_Monitor : public Monitor_Base {
public:
  Size_Monitor() : Monitor_Base("", Monitor_Control_Types::IT_NUMERIC_1) {}
  explicit Size_Monitor(const char *name)
      : Monitor_Base(name, Monitor_Control_Types::IT_NUMERIC_1) {}

  void update() override {}
};

} // namespace Monitor_Control
} // namespace QEL

#endif
