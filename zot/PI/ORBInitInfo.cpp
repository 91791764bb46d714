/*
 * Supplies the non-abstract part of the two initializer-info interfaces: their type identity and
 * their exceptions, of which DuplicateName owns a heap string that it copies and frees itself.
 */
#include "zot/PI/ORBInitInfo.h"

#include "zot/types/CORBA_String.h"
#include "zot/PI/PI_Ids.h"

namespace PortableInterceptor {

ORBInitInfo::ORBInitInfo() = default;
ORBInitInfo::~ORBInitInfo() = default;

CORBA::Boolean ORBInitInfo::_is_a(const char *id) {
  return ZOT::is_one_of(id, {ZOT_PI_ID("ORBInitInfo"), ZOT_LOCAL_OBJECT_IDS});
}

const char *ORBInitInfo::_interface_repository_id() const {
  return ZOT_PI_ID("ORBInitInfo");
}

ORBInitInfo::DuplicateName::DuplicateName()
    : ZOT_User_Exception_T(ZOT_PI_ID("ORBInitInfo/DuplicateName"),
                           "DuplicateName"),
      name(CORBA::string_dup("")) {}

// Once the delegated constructor has finished, the object counts as constructed, so its destructor
// frees name should the body throw.
ORBInitInfo::DuplicateName::DuplicateName(const char *n) : DuplicateName() {
  char *const copy = CORBA::string_dup(n);
  CORBA::string_free(name);
  name = copy;
}

ORBInitInfo::DuplicateName::DuplicateName(const DuplicateName &src)
    : ZOT_User_Exception_T(src), name(CORBA::string_dup(src.name)) {}

ORBInitInfo::DuplicateName &
ORBInitInfo::DuplicateName::operator=(const DuplicateName &src) {
  if (this != &src) {
    ZOT_User_Exception_T::operator=(src);
    // Copying first keeps the old string in place until the call that makes its replacement has
    // returned.
    char *const copy = CORBA::string_dup(src.name);
    CORBA::string_free(name);
    name = copy;
  }
  return *this;
}

ORBInitInfo::DuplicateName::~DuplicateName() {
  CORBA::string_free(name);
}

CORBA::TypeCode_ptr ORBInitInfo::DuplicateName::_zot_type() const {
  return _tc_DuplicateName;
}

ORBInitInfo::InvalidName::InvalidName()
    : ZOT_User_Exception_T(ZOT_PI_ID("ORBInitInfo/InvalidName"),
                           "InvalidName") {}

CORBA::TypeCode_ptr ORBInitInfo::InvalidName::_zot_type() const {
  return _tc_InvalidName;
}

ORBInitInfo_3_1::ORBInitInfo_3_1() = default;
ORBInitInfo_3_1::~ORBInitInfo_3_1() = default;

// Both interface ids match, so an object of the later form also answers yes when asked whether it
// is an ORBInitInfo.
CORBA::Boolean ORBInitInfo_3_1::_is_a(const char *id) {
  return ZOT::is_one_of(id,
                        {ZOT_PI_ID("ORBInitInfo"), ZOT_PI_ID("ORBInitInfo_3_1"),
                         ZOT_LOCAL_OBJECT_IDS});
}

const char *ORBInitInfo_3_1::_interface_repository_id() const {
  return ZOT_PI_ID("ORBInitInfo_3_1");
}

} // namespace PortableInterceptor
