#include "qel/Dynamic_Service_Base.h"

#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/Log_Msg.h"
#include "qel/QEL.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"

namespace {

// Looks `name` up in `gestalt`, then (unless `no_global`) in the global
// gestalt, and hands the record found to `use` while its repository's lock
// is still held: once the lock goes, another thread's remove or replacing
// directive may delete the record. A suspended service (-2) is found too;
// -1 (missing, or finalised there) sends the search on. `gestalt` is left
// naming the gestalt searched last.
template <class Use>
void search(const QEL_Service_Gestalt *&gestalt, const char *name,
            bool no_global, Use use) {
  const QEL_Service_Gestalt *global = QEL_Service_Config::global();
  for (bool first = true;; first = false) {
    const QEL_Service_Repository *repository =
        gestalt != nullptr ? gestalt->current_service_repository() : nullptr;
    if (repository == nullptr)
      return;
    {
      QEL_Guard<QEL_Recursive_Thread_Mutex> guard(repository->lock());
      if (!guard.locked())
        return;
      QEL_Service_Type *record = nullptr;
      size_t slot = 0;
      if (repository->find_i(name, slot, &record, true) != -1) {
        use(record);
        return;
      }
    }
    if (no_global || !first || gestalt == global || global == nullptr)
      return;
    gestalt = global;
  }
}

} // namespace

const QEL_Service_Type *
QEL_Dynamic_Service_Base::find_i(const QEL_Service_Gestalt *&gestalt,
                                 const char *name, bool no_global) {
  const QEL_Service_Type *found = nullptr;
  search(gestalt, name, no_global,
         [&found](const QEL_Service_Type *record) { found = record; });
  return found;
}

void *QEL_Dynamic_Service_Base::instance(const QEL_Service_Gestalt *gestalt,
                                         const char *name, bool no_global) {
  const QEL_Service_Gestalt *searched = gestalt;
  const QEL_Service_Type_Impl *type = nullptr;
  void *object = nullptr;
  // Only pointers leave the lock; what they point to is not read after.
  search(searched, name, no_global,
         [&type, &object](const QEL_Service_Type *record) {
           type = record->type();
           object = type != nullptr ? type->object() : nullptr;
         });

  if (QEL::debug()) {
    if (QEL_Log_Msg::acquire() == -1)
      return nullptr;
    const void *asked_repo =
        gestalt != nullptr ? gestalt->current_service_repository() : nullptr;
    if (searched == gestalt)
      QELIB_LOG(LM_DEBUG,
                "QEL (%P|%t) DSB::instance, repo=%@, name=%s type=%@ => %@\n",
                asked_repo, name, type, object);
    else
      QELIB_LOG(LM_DEBUG,
                "QEL (%P|%t) DSB::instance, repo=%@, name=%s type=%@ => %@ "
                "[in repo=%@]\n",
                asked_repo, name, type, object,
                searched->current_service_repository());
    QEL_Log_Msg::release();
  }
  return object;
}

void *QEL_Dynamic_Service_Base::instance(const char *name, bool no_global) {
  return instance(QEL_Service_Config::current(), name, no_global);
}
