#ifndef QEL_SERVICE_GESTALT_H
#define QEL_SERVICE_GESTALT_H

// One configuration context of the service configurator. Gestalts are
// shared between threads through an intrusive reference count.

#include <cstddef>

#include "qel/Atomic_Op.h"
#include "qel/Thread_Mutex.h"
#include "qel/Unbounded_Set_Ex.h"

struct QEL_Static_Svc_Descriptor;

class QEL_Service_Gestalt {
public:
  // Slots of a repository made or asked for by default.
  enum { MAX_SERVICES = 1024 };
  typedef QEL_Unbounded_Set<QEL_Static_Svc_Descriptor *> QEL_STATIC_SVCS;

  QEL_Service_Gestalt(size_t size = MAX_SERVICES, bool svc_repo_is_owned = true,
                      bool no_static_svcs = true);
  ~QEL_Service_Gestalt();

  QEL_Service_Gestalt(const QEL_Service_Gestalt &) = delete;
  QEL_Service_Gestalt &operator=(const QEL_Service_Gestalt &) = delete;

  // How often the gestalt was opened and not yet closed.
  int is_opened() const { return is_opened_; }

  // Lists a static service descriptor (the very pointer, once): 0 appended,
  // 1 already listed, -1 with ENOMEM.
  int insert(QEL_Static_Svc_Descriptor *stsd);
  // The first listed descriptor with that name: 0 (and `ssd` set) or -1.
  int find_static_svc_descriptor(
      const char *name, QEL_Static_Svc_Descriptor **ssd = nullptr) const;

  // Takes one opening back; a gestalt that is not open is left alone.
  int close();

  // The hooks of QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt>: the gestalt
  // deletes itself when the last reference goes. Null is accepted.
  friend void intrusive_add_ref(QEL_Service_Gestalt *gestalt);
  friend void intrusive_remove_ref(QEL_Service_Gestalt *gestalt);

  // The logger key used when opening is given none.
  static const char DEFAULT_LOGGER_KEY[];

private:
  [[maybe_unused]] bool svc_repo_is_owned_;
  [[maybe_unused]] size_t svc_repo_size_;
  int is_opened_ = 0;
  [[maybe_unused]] const char *logger_key_;
  [[maybe_unused]] bool no_static_svcs_;
  // Made on the first insert, from the default allocator.
  QEL_STATIC_SVCS *static_svcs_ = nullptr;
  QEL_Atomic_Op<QEL_Thread_Mutex, long> refcount_;
};

#endif
