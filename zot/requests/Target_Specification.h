#ifndef ZOT_TARGET_SPECIFICATION_H
#define ZOT_TARGET_SPECIFICATION_H

// How a request names its target: by object key, by one tagged profile,
// or by a whole reference with the index of the chosen profile. The
// invocation fills it in; the request writers read it. Nothing it points
// to is owned.

#include "zot/standard/IOP.h"

namespace ZOT {
class ObjectKey;
}

class ZOT_Target_Specification {
public:
  enum Addressing_Mode : CORBA::Long {
    Key_Addr = 0,
    Profile_Addr = 1,
    Reference_Addr = 2
  };

  void target_specifier(const ZOT::ObjectKey &key) {
    mode_ = Key_Addr;
    target_ = &key;
  }
  void target_specifier(const IOP::TaggedProfile &profile) {
    mode_ = Profile_Addr;
    target_ = &profile;
  }
  void target_specifier(const IOP::IOR &ior, CORBA::ULong profile_index) {
    mode_ = Reference_Addr;
    target_ = &ior;
    profile_index_ = profile_index;
  }

  CORBA::Long specifier() const { return mode_; }
  // The target as what the mode says it is; null for another mode or
  // when none was given.
  const ZOT::ObjectKey *object_key() const {
    return mode_ == Key_Addr ? static_cast<const ZOT::ObjectKey *>(target_)
                             : nullptr;
  }
  const IOP::TaggedProfile *profile() const {
    return mode_ == Profile_Addr
               ? static_cast<const IOP::TaggedProfile *>(target_)
               : nullptr;
  }
  const IOP::IOR *iop_ior(CORBA::ULong &profile_index) const {
    profile_index = profile_index_;
    return mode_ == Reference_Addr ? static_cast<const IOP::IOR *>(target_)
                                   : nullptr;
  }

private:
  CORBA::Long mode_ = Key_Addr;
  const void *target_ = nullptr;
  CORBA::ULong profile_index_ = 0;
};

#endif // ZOT_TARGET_SPECIFICATION_H
