#ifndef QEL_SHARED_OBJECT_H
#define QEL_SHARED_OBJECT_H

// The life-cycle operations of an object that the service configurator
// loads: initialise with arguments, finalise, describe.

#include <cstddef>

class QEL_Shared_Object {
public:
  QEL_Shared_Object() = default;
  virtual ~QEL_Shared_Object();

  // All three succeed doing nothing unless a service overrides them.
  virtual int init(int argc, char *argv[]);
  virtual int fini();
  virtual int info(char **info_string, size_t length = 0) const;
};

#endif
