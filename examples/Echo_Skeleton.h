#ifndef ZOT_EXAMPLES_ECHO_SKELETON_H
#define ZOT_EXAMPLES_ECHO_SKELETON_H

// The server side of the Echo interface (Echo.idl), written as an IDL
// compiler emits it, in the shape of every skeleton class of the broker:
//
// - POA_Demo::Echo derives (virtually) from the POA's servant base and
//   declares each IDL operation pure virtual: a servant derives from it
//   and implements them.
// - One static skeleton function per operation reads the in arguments,
//   calls the servant through an upcall command and writes the reply,
//   all through the upcall wrapper (which also runs the server's request
//   interceptors).
// - One direct-proxy function per operation serves calls on a servant of
//   this process made with "-ORBCollocationStrategy direct": it hands the
//   caller's own argument objects to the servant.
// - A static operation table maps each operation name, and the names
//   every object answers ("_is_a", "_non_existent", ...), to those
//   functions. The servant base finds a request's skeleton in it.

#include "Echo_Stub.h"
#include "zot/portable_server/Servant_Base.h"

namespace POA_Demo {

class Echo : public virtual ZOT_ServantBase {
public:
  ~Echo() override = default;

  // The id of Demo::Echo and of CORBA::Object.
  CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  // Runs the request's skeleton and sends the reply (or the exception).
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override;

  // A new reference to this servant: inside one of its own upcalls the
  // request's object, otherwise through _default_POA() (the Root POA, by
  // default), which activates the servant if it is not active yet.
  Demo::Echo_ptr _this();

  virtual char *echo_string(const char *s) = 0;
  virtual CORBA::Long add(CORBA::Long a, CORBA::Long b) = 0;
  virtual void ping() = 0;
  virtual void shutdown() = 0;

  // The skeletons; `servant` is the ZOT_ServantBase the request is for.
  static void echo_string_skel(ZOT_ServerRequest &request, void *servant_upcall,
                               void *servant);
  static void add_skel(ZOT_ServerRequest &request, void *servant_upcall,
                       void *servant);
  static void ping_skel(ZOT_ServerRequest &request, void *servant_upcall,
                        void *servant);
  static void shutdown_skel(ZOT_ServerRequest &request, void *servant_upcall,
                            void *servant);

protected:
  // Both set the servant base's operation table to the interface's.
  Echo();
  Echo(const Echo &rhs);
};

// The direct collocated skeletons: each takes the servant and the caller's
// argument array.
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

#endif // ZOT_EXAMPLES_ECHO_SKELETON_H
