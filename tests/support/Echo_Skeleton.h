#ifndef ZOT_TEST_SUPPORT_ECHO_SKELETON_H
#define ZOT_TEST_SUPPORT_ECHO_SKELETON_H

// The server side of the Echo interface (tests/interop/idl/Echo.idl),
// written as an IDL compiler emits a skeleton class: a servant base of the
// object adapter with one pure virtual operation per IDL operation, one
// static skeleton per operation that runs an upcall command through the
// upcall wrapper (which reads and checks the in arguments and writes the
// reply), a direct proxy for direct collocated calls, and a perfect-hash
// operation table that also maps the built-in operation names. A request
// collocated through the object adapter works on the caller's own argument
// objects (support/Echo_Arguments.h), as a direct call does.

#include "support/Echo_Stub.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/types/Basic_Types.h"

namespace POA_Demo {

class Echo : public virtual ZOT_ServantBase {
public:
  virtual char *echo_string(const char *s) = 0;
  virtual CORBA::Long add(CORBA::Long a, CORBA::Long b) = 0;
  virtual void ping() = 0;
  virtual void shutdown() = 0;

  // The Echo id, and CORBA::Object's.
  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override;
  // A new reference to this servant: the running request's object inside
  // its upcall, else through the default POA.
  Demo::Echo_ptr _this();

  static void echo_string_skel(ZOT_ServerRequest &request, void *servant_upcall,
                               void *servant);
  static void add_skel(ZOT_ServerRequest &request, void *servant_upcall,
                       void *servant);
  static void ping_skel(ZOT_ServerRequest &request, void *servant_upcall,
                        void *servant);
  static void shutdown_skel(ZOT_ServerRequest &request, void *servant_upcall,
                            void *servant);

protected:
  Echo();
  Echo(const Echo &rhs);
  ~Echo() override = default;
};

// The direct collocated calls: the servant's operation on the caller's
// own holders (support/Echo_Arguments.h). A servant of another class:
// CORBA::INTERNAL; an array without the holders: CORBA::BAD_PARAM.
class _ZOT_Echo_Direct_Proxy_Impl {
public:
  static void echo_string(ZOT_Abstract_ServantBase *servant,
                          ZOT::Argument **args, int num_args);
  static void add(ZOT_Abstract_ServantBase *servant, ZOT::Argument **args,
                  int num_args);
  static void ping(ZOT_Abstract_ServantBase *servant, ZOT::Argument **args,
                   int num_args);
  static void shutdown(ZOT_Abstract_ServantBase *servant, ZOT::Argument **args,
                       int num_args);
};

} // namespace POA_Demo

#endif // ZOT_TEST_SUPPORT_ECHO_SKELETON_H
