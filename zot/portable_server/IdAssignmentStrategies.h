#ifndef ZOT_PORTABLE_SERVER_IDASSIGNMENTSTRATEGIES_H
#define ZOT_PORTABLE_SERVER_IDASSIGNMENTSTRATEGIES_H

// The two id assignment strategies, each shared by every POA of its value.

#include "zot/portable_server/IdAssignmentStrategy.h"

namespace ZOT {
namespace Portable_Server {

class IdAssignmentStrategyUser : public IdAssignmentStrategy {
public:
  char id_assignment_key_type() const override { return 'U'; }
  bool has_system_id() const override { return false; }
};

class IdAssignmentStrategySystem : public IdAssignmentStrategy {
public:
  char id_assignment_key_type() const override { return 'S'; }
  bool has_system_id() const override { return true; }
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_IDASSIGNMENTSTRATEGIES_H
