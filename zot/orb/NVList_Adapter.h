#ifndef ZOT_NVLIST_ADAPTER_H
#define ZOT_NVLIST_ADAPTER_H

// How the core reaches the NVList support of the Any library
// ("ZOT_NVList_Adapter").

#include "qel/Service_Object.h"
#include "zot/types/Basic_Types.h"

namespace CORBA {
class NVList;
class NamedValue;
typedef NVList *NVList_ptr;
typedef NamedValue *NamedValue_ptr;
} // namespace CORBA

class ZOT_NVList_Adapter : public QEL_Service_Object {
public:
  ~ZOT_NVList_Adapter() override = default;

  // CORBA::ORB::create_list.
  virtual void create_list(CORBA::Long count, CORBA::NVList_ptr &list) = 0;
  // CORBA::ORB::create_named_value.
  virtual void create_named_value(CORBA::NamedValue_ptr &nv) = 0;
};

#endif // ZOT_NVLIST_ADAPTER_H
