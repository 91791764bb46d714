/*
 * Gives tests concrete objects for abstract interfaces by pairing each interface with
 * CORBA::LocalObject and overriding its operations. Nearly all the bodies go through not_here(),
 * so a test that strays from identity checks into real behaviour stops with an exception instead
 * of running on with a made-up result. Bidir_Policy_Double is the exception: its destroy() returns
 * normally and its value() gives a fixed answer. The classes add no data members, so the doubles
 * share no state and need no order of calls.
 */
#ifndef QEL_TEST_SUPPORT_LOCAL_INTERFACE_DOUBLES_H
#define QEL_TEST_SUPPORT_LOCAL_INTERFACE_DOUBLES_H

// Smallest local objects of the interceptor, codec and policy interfaces
// whose implementations land elsewhere: every operation raises
// CORBA::NO_IMPLEMENT. Their identity (_is_a, _narrow, reference counts) is
// what the tests look at.

#include "zot/policies/LocalObject.h"
#include "zot/PI/ORBInitializer.h"
#include "zot/types/SystemException.h"
#include "zot/bidir_giop/BidirectionalPolicy.h"
#include "zot/codec_factory/CodecFactory.h"

namespace zot_test {

// The noreturn attribute lets overrides with a return type call this as their whole body: without
// it, the compiler would see a path that falls off the end with no value.
[[noreturn]] inline void not_here() {
  throw CORBA::NO_IMPLEMENT();
}

class Codec_Double : public IOP::Codec, public CORBA::LocalObject {
public:
  // Throws before anything is allocated, so the caller never gets a sequence to free; the argument
  // isn't looked at.
  CORBA::OctetSeq *encode(const CORBA::Any &) override { not_here(); }
  CORBA::Any *decode(const CORBA::OctetSeq &) override { not_here(); }
  CORBA::OctetSeq *encode_value(const CORBA::Any &) override { not_here(); }
  CORBA::Any *decode_value(const CORBA::OctetSeq &,
                           CORBA::TypeCode_ptr) override {
    not_here();
  }
};

class Codec_Factory_Double : public IOP::CodecFactory,
                             public CORBA::LocalObject {
public:
  IOP::Codec_ptr create_codec(const IOP::Encoding &) override { not_here(); }
  IOP::Codec_ptr
  create_codec_with_codesets(const IOP::Encoding_1_2 &) override {
    not_here();
  }
};

class Client_Interceptor_Double
    : public PortableInterceptor::ClientRequestInterceptor,
      public CORBA::LocalObject {
public:
  char *name() override { not_here(); }
  void destroy() override { not_here(); }
  void send_request(PortableInterceptor::ClientRequestInfo_ptr) override {
    not_here();
  }
  void send_poll(PortableInterceptor::ClientRequestInfo_ptr) override {
    not_here();
  }
  void receive_reply(PortableInterceptor::ClientRequestInfo_ptr) override {
    not_here();
  }
  void receive_exception(PortableInterceptor::ClientRequestInfo_ptr) override {
    not_here();
  }
  void receive_other(PortableInterceptor::ClientRequestInfo_ptr) override {
    not_here();
  }
};

class ORB_Initializer_Double : public PortableInterceptor::ORBInitializer,
                               public CORBA::LocalObject {
public:
  void pre_init(PortableInterceptor::ORBInitInfo_ptr) override { not_here(); }
  void post_init(PortableInterceptor::ORBInitInfo_ptr) override { not_here(); }
};

// Built on the 3_1 interface so that the _with_policy registrations are covered along with the
// plain ones.
class ORB_Init_Info_Double : public PortableInterceptor::ORBInitInfo_3_1,
                             public CORBA::LocalObject {
public:
  CORBA::StringSeq *arguments() override { not_here(); }
  char *orb_id() override { not_here(); }
  // Doesn't hand out a Codec_Factory_Double; a test that wants one creates it itself.
  IOP::CodecFactory_ptr codec_factory() override { not_here(); }
  // Nothing is stored before the throw, so a name registered here can't be resolved later and no
  // reference to the object is kept.
  void register_initial_reference(const char *, CORBA::Object_ptr) override {
    not_here();
  }
  CORBA::Object_ptr resolve_initial_references(const char *) override {
    not_here();
  }
  void add_client_request_interceptor(
      PortableInterceptor::ClientRequestInterceptor_ptr) override {
    not_here();
  }
  void add_server_request_interceptor(
      PortableInterceptor::ServerRequestInterceptor_ptr) override {
    not_here();
  }
  void add_ior_interceptor(PortableInterceptor::IORInterceptor_ptr) override {
    not_here();
  }
  PortableInterceptor::SlotId allocate_slot_id() override { not_here(); }
  void
  register_policy_factory(CORBA::PolicyType,
                          PortableInterceptor::PolicyFactory_ptr) override {
    not_here();
  }
  void add_client_request_interceptor_with_policy(
      PortableInterceptor::ClientRequestInterceptor_ptr,
      const CORBA::PolicyList &) override {
    not_here();
  }
  void add_server_request_interceptor_with_policy(
      PortableInterceptor::ServerRequestInterceptor_ptr,
      const CORBA::PolicyList &) override {
    not_here();
  }
  void add_ior_interceptor_with_policy(PortableInterceptor::IORInterceptor_ptr,
                                       const CORBA::PolicyList &) override {
    not_here();
  }
};

class Policy_Factory_Double : public PortableInterceptor::PolicyFactory,
                              public CORBA::LocalObject {
public:
  // Every policy type ends the same way, in a system exception rather than a PolicyError or a null
  // policy.
  CORBA::Policy_ptr create_policy(CORBA::PolicyType,
                                  const CORBA::Any &) override {
    not_here();
  }
};

class Bidir_Policy_Double : public BiDirPolicy::BidirectionalPolicy,
                            public CORBA::LocalObject {
public:
  CORBA::Policy_ptr copy() override { not_here(); }
  // Returns quietly, so code that destroys its policies while cleaning up gets through. It
  // releases nothing and leaves the reference count alone.
  void destroy() override {}
  // A fixed answer that code reading the policy can work with, whereas copying the same policy
  // throws.
  BiDirPolicy::BidirectionalPolicyValue value() override {
    return BiDirPolicy::BOTH;
  }
};

} // namespace zot_test

#endif // QEL_TEST_SUPPORT_LOCAL_INTERFACE_DOUBLES_H
