#ifndef QEL_DYNAMIC_SERVICE_DEPENDENCY_H
#define QEL_DYNAMIC_SERVICE_DEPENDENCY_H

// Keeps the library of a service loaded for the dependency's life, even
// after the service itself is removed: an object that holds one may go on
// using code of that library.

#include "qel/DLL.h"

class QEL_Service_Gestalt;

class QEL_Dynamic_Service_Dependency {
public:
  // A reference to the library of the service `name`, found as
  // QEL_Dynamic_Service_Base finds it (in the current gestalt for the
  // first form). A name that no repository holds takes no reference.
  explicit QEL_Dynamic_Service_Dependency(const char *name);
  QEL_Dynamic_Service_Dependency(const QEL_Service_Gestalt *gestalt,
                                 const char *name);
  // Drops the reference, which may unload the library.
  ~QEL_Dynamic_Service_Dependency();

  QEL_Dynamic_Service_Dependency(const QEL_Dynamic_Service_Dependency &) =
      delete;
  QEL_Dynamic_Service_Dependency &
  operator=(const QEL_Dynamic_Service_Dependency &) = delete;

  // Whether a library reference is held.
  bool holds_library() const { return tracker_.get_handle() != nullptr; }

private:
  void init(const QEL_Service_Gestalt *gestalt, const char *name);

  QEL_DLL tracker_;
};

#endif
