/*
 * A small value type: the message state fills it from a header's version octets, and the joining
 * of fragments reads it back to choose its alignment rule. No range is checked here; the header
 * parser does that before it calls set_version.
 */
#ifndef ZOT_GIOP_MESSAGE_VERSION_H
#define ZOT_GIOP_MESSAGE_VERSION_H

// A GIOP version: major and minor octets, compared as a pair; 1.2 unless
// given.

#include "zot/types/Basic_Types.h"

class ZOT_GIOP_Message_Version {
public:
  ZOT_GIOP_Message_Version() = default;
  ZOT_GIOP_Message_Version(CORBA::Octet major, CORBA::Octet minor)
      : major_(major), minor_(minor) {}

  CORBA::Octet major_version() const { return major_; }
  CORBA::Octet minor_version() const { return minor_; }
  void set_version(CORBA::Octet major, CORBA::Octet minor) {
    major_ = major;
    minor_ = minor;
  }

  bool operator==(const ZOT_GIOP_Message_Version &o) const {
    return major_ == o.major_ && minor_ == o.minor_;
  }
  bool operator!=(const ZOT_GIOP_Message_Version &o) const {
    return !(*this == o);
  }
  // Major decides and minor only breaks a tie: 1.2 is below 2.0.
  bool operator<(const ZOT_GIOP_Message_Version &o) const {
    return major_ < o.major_ || (major_ == o.major_ && minor_ < o.minor_);
  }

private:
  CORBA::Octet major_ = 1;
  CORBA::Octet minor_ = 2;
};

#endif // ZOT_GIOP_MESSAGE_VERSION_H
