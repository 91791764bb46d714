/*
 * Gives tests concrete objects to pass where a PortableServer reference is wanted but no behaviour
 * is. Each class joins one interface to CORBA::LocalObject by virtual inheritance, and its
 * overrides, where it has some, hand control straight to one throwing function. The classes add no
 * data members, so a call leaves nothing behind and calls may come in any order. Narrowing and
 * reference counting are not overridden here and come from the bases.
 */
#ifndef ZOT_TEST_SUPPORT_PORTABLESERVER_DOUBLES_H
#define ZOT_TEST_SUPPORT_PORTABLESERVER_DOUBLES_H

// Local objects of each PortableServer interface whose operations the
// object adapter implements later or the application supplies: enough to
// narrow, count and type-test them. Every operation raises
// CORBA::NO_IMPLEMENT.

#include "zot/policies/LocalObject.h"
#include "zot/types/SystemException.h"
#include "zot/portable_server/Current.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/ServantActivator.h"
#include "zot/portable_server/ServantLocator.h"

namespace zot_test {

// Marked noreturn so that overrides with a return type can end in this call without a return
// statement. If it ever returned, those callers would run off their end, which is undefined
// behaviour. COMPLETED_NO tells the catcher that the operation did no work.
[[noreturn]] inline void not_here() {
  throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO);
}

// Both bases are virtual so that the CORBA::Object they have in common stays a single subobject;
// with two copies, converting to an Object pointer would be ambiguous.
class Test_AdapterActivator : public virtual PortableServer::AdapterActivator,
                              public virtual CORBA::LocalObject {
public:
  CORBA::Boolean unknown_adapter(PortableServer::POA_ptr,
                                 const char *) override {
    not_here();
  }
};

// Needs no overrides, because the interface adds no operations of its own. It is the plain base
// case for type tests: it narrows to ServantManager but to neither ServantActivator nor
// ServantLocator.
class Test_ServantManager : public virtual PortableServer::ServantManager,
                            public virtual CORBA::LocalObject {};

// Also a ServantManager through its interface, so it narrows to both types, though not to
// ServantLocator.
class Test_ServantActivator : public virtual PortableServer::ServantActivator,
                              public virtual CORBA::LocalObject {
public:
  PortableServer::Servant incarnate(const PortableServer::ObjectId &,
                                    PortableServer::POA_ptr) override {
    not_here();
  }
  void etherealize(const PortableServer::ObjectId &, PortableServer::POA_ptr,
                   PortableServer::Servant, CORBA::Boolean,
                   CORBA::Boolean) override {
    not_here();
  }
};

class Test_ServantLocator : public virtual PortableServer::ServantLocator,
                            public virtual CORBA::LocalObject {
public:
  // The throw comes before the cookie is written, so a caller must not read it afterwards. Cookie
  // and Cookie_out are found unqualified because they are nested in the ServantLocator interface.
  PortableServer::Servant preinvoke(const PortableServer::ObjectId &,
                                    PortableServer::POA_ptr, const char *,
                                    Cookie_out) override {
    not_here();
  }
  void postinvoke(const PortableServer::ObjectId &, PortableServer::POA_ptr,
                  const char *, Cookie, PortableServer::Servant) override {
    not_here();
  }
};

class Test_POAManager : public virtual PortableServer::POAManager,
                        public virtual CORBA::LocalObject {
public:
  void activate() override { not_here(); }
  void hold_requests(CORBA::Boolean) override { not_here(); }
  void discard_requests(CORBA::Boolean) override { not_here(); }
  void deactivate(CORBA::Boolean, CORBA::Boolean) override { not_here(); }
  State get_state() override { not_here(); }
  char *get_id() override { not_here(); }
};

class Test_POAManagerFactory : public virtual PortableServer::POAManagerFactory,
                               public virtual CORBA::LocalObject {
public:
  PortableServer::POAManager_ptr
  create_POAManager(const char *, const CORBA::PolicyList &) override {
    not_here();
  }
  // Raises before a sequence is allocated, so the caller gets nothing to free.
  POAManagerSeq *list() override { not_here(); }
  PortableServer::POAManager_ptr find(const char *) override { not_here(); }
};

class Test_Current : public virtual PortableServer::Current,
                     public virtual CORBA::LocalObject {
public:
  // Raises NO_IMPLEMENT even outside an upcall, where a real Current raises NoContext; a test for
  // that exception cannot use this double.
  PortableServer::POA_ptr get_POA() override { not_here(); }
  PortableServer::ObjectId *get_object_id() override { not_here(); }
  CORBA::Object_ptr get_reference() override { not_here(); }
  PortableServer::Servant get_servant() override { not_here(); }
};

class Test_POA : public virtual PortableServer::POA,
                 public virtual CORBA::LocalObject {
public:
  // Aliases of the same types, so the signatures below that use the short names still override the
  // interface's operations.
  typedef PortableServer::ObjectId ObjectId;
  typedef PortableServer::Servant Servant;

  PortableServer::POA_ptr create_POA(const char *,
                                     PortableServer::POAManager_ptr,
                                     const CORBA::PolicyList &) override {
    not_here();
  }
  // The activate flag makes no difference: an unknown name gives NO_IMPLEMENT, not
  // AdapterNonExistent.
  PortableServer::POA_ptr find_POA(const char *, CORBA::Boolean) override {
    not_here();
  }
  void destroy(CORBA::Boolean, CORBA::Boolean) override { not_here(); }
  PortableServer::ThreadPolicy_ptr
  create_thread_policy(PortableServer::ThreadPolicyValue) override {
    not_here();
  }
  PortableServer::LifespanPolicy_ptr
  create_lifespan_policy(PortableServer::LifespanPolicyValue) override {
    not_here();
  }
  PortableServer::IdUniquenessPolicy_ptr create_id_uniqueness_policy(
      PortableServer::IdUniquenessPolicyValue) override {
    not_here();
  }
  PortableServer::IdAssignmentPolicy_ptr create_id_assignment_policy(
      PortableServer::IdAssignmentPolicyValue) override {
    not_here();
  }
  PortableServer::ImplicitActivationPolicy_ptr
  create_implicit_activation_policy(
      PortableServer::ImplicitActivationPolicyValue) override {
    not_here();
  }
  PortableServer::ServantRetentionPolicy_ptr create_servant_retention_policy(
      PortableServer::ServantRetentionPolicyValue) override {
    not_here();
  }
  PortableServer::RequestProcessingPolicy_ptr create_request_processing_policy(
      PortableServer::RequestProcessingPolicyValue) override {
    not_here();
  }
  char *the_name() override { not_here(); }
  // Raises instead of returning nil, so code that climbs parents until nil cannot take this double
  // for a root.
  PortableServer::POA_ptr the_parent() override { not_here(); }
  PortableServer::POAList *the_children() override { not_here(); }
  PortableServer::POAManager_ptr the_POAManager() override { not_here(); }
  PortableServer::POAManagerFactory_ptr the_POAManagerFactory() override {
    not_here();
  }
  PortableServer::AdapterActivator_ptr the_activator() override { not_here(); }
  // The setter stores nothing. Getter and setter are both overridden, since declaring just one
  // would hide the other overload.
  void the_activator(PortableServer::AdapterActivator_ptr) override {
    not_here();
  }
  PortableServer::ServantManager_ptr get_servant_manager() override {
    not_here();
  }
  void set_servant_manager(PortableServer::ServantManager_ptr) override {
    not_here();
  }
  Servant get_servant() override { not_here(); }
  void set_servant(Servant) override { not_here(); }
  ObjectId *activate_object(Servant) override { not_here(); }
  void activate_object_with_id(const ObjectId &, Servant) override {
    not_here();
  }
  void deactivate_object(const ObjectId &) override { not_here(); }
  CORBA::Object_ptr create_reference(const char *) override { not_here(); }
  CORBA::Object_ptr create_reference_with_id(const ObjectId &,
                                             const char *) override {
    not_here();
  }
  ObjectId *servant_to_id(Servant) override { not_here(); }
  CORBA::Object_ptr servant_to_reference(Servant) override { not_here(); }
  Servant reference_to_servant(CORBA::Object_ptr) override { not_here(); }
  ObjectId *reference_to_id(CORBA::Object_ptr) override { not_here(); }
  Servant id_to_servant(const ObjectId &) override { not_here(); }
  CORBA::Object_ptr id_to_reference(const ObjectId &) override { not_here(); }
  // Even the adapter id raises, so two of these doubles can be told apart only by their
  // references.
  CORBA::OctetSeq *id() override { not_here(); }
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_PORTABLESERVER_DOUBLES_H
