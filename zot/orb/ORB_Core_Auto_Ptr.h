#ifndef ZOT_ORB_CORE_AUTO_PTR_H
#define ZOT_ORB_CORE_AUTO_PTR_H

// Owns one counted reference to an ORB core: it takes over the reference
// it is given and releases it (finalising the core with its last
// reference) when it goes or is reset.

#include "zot/orb/ORB_Core.h"

class ZOT_ORB_Core_Auto_Ptr {
public:
  explicit ZOT_ORB_Core_Auto_Ptr(ZOT_ORB_Core *core = nullptr) : core_(core) {}
  ~ZOT_ORB_Core_Auto_Ptr() { release_core(core_); }

  ZOT_ORB_Core_Auto_Ptr(const ZOT_ORB_Core_Auto_Ptr &) = delete;
  ZOT_ORB_Core_Auto_Ptr &operator=(const ZOT_ORB_Core_Auto_Ptr &) = delete;

  ZOT_ORB_Core *get() const { return core_; }
  ZOT_ORB_Core *operator->() const { return core_; }
  ZOT_ORB_Core &operator*() const { return *core_; }

  // Hands the reference back to the caller.
  ZOT_ORB_Core *release() {
    ZOT_ORB_Core *const core = core_;
    core_ = nullptr;
    return core;
  }
  // Releases the held core unless it is `core`, then holds `core`.
  void reset(ZOT_ORB_Core *core = nullptr) {
    if (core == core_)
      return;
    ZOT_ORB_Core *const old = core_;
    core_ = core;
    release_core(old);
  }

private:
  static void release_core(ZOT_ORB_Core *core) {
    if (core != nullptr)
      core->_decr_refcnt();
  }

  ZOT_ORB_Core *core_;
};

#endif // ZOT_ORB_CORE_AUTO_PTR_H
