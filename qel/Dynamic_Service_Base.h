#ifndef QEL_DYNAMIC_SERVICE_BASE_H
#define QEL_DYNAMIC_SERVICE_BASE_H

// Finding a service object by its name: in a gestalt's repository, then in
// the global gestalt's. Suspended services are found like active ones. No
// lock is held once the object is returned: a caller that must keep the
// service's code loaded holds a QEL_Dynamic_Service_Dependency.

class QEL_Service_Gestalt;
class QEL_Service_Type;

class QEL_Dynamic_Service_Base {
public:
  // The object of the service `name` in `gestalt`, else (unless
  // `no_global`) in the global gestalt; null when neither holds one.
  static void *instance(const QEL_Service_Gestalt *gestalt, const char *name,
                        bool no_global = false);
  // The same in the calling thread's current gestalt.
  static void *instance(const char *name, bool no_global = false);

protected:
  friend class QEL_Dynamic_Service_Dependency;

  // The record of `name`, or null; `gestalt` is left naming the gestalt
  // searched last. The record may be gone as soon as this returns: look it
  // up again under its repository's lock before reading it.
  static const QEL_Service_Type *find_i(const QEL_Service_Gestalt *&gestalt,
                                        const char *name, bool no_global);
};

#endif
