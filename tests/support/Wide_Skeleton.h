#ifndef ZOT_TEST_SUPPORT_WIDE_SKELETON_H
#define ZOT_TEST_SUPPORT_WIDE_SKELETON_H

// The server side of the Wide interface (tests/interop/idl/Wide.idl),
// written as an IDL compiler emits it, in the shape of the Echo skeleton
// (support/Echo_Skeleton.h): the skeletons read the in arguments, call
// the servant, then start the reply and write the result; exceptions pass
// to the object adapter. Besides the three operations the skeleton answers
// "_is_a" and "_non_existent"; the rest of a servant base is
// support/Table_Servant.h.

#include "support/Table_Servant.h"
#include "support/Wide_Stub.h"

namespace POA_Demo {

class Wide : public zot_test::Table_Servant<Wide> {
public:
  virtual CORBA::WChar *echo_wstring(const CORBA::WChar *s) = 0;
  virtual Demo::WChars *echo_wchars(const Demo::WChars &s) = 0;
  virtual void shutdown() = 0;

  const char *_interface_repository_id() const override;

protected:
  Wide();
  ~Wide() override = default;
};

} // namespace POA_Demo

#endif // ZOT_TEST_SUPPORT_WIDE_SKELETON_H
