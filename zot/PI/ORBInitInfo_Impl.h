#ifndef ZOT_PI_ORBINITINFO_IMPL_H
#define ZOT_PI_ORBINITINFO_IMPL_H

// The information an ORB initializer is handed, bound to the core being
// initialised. The initializer registry invalidates it when pre_init or
// post_init ends; a reference kept past that gets OBJECT_NOT_EXIST.

#include <cstddef>

#include "qel/Cleanup.h"
#include "zot/policies/LocalObject.h"
#include "zot/PI/ORBInitInfo.h"

class ZOT_ORB_Core;

class ZOT_ORBInitInfo : public virtual PortableInterceptor::ORBInitInfo_3_1,
                        public virtual CORBA::LocalObject {
public:
  typedef ZOT_ORBInitInfo *_ptr_type;

  // The arguments are not copied: they outlive ORB_init's initializers.
  ZOT_ORBInitInfo(ZOT_ORB_Core *orb_core, int argc, char *argv[],
                  PortableInterceptor::SlotId slot_id);

  CORBA::StringSeq *arguments() override;
  char *orb_id() override;
  // Made once for the core and cached: a later call, even on an
  // invalidated object, gives the same factory.
  IOP::CodecFactory_ptr codec_factory() override;
  // Empty or taken id: InvalidName; nil object: BAD_PARAM (OMG minor 27).
  void register_initial_reference(const char *id,
                                  CORBA::Object_ptr obj) override;
  // Empty id: InvalidName. Before the core has its ORB (pre_init):
  // BAD_INV_ORDER (OMG minor 14).
  CORBA::Object_ptr resolve_initial_references(const char *id) override;
  void add_client_request_interceptor(
      PortableInterceptor::ClientRequestInterceptor_ptr interceptor) override;
  void add_server_request_interceptor(
      PortableInterceptor::ServerRequestInterceptor_ptr interceptor) override;
  void add_ior_interceptor(
      PortableInterceptor::IORInterceptor_ptr interceptor) override;
  PortableInterceptor::SlotId allocate_slot_id() override;
  void register_policy_factory(
      CORBA::PolicyType type,
      PortableInterceptor::PolicyFactory_ptr policy_factory) override;

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

  void add_client_request_interceptor_with_policy(
      PortableInterceptor::ClientRequestInterceptor_ptr interceptor,
      const CORBA::PolicyList &policies) override;
  void add_server_request_interceptor_with_policy(
      PortableInterceptor::ServerRequestInterceptor_ptr interceptor,
      const CORBA::PolicyList &policies) override;
  // Always NO_IMPLEMENT: IOR interceptors take no policies here.
  void add_ior_interceptor_with_policy(
      PortableInterceptor::IORInterceptor_ptr interceptor,
      const CORBA::PolicyList &policies) override;
  CORBA::ORB_ptr _get_orb() override;

  PortableInterceptor::SlotId slot_count() const { return slot_count_; }
  // Every later operation but codec_factory raises OBJECT_NOT_EXIST.
  void invalidate() { orb_core_ = nullptr; }
  // A thread-specific slot of the core whose objects `cleanup` destroys;
  // INTERNAL (the broker's code of the errno) when it cannot be had.
  size_t allocate_tss_slot_id(QEL_CLEANUP_FUNC cleanup);

  static ZOT_ORBInitInfo *_narrow(CORBA::Object_ptr obj);
  static ZOT_ORBInitInfo *_duplicate(ZOT_ORBInitInfo *obj);

  // The core being initialised; OBJECT_NOT_EXIST once invalidated.
  ZOT_ORB_Core &core() const;

private:
  ~ZOT_ORBInitInfo() override;

  ZOT_ORB_Core *orb_core_;
  const int argc_;
  char **const argv_;
  IOP::CodecFactory_var codec_factory_;
  PortableInterceptor::SlotId slot_count_;
};

namespace ZOT {
template <>
struct Objref_Traits<ZOT_ORBInitInfo> : Local_Objref_Traits<ZOT_ORBInitInfo> {};
} // namespace ZOT

#endif // ZOT_PI_ORBINITINFO_IMPL_H
