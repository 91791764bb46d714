/*
 * Keeps policy factories by type and forwards each creation request to the one registered for that
 * type. The map stores plain pointers, so this class does the reference counting itself: one
 * reference is taken for each entry at registration and released in the destructor. Both creation
 * methods go through factory_of(), which turns an unknown type into a PolicyError.
 */
#include "zot/PI/PolicyFactory_Registry.h"

#include <cerrno>

#include "zot/types/ORB_Constants.h"
#include "zot/PI/PI_Raise.h"
#include "zot/policies/PolicyError.h"
#include "zot/types/SystemException.h"

namespace {
constexpr size_t initial_factories = 64;
} // namespace

ZOT_PolicyFactory_Registry::ZOT_PolicyFactory_Registry()
    : factories_(initial_factories) {}

ZOT_PolicyFactory_Registry::~ZOT_PolicyFactory_Registry() {
  // The map would not release plain pointers by itself, so this must come before close() discards
  // the entries.
  for (auto &entry : factories_)
    CORBA::release(entry.item());
  factories_.close();
}

void ZOT_PolicyFactory_Registry::register_policy_factory(
    CORBA::PolicyType type, PortableInterceptor::PolicyFactory_ptr factory) {
  if (CORBA::is_nil(factory))
    throw CORBA::BAD_PARAM(CORBA::SystemException::_zot_minor_code(
                               ZOT::UNKNOWN_LOCATION_CODE, EINVAL),
                           CORBA::COMPLETED_NO);
  // The reference is taken before binding and held by a var, so each throw below releases it
  // again.
  PortableInterceptor::PolicyFactory_var held =
      PortableInterceptor::PolicyFactory::_duplicate(factory);
  switch (factories_.bind(type, held.in())) {
  case 0:
    // The map entry now owns the reference; without this the var would release it and leave the
    // entry dangling.
    held._retn();
    return;
  case 1:
    // This call does not return, so control cannot fall into the default case.
    ZOT::PI::raise_bad_inv_order(16);
  default:
    throw CORBA::INTERNAL();
  }
}

PortableInterceptor::PolicyFactory_ptr
ZOT_PolicyFactory_Registry::factory_of(CORBA::PolicyType type) {
  PortableInterceptor::PolicyFactory_ptr factory = nullptr;
  if (factories_.find(type, factory) != 0)
    throw CORBA::PolicyError(CORBA::BAD_POLICY_TYPE);
  // The caller gets a borrowed pointer, valid while the registry holds the entry, and must not
  // release it.
  return factory;
}

CORBA::Policy_ptr
ZOT_PolicyFactory_Registry::create_policy(CORBA::PolicyType type,
                                          const CORBA::Any &value) {
  return factory_of(type)->create_policy(type, value);
}

CORBA::Policy_ptr
ZOT_PolicyFactory_Registry::_create_policy(CORBA::PolicyType type) {
  return factory_of(type)->_create_policy(type);
}

bool ZOT_PolicyFactory_Registry::factory_exists(CORBA::PolicyType &type) const {
  return factories_.find(type) == 0;
}
