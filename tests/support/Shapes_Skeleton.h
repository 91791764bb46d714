#ifndef ZOT_TEST_SUPPORT_SHAPES_SKELETON_H
#define ZOT_TEST_SUPPORT_SHAPES_SKELETON_H

// The server side of the Shapes interface (tests/interop/idl/Shapes.idl),
// written as an IDL compiler emits it, in the shape of the Wide skeleton
// (support/Wide_Skeleton.h): the skeletons read the in arguments, call
// the servant, then start the reply and write the result; exceptions, the
// servant's Rejected among them, pass to the object adapter.

#include "support/Shapes_Stub.h"
#include "support/Table_Servant.h"
#include "zot/any_typecode/Any.h"

namespace POA_Demo {

class Shapes : public zot_test::Table_Servant<Shapes> {
public:
  virtual Demo::Points *echo_points(const Demo::Points &p) = 0;
  virtual CORBA::LongLong last_of(const Demo::Points &p, CORBA::LongLong v) = 0;
  virtual CORBA::LongLong echo_longlong(CORBA::LongLong v) = 0;
  virtual void reject(CORBA::Long code, const char *reason,
                      const Demo::Point &where) = 0;
  virtual void shutdown() = 0;
  virtual Demo::Octets *echo_octets(const Demo::Octets &data) = 0;
  virtual CORBA::Any *echo_any(const CORBA::Any &a) = 0;

  const char *_interface_repository_id() const override;

protected:
  Shapes();
  ~Shapes() override = default;
};

} // namespace POA_Demo

#endif // ZOT_TEST_SUPPORT_SHAPES_SKELETON_H
