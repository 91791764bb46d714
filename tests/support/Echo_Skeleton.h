#ifndef ZOT_TEST_SUPPORT_ECHO_SKELETON_H
#define ZOT_TEST_SUPPORT_ECHO_SKELETON_H

// The server side of the Echo interface (tests/interop/idl/Echo.idl),
// written as an IDL compiler emits it: a servant base whose skeletons read
// the in arguments from the request, call the servant, then start the
// reply (`init_reply`) and write the results into the request's outgoing
// stream. The object adapter sends the reply afterwards; an exception from
// the servant or from reading passes to it, to be sent as an exception
// reply. Besides the four operations the skeleton answers "_is_a",
// "_non_existent" and "_repository_id"; the rest of a servant base is
// support/Table_Servant.h.

#include "support/Table_Servant.h"
#include "zot/types/Basic_Types.h"

namespace POA_Demo {

class Echo : public zot_test::Table_Servant<Echo> {
public:
  virtual char *echo_string(const char *s) = 0;
  virtual CORBA::Long add(CORBA::Long a, CORBA::Long b) = 0;
  virtual void ping() = 0;
  virtual void shutdown() = 0;

  const char *_interface_repository_id() const override;

protected:
  Echo();
  ~Echo() override = default;
};

} // namespace POA_Demo

#endif // ZOT_TEST_SUPPORT_ECHO_SKELETON_H
