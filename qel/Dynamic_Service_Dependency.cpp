#include "qel/Dynamic_Service_Dependency.h"

#include "qel/Dynamic_Service_Base.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/QEL.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type.h"

QEL_Dynamic_Service_Dependency::QEL_Dynamic_Service_Dependency(const char *name)
    : tracker_(true) {
  init(QEL_Service_Config::current(), name);
}

QEL_Dynamic_Service_Dependency::QEL_Dynamic_Service_Dependency(
    const QEL_Service_Gestalt *gestalt, const char *name)
    : tracker_(true) {
  init(gestalt, name);
}

QEL_Dynamic_Service_Dependency::~QEL_Dynamic_Service_Dependency() {
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "(%P|%t) DSD, this=%@ - destroying\n", this);
}

void QEL_Dynamic_Service_Dependency::init(const QEL_Service_Gestalt *gestalt,
                                          const char *name) {
  const QEL_Service_Gestalt *searched = gestalt;
  // Without the named service there is no library to keep.
  if (QEL_Dynamic_Service_Base::find_i(searched, name, false) == nullptr)
    return;
  // Found again under its repository's lock, so that the record cannot go
  // while its library reference is copied.
  QEL_Service_Repository *repository = searched->current_service_repository();
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(repository->lock());
  QEL_Service_Type *record = nullptr;
  size_t slot = 0;
  if (!guard.locked() || repository->find_i(name, slot, &record, false) != 0)
    return;
  if (QEL::debug()) {
    QELIB_LOG(LM_DEBUG, "(%P|%t) DSD, this=%@ - creating dependency on ", this);
    record->dump();
  }
  // Another reference to the same library.
  tracker_ = record->dll();
}
