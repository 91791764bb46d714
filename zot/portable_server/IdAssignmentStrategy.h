#ifndef ZOT_PORTABLE_SERVER_IDASSIGNMENTSTRATEGY_H
#define ZOT_PORTABLE_SERVER_IDASSIGNMENTSTRATEGY_H

// Who makes a POA's object ids, and the key byte that tells it.

#include "zot/portable_server/Policy_Strategy.h"
#include "zot/types/Basic_Types.h"

namespace ZOT {
namespace Portable_Server {

class IdAssignmentStrategy : public Policy_Strategy {
public:
  void strategy_init(ZOT_Root_POA *) override {}
  void strategy_cleanup() override {}

  // 'S' or 'U'.
  virtual char id_assignment_key_type() const = 0;
  virtual bool has_system_id() const = 0;

  CORBA::ULong key_type_length() const { return 1; }
  // Writes the key type byte at `position` and advances it.
  void create_key(CORBA::Octet *buffer, CORBA::ULong &position) const {
    buffer[position++] = static_cast<CORBA::Octet>(id_assignment_key_type());
  }
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_IDASSIGNMENTSTRATEGY_H
