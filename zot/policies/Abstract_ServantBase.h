#ifndef ZOT_ABSTRACT_SERVANTBASE_H
#define ZOT_ABSTRACT_SERVANTBASE_H

// What the core knows of a servant: the object adapter library's servant
// base implements it.

#include <cstddef>

#include "zot/types/CORBA_Fwd.h"
#include "zot/policies/Object.h"

class ZOT_ServerRequest;

namespace CORBA {
class InterfaceDef;
typedef InterfaceDef *InterfaceDef_ptr;
} // namespace CORBA

namespace ZOT {
class Argument;
class Collocation_Proxy_Broker;
enum Collocation_Strategy : int;
} // namespace ZOT

// A skeleton of a server-request upcall, and of a collocated call.
typedef void (*ZOT_Skeleton)(ZOT_ServerRequest &request, void *servant_upcall,
                             void *servant);
typedef void (*ZOT_Collocated_Skeleton)(ZOT_Abstract_ServantBase *servant,
                                        ZOT::Argument **args, int num_args);

class ZOT_Abstract_ServantBase {
public:
  virtual ~ZOT_Abstract_ServantBase() = default;

  virtual CORBA::Boolean _is_a(const char *logical_type_id) = 0;
  virtual CORBA::Boolean _non_existent() = 0;
  virtual CORBA::InterfaceDef_ptr _get_interface() = 0;
  virtual CORBA::Object_ptr _get_component() = 0;
  virtual char *_repository_id() = 0;
  virtual void _add_ref() = 0;
  virtual void _remove_ref() = 0;
  virtual CORBA::ULong _refcount_value() const = 0;
  // A new stub for a reference to this servant.
  virtual ZOT_Stub *_create_stub() = 0;
  // The skeleton of an operation: 0, or -1 when there is none.
  virtual int _find(const char *opname, ZOT_Skeleton &skelfunc,
                    size_t length = 0) = 0;
  virtual int _find(const char *opname, ZOT_Collocated_Skeleton &skelfunc,
                    ZOT::Collocation_Strategy strategy, size_t length = 0) = 0;
  // Runs `op` (`op_len` octets) on this servant for a collocated call on
  // `obj`, with the stub's argument objects themselves: nothing is
  // marshalled. A forward sets `is_forwarded` and `forward_obj`.
  virtual void _collocated_dispatch(CORBA::Object_ptr obj,
                                    CORBA::Object_out forward_obj,
                                    bool &is_forwarded, ZOT::Argument **args,
                                    int num_args, const char *op, size_t op_len,
                                    ZOT::Collocation_Strategy strategy) = 0;
  virtual void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) = 0;
  virtual const char *_interface_repository_id() const = 0;
};

#endif // ZOT_ABSTRACT_SERVANTBASE_H
