/*
 * Stamps keys with the time the strategy was constructed and accepts only keys that carry the same
 * stamp. create_key and validate must agree on the byte layout, seconds before microseconds.
 */
#include "zot/portable_server/LifespanStrategyTransient.h"

#include <cstring>

#include "qel/OS_NS_sys_time.h"
#include "zot/portable_server/Creation_Time.h"
#include "zot/portable_server/POA_Manager.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

// validate reads 8 bytes of a received stamp, so another size would break the comparison.
static_assert(Temporary_Creation_Time::SIZE == 8, "two 32-bit numbers");

LifespanStrategyTransient::LifespanStrategyTransient() {
  const QEL_Time_Value now = QEL_OS::gettimeofday();
  creation_.sec = static_cast<uint32_t>(now.sec());
  creation_.usec = static_cast<uint32_t>(now.usec());
}

void LifespanStrategyTransient::create_key(CORBA::Octet *buffer,
                                           CORBA::ULong &position) const {
  // From position 10, 'T' lands at 10, seconds at 11 to 14 and microseconds at 15 to 18, leaving
  // 19: the 9 bytes key_length promises.
  buffer[position++] = 'T';
  std::memcpy(buffer + position, &creation_.sec, sizeof creation_.sec);
  position += sizeof creation_.sec;
  std::memcpy(buffer + position, &creation_.usec, sizeof creation_.usec);
  position += sizeof creation_.usec;
}

bool LifespanStrategyTransient::validate(
    bool is_persistent, const Temporary_Creation_Time &creation_time) const {
  const CORBA::Octet *const time = creation_time.creation_time();
  // Checked before the comparison, which would otherwise read through a null stamp.
  if (is_persistent || time == nullptr)
    return false;
  return std::memcmp(time, &creation_.sec, sizeof creation_.sec) == 0 &&
         std::memcmp(time + sizeof creation_.sec, &creation_.usec,
                     sizeof creation_.usec) == 0;
}

// A transient object is gone for good once its manager is inactive: the
// client must not retry.
void LifespanStrategyTransient::check_state() {
  ZOT_POA_Manager &manager = poa_->zot_poa_manager();
  // Tested ahead of the manager's own check, so that an inactive manager gives this exception
  // whatever that check would do.
  if (manager.get_state_i() == PortableServer::POAManager::INACTIVE)
    throw CORBA::OBJECT_NOT_EXIST(CORBA::OMGVMCID | 4, CORBA::COMPLETED_NO);
  manager.check_state();
}

} // namespace Portable_Server
} // namespace ZOT
