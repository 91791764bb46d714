/*
 * Declares the abstract interface through which start-up code registers its parts with an ORB,
 * together with its exceptions and the traits for its reference types. Concrete classes supply the
 * registration calls, while type identity is implemented once for each form. ORBInitInfo_3_1
 * derives from ORBInitInfo, so code written for the older form can use either.
 */
#ifndef ZOT_PI_ORBINITINFO_H
#define ZOT_PI_ORBINITINFO_H

// What an ORB initializer is handed while the ORB starts: its arguments and
// id, the codec factory, initial references, interceptors, slots and
// policy factories; the later form also takes interceptors with policies.

#include "zot/sequences/Basic_Sequences.h"
#include "zot/policies/Local_Interface_T.h"
#include "zot/PI/Interceptor.h"
#include "zot/PI/PI_Policies.h"
#include "zot/cdr/User_Exception_T.h"
#include "zot/codec_factory/CodecFactory.h"

namespace PortableInterceptor {

// Implemented outside this library; only named here.
class ServerRequestInterceptor;
// A pointer to an incomplete class is enough for the signatures below; these two interfaces get no
// _var or _out types here.
typedef ServerRequestInterceptor *ServerRequestInterceptor_ptr;
class IORInterceptor;
typedef IORInterceptor *IORInterceptor_ptr;

class ORBInitInfo;
typedef ORBInitInfo *ORBInitInfo_ptr;
typedef ZOT_Objref_Var_T<ORBInitInfo> ORBInitInfo_var;
typedef ZOT_Objref_Out_T<ORBInitInfo> ORBInitInfo_out;
class ORBInitInfo_3_1;
typedef ORBInitInfo_3_1 *ORBInitInfo_3_1_ptr;
typedef ZOT_Objref_Var_T<ORBInitInfo_3_1> ORBInitInfo_3_1_var;
typedef ZOT_Objref_Out_T<ORBInitInfo_3_1> ORBInitInfo_3_1_out;

extern CORBA::TypeCode_ptr const _tc_ORBInitInfo;
extern CORBA::TypeCode_ptr const _tc_ORBInitInfo_3_1;

class ORBInitInfo : public virtual CORBA::Object {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(ORBInitInfo)

  typedef char *ObjectId;
  static CORBA::TypeCode_ptr const _tc_ObjectId;

  // Interceptor_List raises it when a second interceptor returns the same non-empty name, for
  // example "audit" twice; it uses the default constructor, so name is then empty.
  class DuplicateName : public ZOT_User_Exception_T<DuplicateName> {
  public:
    DuplicateName();
    explicit DuplicateName(const char *name);
    // The name member is a raw owned pointer, so copies must be deep: a member-wise copy would
    // have two exceptions free the same string.
    DuplicateName(const DuplicateName &src);
    DuplicateName &operator=(const DuplicateName &src);
    ~DuplicateName() override;
    CORBA::TypeCode_ptr _zot_type() const override;

    // Owned; the empty string by default.
    char *name;
  };
  // Adds no data of its own, so the implicit copy operations are enough.
  class InvalidName : public ZOT_User_Exception_T<InvalidName> {
  public:
    InvalidName();
    CORBA::TypeCode_ptr _zot_type() const override;
  };
  static CORBA::TypeCode_ptr const _tc_DuplicateName;
  static CORBA::TypeCode_ptr const _tc_InvalidName;

  virtual CORBA::StringSeq *arguments() = 0;
  virtual char *orb_id() = 0;
  virtual IOP::CodecFactory_ptr codec_factory() = 0;
  virtual void register_initial_reference(const char *id,
                                          CORBA::Object_ptr obj) = 0;
  virtual CORBA::Object_ptr resolve_initial_references(const char *id) = 0;
  // Order of registration matters: ClientRequestInterceptor_Adapter_Impl runs send_request from
  // first to last and the outcome points from last to first.
  virtual void
  add_client_request_interceptor(ClientRequestInterceptor_ptr interceptor) = 0;
  virtual void
  add_server_request_interceptor(ServerRequestInterceptor_ptr interceptor) = 0;
  virtual void add_ior_interceptor(IORInterceptor_ptr interceptor) = 0;
  virtual SlotId allocate_slot_id() = 0;
  virtual void register_policy_factory(CORBA::PolicyType type,
                                       PolicyFactory_ptr policy_factory) = 0;

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  // Protected, so that outside code cannot delete an object through an interface pointer;
  // references are given up through CORBA::release instead.
  ORBInitInfo();
  ~ORBInitInfo() override;
};

// Inherits virtually, so that a class combining both forms holds a single ORBInitInfo base.
class ORBInitInfo_3_1 : public virtual ORBInitInfo {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(ORBInitInfo_3_1)

  virtual void add_client_request_interceptor_with_policy(
      ClientRequestInterceptor_ptr interceptor,
      const CORBA::PolicyList &policies) = 0;
  virtual void add_server_request_interceptor_with_policy(
      ServerRequestInterceptor_ptr interceptor,
      const CORBA::PolicyList &policies) = 0;
  virtual void
  add_ior_interceptor_with_policy(IORInterceptor_ptr interceptor,
                                  const CORBA::PolicyList &policies) = 0;

  // ORBInitInfo's id, then its own, LocalObject's and Object's.
  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  ORBInitInfo_3_1();
  ~ORBInitInfo_3_1() override;
};

} // namespace PortableInterceptor

namespace ZOT {
// The specialisation matches this exact class only, so another exception that should count as
// local needs its own.
template <>
struct Is_Local_Exception<PortableInterceptor::ORBInitInfo::DuplicateName>
    : std::true_type {};
template <>
struct Is_Local_Exception<PortableInterceptor::ORBInitInfo::InvalidName>
    : std::true_type {};
// The typedefs above only name the reference templates. These specialisations must be seen before
// anything instantiates the traits, since specialising after that is ill-formed.
template <>
struct Objref_Traits<PortableInterceptor::ORBInitInfo>
    : Local_Objref_Traits<PortableInterceptor::ORBInitInfo> {};
template <>
struct Objref_Traits<PortableInterceptor::ORBInitInfo_3_1>
    : Local_Objref_Traits<PortableInterceptor::ORBInitInfo_3_1> {};
} // namespace ZOT

#endif // ZOT_PI_ORBINITINFO_H
