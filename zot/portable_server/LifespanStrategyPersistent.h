#ifndef ZOT_PORTABLE_SERVER_LIFESPANSTRATEGYPERSISTENT_H
#define ZOT_PORTABLE_SERVER_LIFESPANSTRATEGYPERSISTENT_H

// PERSISTENT: keys carry no stamp; the POA may announce itself to an
// implementation repository through the optional client adapter service.

#include "zot/portable_server/LifespanStrategy.h"

namespace ZOT {
namespace Portable_Server {

class ImR_Client_Adapter;

class LifespanStrategyPersistent : public LifespanStrategy {
public:
  // Takes the ORB's use-IMR setting.
  void strategy_init(ZOT_Root_POA *poa) override;

  // With use-IMR, loads the adapter when it is missing; CORBA::INTERNAL
  // when there is none to load.
  void notify_startup() override;
  // Never loads the adapter.
  void notify_shutdown() override;
  CORBA::ULong key_length() const override { return 1; }
  bool is_persistent() const override { return true; }
  void create_key(CORBA::Octet *buffer, CORBA::ULong &position) const override {
    buffer[position++] = 'P';
  }
  bool validate(bool is_persistent,
                const Temporary_Creation_Time &) const override {
    return is_persistent;
  }
  void check_state() override;
  PortableServer::LifespanPolicyValue type() const override {
    return PortableServer::PERSISTENT;
  }
  bool use_imr() const override { return use_imr_; }
  CORBA::Object_ptr imr_key_to_object(const ZOT::ObjectKey &key,
                                      const char *type_id) const override;

private:
  ImR_Client_Adapter *adapter() const;

  bool use_imr_ = true;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_LIFESPANSTRATEGYPERSISTENT_H
