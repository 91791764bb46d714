#ifndef ZOT_STORABLE_FACTORY_H
#define ZOT_STORABLE_FACTORY_H

// Makes the streams of a family of storable objects.

#include "zot/persistence/Storable_Base.h"

namespace ZOT {

class Storable_Factory {
public:
  virtual ~Storable_Factory();

  // A new stream, owned by the caller, for `file` opened later with `mode`
  // ("r", "rw", "wc", ...); null with ENOMEM.
  virtual Storable_Base *create_stream(const QEL_String_Base<char> &file,
                                       const char *mode, bool = false) = 0;
};

} // namespace ZOT

#endif // ZOT_STORABLE_FACTORY_H
