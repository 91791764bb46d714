#ifndef ZOT_PORTABLE_SERVER_POAMANAGER_FACTORY_H
#define ZOT_PORTABLE_SERVER_POAMANAGER_FACTORY_H

// Makes, finds and lists the POA managers of one object adapter. Holds
// one reference to each manager it made until the manager's last POA
// leaves.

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

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override;

  // 0 added (one reference taken), 1 already there, -1 (ENOMEM).
  int register_poamanager(PortableServer::POAManager_ptr manager);
  // 0 removed (its reference dropped), -1 absent.
  int remove_poamanager(PortableServer::POAManager_ptr manager);
  void remove_all_poamanagers();
  // Whether a registered manager has this id (lock held).
  bool id_in_use(const char *id) const;

protected:
  ~ZOT_POAManager_Factory() override;

private:
  ZOT_Object_Adapter &object_adapter_;
  QEL_Unbounded_Set_Ex<PortableServer::POAManager_ptr> managers_;
};

#endif // ZOT_PORTABLE_SERVER_POAMANAGER_FACTORY_H
