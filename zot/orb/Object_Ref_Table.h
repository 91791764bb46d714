#ifndef ZOT_OBJECT_REF_TABLE_H
#define ZOT_OBJECT_REF_TABLE_H

// The initial references registered with one ORB by name (by the
// application or an ORB initializer). Each entry holds one reference to
// its object. Names are case-sensitive.

#include <string>
#include <vector>

#include "qel/Array_Map.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "zot/types/CORBA_String.h"
#include "zot/policies/Object.h"

class ZOT_Object_Ref_Table {
public:
  typedef QEL_Array_Map<ZOT::String_var<char>, CORBA::Object_var,
                        ZOT::String_Var_Equal_To>
      Table;

  // Room for 256 references before the first growth.
  ZOT_Object_Ref_Table() : table_(256) {}

  ZOT_Object_Ref_Table(const ZOT_Object_Ref_Table &) = delete;
  ZOT_Object_Ref_Table &operator=(const ZOT_Object_Ref_Table &) = delete;

  // Without `rebind` the name must be new; with it, it must be registered
  // already (its object is replaced). 0, or -1 (EINVAL for a null or empty
  // name or a nil object).
  int register_initial_reference(const char *id, CORBA::Object_ptr obj,
                                 bool rebind = false);
  // A new reference to the object registered under `id`, or nil.
  CORBA::Object_ptr resolve_initial_reference(const char *id);
  // The registered object (the caller's now), removed; nil for none.
  CORBA::Object_ptr unregister_initial_reference(const char *id);
  // Empties the table; the objects are released after the lock.
  void destroy();
  // The registered names, in table order.
  std::vector<std::string> names();

private:
  int bind_i(const char *id, CORBA::Object_ptr obj) QEL_REQUIRES(lock_);

  Table table_ QEL_GUARDED_BY(lock_);
  QEL_Thread_Mutex lock_;
};

#endif // ZOT_OBJECT_REF_TABLE_H
