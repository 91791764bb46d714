#ifndef ZOT_RESOURCE_FACTORY_H
#define ZOT_RESOURCE_FACTORY_H

// The service through which an ORB core obtains its resources. Only the
// query the basic types need is here so far; the factory operations arrive
// with the default resource factory.

#include "qel/Service_Object.h"

class ZOT_Resource_Factory : public QEL_Service_Object {
public:
  ZOT_Resource_Factory() = default;
  ~ZOT_Resource_Factory() override;

  // 1 when the allocators of input CDR streams are locked, so that a block
  // they made may be shared between threads (and a received octet sequence
  // may keep the stream's block); -1 when the factory does not say.
  virtual int input_cdr_allocator_type_locked();
};

#endif // ZOT_RESOURCE_FACTORY_H
