#ifndef ZOT_TEST_SUPPORT_WIDE_SKELETON_H
#define ZOT_TEST_SUPPORT_WIDE_SKELETON_H

// The server side of the Wide interface (tests/interop/idl/Wide.idl),
// written as an IDL compiler emits a skeleton class, in the shape of the
// Echo skeleton (examples/Echo_Skeleton.h): a servant base of the object
// adapter, a static skeleton per operation running an upcall command
// through the upcall wrapper, and a perfect-hash operation table that also
// maps the built-in operation names. A wide character the connection
// cannot carry fails the read or the write with the stream's failure code,
// which picks the exception.

#include "support/Wide_Stub.h"
#include "zot/portable_server/Servant_Base.h"

namespace POA_Demo {

class Wide : public virtual ZOT_ServantBase {
public:
  virtual CORBA::WChar *echo_wstring(const CORBA::WChar *s) = 0;
  virtual Demo::WChars *echo_wchars(const Demo::WChars &s) = 0;
  virtual void shutdown() = 0;

  // The Wide id, and CORBA::Object's.
  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override;

  static void echo_wstring_skel(ZOT_ServerRequest &request,
                                void *servant_upcall, void *servant);
  static void echo_wchars_skel(ZOT_ServerRequest &request, void *servant_upcall,
                               void *servant);
  static void shutdown_skel(ZOT_ServerRequest &request, void *servant_upcall,
                            void *servant);

protected:
  Wide();
  Wide(const Wide &rhs);
  ~Wide() override = default;
};

} // namespace POA_Demo

#endif // ZOT_TEST_SUPPORT_WIDE_SKELETON_H
