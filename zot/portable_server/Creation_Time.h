#ifndef ZOT_PORTABLE_SERVER_CREATION_TIME_H
#define ZOT_PORTABLE_SERVER_CREATION_TIME_H

// The 8 creation-time bytes inside a received object key, seen in place:
// the key must outlive the view. A transient POA compares them byte for
// byte with its own stamp.

#include "zot/types/Basic_Types.h"

namespace ZOT {
namespace Portable_Server {

class Temporary_Creation_Time {
public:
  enum { SIZE = 8 };

  void creation_time(const CORBA::Octet *eight_bytes) { time_ = eight_bytes; }
  // Null until set (a persistent or root key has none).
  const CORBA::Octet *creation_time() const { return time_; }

private:
  const CORBA::Octet *time_ = nullptr;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_CREATION_TIME_H
