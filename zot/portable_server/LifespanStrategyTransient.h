#ifndef ZOT_PORTABLE_SERVER_LIFESPANSTRATEGYTRANSIENT_H
#define ZOT_PORTABLE_SERVER_LIFESPANSTRATEGYTRANSIENT_H

// TRANSIENT: every key carries the moment this strategy was made, so keys
// of an earlier incarnation of the POA no longer reach it.

#include <cstdint>

#include "zot/portable_server/LifespanStrategy.h"

namespace ZOT {
namespace Portable_Server {

class LifespanStrategyTransient : public LifespanStrategy {
public:
  // Stamps the strategy with the time of day (-1 s when it cannot be read).
  LifespanStrategyTransient();

  void notify_startup() override {}
  void notify_shutdown() override {}
  CORBA::ULong key_length() const override { return 1 + sizeof creation_; }
  bool is_persistent() const override { return false; }
  // 'T', then seconds and microseconds, each 4 bytes in host order.
  void create_key(CORBA::Octet *buffer, CORBA::ULong &position) const override;
  bool validate(bool is_persistent,
                const Temporary_Creation_Time &creation_time) const override;
  // OBJECT_NOT_EXIST for an inactive manager, else the manager's check.
  void check_state() override;
  PortableServer::LifespanPolicyValue type() const override {
    return PortableServer::TRANSIENT;
  }
  bool use_imr() const override { return false; }
  CORBA::Object_ptr imr_key_to_object(const ZOT::ObjectKey &,
                                      const char *) const override {
    return nullptr;
  }

private:
  // Kept in the byte layout of the key.
  struct {
    uint32_t sec;
    uint32_t usec;
  } creation_;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_LIFESPANSTRATEGYTRANSIENT_H
