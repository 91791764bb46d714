#ifndef ZOT_SERVANT_BASE_H
#define ZOT_SERVANT_BASE_H

// The base of every servant and generated skeleton class: the servant's
// reference count and the operation table of its most derived skeleton.
// The object adapter's maps hold servants by this type.

#include <atomic>
#include <cstdint>

#include "zot/policies/Abstract_ServantBase.h"

class ZOT_Operation_Table;

class ZOT_ServantBase : public virtual ZOT_Abstract_ServantBase {
protected:
  ZOT_ServantBase() = default;
  // A copy is a new servant: its own count, the same skeleton table.
  ZOT_ServantBase(const ZOT_ServantBase &rhs) : optable_(rhs.optable_) {}
  ZOT_ServantBase &operator=(const ZOT_ServantBase &rhs) {
    optable_ = rhs.optable_;
    return *this;
  }

  std::atomic<uint32_t> ref_count_{1};
  ZOT_Operation_Table *optable_ = nullptr;
};

#endif // ZOT_SERVANT_BASE_H
