#ifndef ZOT_PORTABLE_SERVER_LIFESPANSTRATEGY_H
#define ZOT_PORTABLE_SERVER_LIFESPANSTRATEGY_H

// Whether a POA's objects outlive its incarnation: the lifespan bytes of
// its object keys, the check of received keys, and the implementation
// repository notifications.

#include "zot/types/CORBA_Fwd.h"
#include "zot/portable_server/Policy_Strategy.h"
#include "zot/portable_server/Policy_Values.h"

namespace ZOT {
class ObjectKey;
namespace Portable_Server {

class Temporary_Creation_Time;

class LifespanStrategy : public Policy_Strategy {
public:
  void strategy_init(ZOT_Root_POA *poa) override { poa_ = poa; }
  void strategy_cleanup() override { poa_ = nullptr; }

  virtual void notify_startup() = 0;
  virtual void notify_shutdown() = 0;
  // Bytes written by create_key.
  virtual CORBA::ULong key_length() const = 0;
  virtual bool is_persistent() const = 0;
  // Writes the lifespan bytes at `position` and advances it.
  virtual void create_key(CORBA::Octet *buffer,
                          CORBA::ULong &position) const = 0;
  // Whether a received key with these lifespan fields belongs to this
  // incarnation of the POA.
  virtual bool validate(bool is_persistent,
                        const Temporary_Creation_Time &creation_time) const = 0;
  // Raises when the POA may not take requests now.
  virtual void check_state() = 0;
  virtual PortableServer::LifespanPolicyValue type() const = 0;
  virtual bool use_imr() const = 0;
  // A reference through the implementation repository, or nil.
  virtual CORBA::Object_ptr imr_key_to_object(const ZOT::ObjectKey &key,
                                              const char *type_id) const = 0;

  // The key byte that tells the lifespan.
  CORBA::ULong key_type_length() const { return 1; }

protected:
  ZOT_Root_POA *poa_ = nullptr;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_LIFESPANSTRATEGY_H
