#ifndef ZOT_PORTABLE_SERVER_POAMANAGER_FACTORY_H
#define ZOT_PORTABLE_SERVER_POAMANAGER_FACTORY_H

// Makes, finds and lists the POA managers of one object adapter. Holds
// one reference to each manager it made until the manager's last POA
// leaves.

#include "qel/String_Base.h"
#include "qel/Unbounded_Set_Ex.h"
#include "zot/policies/LocalObject.h"
#include "zot/portable_server/POAManagerFactory.h"

class ZOT_Object_Adapter;
class ZOT_POA_Manager;

class ZOT_POAManager_Factory : public virtual PortableServer::POAManagerFactory,
                               public virtual CORBA::LocalObject {
public:
  explicit ZOT_POAManager_Factory(ZOT_Object_Adapter &object_adapter);

  PortableServer::POAManager_ptr
  create_POAManager(const char *id, const CORBA::PolicyList &policies) override;
  POAManagerSeq *list() override;
  PortableServer::POAManager_ptr find(const char *id) override;

  // 0 added (one reference taken), 1 already there, -1 (ENOMEM).
  int register_poamanager(PortableServer::POAManager_ptr manager);
  // 0 removed (its reference dropped), -1 absent.
  int remove_poamanager(PortableServer::POAManager_ptr manager);
  void remove_all_poamanagers();
  // The lock-held form of create_POAManager.
  PortableServer::POAManager_ptr
  create_POAManager_i(const char *id, const CORBA::PolicyList &policies);

  // "POAManager<n>" with the next n whose id no registered manager has.
  QEL_String_Base<char> generated_id();

protected:
  ~ZOT_POAManager_Factory() override;

private:
  ZOT_Object_Adapter &object_adapter_;
  PortableServer::POAManager_ptr find_i(const char *id);

  QEL_Unbounded_Set_Ex<PortableServer::POAManager_ptr> managers_;
  unsigned long next_id_ = 0;
};

#endif // ZOT_PORTABLE_SERVER_POAMANAGER_FACTORY_H
