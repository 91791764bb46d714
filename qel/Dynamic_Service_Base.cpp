#include "qel/Dynamic_Service_Base.h"

#include "qel/Log_Macros.h"
#include "qel/Log_Msg.h"
#include "qel/QEL.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"

const QEL_Service_Type *
QEL_Dynamic_Service_Base::find_i(const QEL_Service_Gestalt *&gestalt,
                                 const char *name, bool no_global) {
  const QEL_Service_Gestalt *global = QEL_Service_Config::global();
  const QEL_Service_Repository *repository =
      gestalt != nullptr ? gestalt->current_service_repository() : nullptr;
  if (repository == nullptr)
    return nullptr;

  QEL_Service_Type *record = nullptr;
  // A suspended service (-2) is found too; -1 (missing, or finalised here)
  // sends the search on to the global gestalt.
  int found = repository->find(name, &record, true);
  if (!no_global && found == -1 && gestalt != global && global != nullptr) {
    gestalt = global;
    repository = global->current_service_repository();
    found = repository != nullptr ? repository->find(name, &record, true) : -1;
  }
  return found == -1 ? nullptr : record;
}

void *QEL_Dynamic_Service_Base::instance(const QEL_Service_Gestalt *gestalt,
                                         const char *name, bool no_global) {
  const QEL_Service_Gestalt *searched = gestalt;
  const QEL_Service_Type *record = find_i(searched, name, no_global);
  const QEL_Service_Type_Impl *type =
      record != nullptr ? record->type() : nullptr;
  void *object = type != nullptr ? type->object() : nullptr;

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
