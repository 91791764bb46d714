#ifndef ZOT_IFR_CLIENT_ADAPTER_H
#define ZOT_IFR_CLIENT_ADAPTER_H

// How the core reaches an interface-repository client library
// ("IFR_Client_Adapter").

#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"

namespace CORBA {
class ORB;
class InterfaceDef;
class OperationDef;
class NVList;
typedef ORB *ORB_ptr;
typedef InterfaceDef *InterfaceDef_ptr;
typedef OperationDef *OperationDef_ptr;
typedef NVList *NVList_ptr;
} // namespace CORBA

class ZOT_IFR_Client_Adapter : public QEL_Service_Object {
public:
  ~ZOT_IFR_Client_Adapter() override = default;

  // Marshals `def` into a reply of the "_interface" operation.
  virtual CORBA::Boolean insert_interface_def(ZOT_OutputCDR &cdr,
                                              CORBA::InterfaceDef_ptr def) = 0;
  // Releases a definition obtained from get_interface.
  virtual void release_interface_def(CORBA::InterfaceDef_ptr def) = 0;
  // The definition of a local servant's interface.
  virtual CORBA::InterfaceDef_ptr get_interface(CORBA::ORB_ptr orb,
                                                const char *repo_id) = 0;
  // The definition of a remote object's interface.
  virtual CORBA::Object_ptr get_remote_interface(CORBA::Object_ptr target) = 0;
  // CORBA::ORB::create_operation_list.
  virtual void create_operation_list(CORBA::ORB_ptr orb,
                                     CORBA::OperationDef_ptr opDef,
                                     CORBA::NVList_ptr &result) = 0;
};

#endif // ZOT_IFR_CLIENT_ADAPTER_H
