#ifndef ZOT_ORB_H
#define ZOT_ORB_H

// CORBA::ORB, the application's handle on one ORB core, reference counted,
// and CORBA::ORB_init, through which an application obtains one.
//
// The handle with its reference count and its user exception InvalidName;
// the event loop and the life cycle, stringified references ("IOR:" both
// ways, the URL form through the profiles and the object-URL parsers),
// initial references, policies, value factories, the environment factory
// and the operations this ORB does not offer.

#include <atomic>
#include <cstdint>

#include "qel/Condition_T.h"
#include "qel/Thread_Mutex.h"
#include "zot/sequences/Basic_Sequences.h"
#include "zot/types/CORBA_Fwd.h"
#include "zot/types/Objref_VarOut_T.h"
#include "zot/orb/ORB_Parameters.h"
#include "zot/policies/Policy.h"
#include "zot/cdr/User_Exception_T.h"

class QEL_Time_Value;
namespace ZOT {
class ORB_Core_Ref_Counter;
}

namespace CORBA {

class Any;
class ValueFactoryBase;
struct ServiceInformation;
class ContextList;
class Context;
class Request;
class RequestSeq;
class NVList;
class NamedValue;
class ExceptionList;
class OperationDef;
class StructMemberSeq;
class UnionMemberSeq;
class EnumMemberSeq;
class ValueMemberSeq;
typedef Short ValueModifier;

class ORB;
typedef ORB *ORB_ptr;

class ORB {
public:
  // No object of that name can be found.
  class InvalidName : public ZOT_User_Exception_T<InvalidName> {
  public:
    InvalidName();
    InvalidName(const InvalidName &) = default;
    InvalidName &operator=(const InvalidName &) = default;
    ~InvalidName() override;
    // It never travels: no TypeCode in this library.
    TypeCode_ptr _zot_type() const override { return nullptr; }
  };

  ORB(const ORB &) = delete;
  ORB &operator=(const ORB &) = delete;

  static ORB_ptr _duplicate(ORB_ptr orb);
  static ORB_ptr _nil() { return nullptr; }
  // A new ORB object of `orb_core`, or null with ENOMEM.
  static ORB_ptr _zot_make_ORB(ZOT_ORB_Core *orb_core);

  void _add_ref() { refcount_.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the object with its last reference.
  void _remove_ref();
  // Null once the ORB was destroyed.
  ZOT_ORB_Core *orb_core() const {
    return orb_core_.load(std::memory_order_acquire);
  }

  // CORBA::OBJECT_NOT_EXIST (minor 0) once destroyed, CORBA::BAD_INV_ORDER
  // (OMG minor 4) once shut down. Every operation below that uses the core
  // checks at least that it was not destroyed.
  void check_shutdown();

  // The core's event loop, without a time-out for the null or absent one;
  // the core's result.
  int run();
  int run(QEL_Time_Value &tv);
  int run(QEL_Time_Value *tv);
  // One pass of the event loop.
  int perform_work();
  int perform_work(QEL_Time_Value &tv);
  int perform_work(QEL_Time_Value *tv);
  // Whether the reactor has work within `tv` (a time-out answers false);
  // CORBA::INTERNAL when it fails.
  Boolean work_pending(QEL_Time_Value &tv);
  // The same without waiting; here every reactor failure, ETIME included,
  // raises CORBA::INTERNAL.
  Boolean work_pending();
  void shutdown(Boolean wait_for_completion = false);
  // Shuts the core down, unbinds it and forgets it.
  void destroy();
  // A copy (CORBA::string_free) of the ORB's id.
  char *id();

  // A new reference (maybe nil) from "IOR:" hex or a URL;
  // CORBA::INV_OBJREF (EINVAL) for null or a string no protocol reads.
  Object_ptr string_to_object(const char *str);
  // The reference encoded in the hex text after "IOR:"; CORBA::BAD_PARAM
  // (minor 0) when the digits end in anything but white space,
  // CORBA::MARSHAL (minor 0) when they hold no reference that can be read.
  Object_ptr ior_string_to_object(const char *str);
  // The reference a protocol builds from a URL-style string.
  Object_ptr url_ior_string_to_object(const char *str);
  // "IOR:" and lower-case hex, or in URL style the first string a profile
  // gives; a new string (CORBA::string_free). CORBA::MARSHAL when the
  // reference cannot be written.
  char *object_to_string(Object_ptr obj);

  // Whether object_to_string writes the "IOR:" form (the default).
  void _use_omg_ior_format(Boolean ior_format) {
    use_omg_ior_format_ = ior_format;
  }
  Boolean _use_omg_ior_format() const { return use_omg_ior_format_; }
  // The time each wait of a multicast discovery may take: a copy of the
  // last one given (null: none, the discovery's own default). get_timeout
  // leaves `timeout` alone and answers false when none is set.
  void set_timeout(const QEL_Time_Value *timeout);
  bool get_timeout(QEL_Time_Value &timeout) const;

  // The object known under `name`, tried in this order: what the core
  // makes itself ("RootPOA", "POACurrent", "ORBPolicyManager", ...), the
  // registered references, "-ORBInitRef", the environment variable
  // <name>IOR (empty is ignored), then the default reference rule (for the
  // four discoverable services by multicast, each wait up to `timeout`).
  // A new reference; CORBA::ORB::InvalidName when nothing yields one.
  Object_ptr resolve_initial_references(const char *name,
                                        QEL_Time_Value *timeout = nullptr);
  // Registers `obj` under a new name: InvalidName for a null, empty or
  // taken name, CORBA::BAD_PARAM (OMG minor 27) for a nil object.
  void register_initial_reference(const char *id, Object_ptr obj);
  // The registered object (the caller's now), no longer registered;
  // InvalidName when there is none.
  Object_ptr unregister_initial_reference(const char *id);
  // The names resolve_initial_references knows of (the caller's list).
  ORB_ObjectIdList *list_initial_services();
  // Points the default reference at the multicast port of the service,
  // unless "-ORBDefaultInitRef" chose another: the configured port, else
  // the service's environment variable, else its well-known port.
  void resolve_service(ZOT::MCAST_SERVICEID service_id);

  // Through the core's policy factory registry; CORBA::INTERNAL without
  // one.
  Policy_ptr create_policy(PolicyType type, const Any &value);
  Policy_ptr _create_policy(PolicyType type);

  ValueFactoryBase *register_value_factory(const char *repository_id,
                                           ValueFactoryBase *factory);
  void unregister_value_factory(const char *repository_id);
  ValueFactoryBase *lookup_value_factory(const char *repository_id);

  // New references to the core's policy manager and policy current.
  Object_ptr resolve_policy_manager();
  Object_ptr resolve_policy_current();

  // A new environment the caller owns; CORBA::NO_MEMORY (ENOMEM).
  void create_environment(Environment *&env);

  // The dynamic interfaces, through the adapters their libraries register
  // (the calling thread's gestalt, then the process's). Without its adapter
  // each raises CORBA::INTERNAL, create_operation_list CORBA::INTF_REPOS.
  void create_list(Long count, NVList *&list);
  void create_named_value(NamedValue *&nv);
  void create_exception_list(ExceptionList *&list);
  void create_operation_list(OperationDef *def, NVList *&list);

  // TypeCodes, made by the TypeCode factory library.
  TypeCode_ptr create_struct_tc(const char *id, const char *name,
                                const StructMemberSeq &members);
  TypeCode_ptr create_union_tc(const char *id, const char *name,
                               TypeCode_ptr discriminator_type,
                               const UnionMemberSeq &members);
  TypeCode_ptr create_enum_tc(const char *id, const char *name,
                              const EnumMemberSeq &members);
  TypeCode_ptr create_alias_tc(const char *id, const char *name,
                               TypeCode_ptr original_type);
  TypeCode_ptr create_exception_tc(const char *id, const char *name,
                                   const StructMemberSeq &members);
  TypeCode_ptr create_interface_tc(const char *id, const char *name);
  TypeCode_ptr create_string_tc(ULong bound);
  TypeCode_ptr create_wstring_tc(ULong bound);
  TypeCode_ptr create_fixed_tc(UShort digits, UShort scale);
  TypeCode_ptr create_sequence_tc(ULong bound, TypeCode_ptr element_type);
  TypeCode_ptr create_array_tc(ULong length, TypeCode_ptr element_type);
  TypeCode_ptr create_value_tc(const char *id, const char *name,
                               ValueModifier type_modifier,
                               TypeCode_ptr concrete_base,
                               const ValueMemberSeq &members);
  TypeCode_ptr create_value_box_tc(const char *id, const char *name,
                                   TypeCode_ptr boxed_type);
  TypeCode_ptr create_native_tc(const char *id, const char *name);
  TypeCode_ptr create_recursive_tc(const char *id);
  TypeCode_ptr create_abstract_interface_tc(const char *id, const char *name);
  TypeCode_ptr create_local_interface_tc(const char *id, const char *name);
  TypeCode_ptr create_component_tc(const char *id, const char *name);
  TypeCode_ptr create_home_tc(const char *id, const char *name);
  TypeCode_ptr create_event_tc(const char *id, const char *name,
                               ValueModifier type_modifier,
                               TypeCode_ptr concrete_base,
                               const ValueMemberSeq &members);

  // Not offered by this ORB: CORBA::NO_IMPLEMENT (ENOTSUP), whatever the
  // arguments.
  Boolean get_service_information(UShort service_type,
                                  ServiceInformation *&service_information);
  void create_context_list(ContextList *&context_list);
  void get_default_context(Context *&context);
  void send_multiple_requests_oneway(const RequestSeq &requests);
  void send_multiple_requests_deferred(const RequestSeq &requests);
  void get_next_response(Request *&request);
  Boolean poll_next_response();

private:
  explicit ORB(ZOT_ORB_Core *orb_core) : orb_core_(orb_core) {}
  ~ORB() = default;

  // The core, CORBA::OBJECT_NOT_EXIST once destroyed.
  ZOT_ORB_Core *live_core() const;
  // The same with a reference held: destroy() in another thread then
  // cannot free the core under a call that has already found it.
  ZOT::ORB_Core_Ref_Counter held_core() const;
  class Run_Hold;
  int run_i(QEL_Time_Value *tv, int perform_work);
  char *url_string(Object_ptr obj);

  std::atomic<ULong> refcount_{1};
  std::atomic<ZOT_ORB_Core *> orb_core_;
  // Orders held_core() against destroy() letting go of the core.
  mutable QEL_Thread_Mutex core_lock_;
  // run() calls holding the core; destroy() waits for them to let go.
  QEL_Condition<QEL_Thread_Mutex> runs_left_{core_lock_};
  int runs_ QEL_GUARDED_BY(core_lock_) = 0;
  Boolean use_omg_ior_format_ = true;
  // Microseconds, -1 for none: a copy, so the caller's object may go and
  // concurrent callers never read a torn value.
  std::atomic<int64_t> timeout_usec_{-1};
};

// Drops one reference; nil is ignored.
void release(ORB_ptr orb);
inline Boolean is_nil(ORB_ptr orb) {
  return orb == nullptr;
}

// The ORB of id `orb_name`, or of "-ORBid" when the name is null or empty
// ("" without either): a new reference to the existing one (no other
// option is read then), or a new ORB. The first call in the process sets
// up the process-wide services ("./svc.conf", "-ORBSvcConf",
// "-ORBSvcConfDirective"); a new ORB opens its own ("-ORBGestalt") and
// starts its core from the "-ORB" options, which are taken out of the
// vector. Nil when the process-wide set-up failed. CORBA::BAD_PARAM for a
// count that disagrees with the vector or an unknown gestalt,
// CORBA::INITIALIZE when the ORB's services cannot be opened,
// CORBA::NO_MEMORY, CORBA::INTERNAL when the id was bound meanwhile; the
// core's start-up raises its own.
ORB_ptr ORB_init(int &argc, char **argv, const char *orb_name = nullptr);

// The exception's CDR form: it never travels, so both fail (MARSHAL).
[[nodiscard]] bool operator<<(ZOT_OutputCDR &, const ORB::InvalidName &);
[[nodiscard]] bool operator>>(ZOT_InputCDR &, ORB::InvalidName &);

} // namespace CORBA

namespace ZOT {

template <> struct Objref_Traits<CORBA::ORB> {
  static CORBA::ORB_ptr duplicate(CORBA::ORB_ptr orb) {
    return CORBA::ORB::_duplicate(orb);
  }
  static void release(CORBA::ORB_ptr orb) { CORBA::release(orb); }
  static CORBA::ORB_ptr nil() { return nullptr; }
};

} // namespace ZOT

namespace CORBA {
typedef ZOT_Objref_Var_T<ORB> ORB_var;
typedef ZOT_Objref_Out_T<ORB> ORB_out;
} // namespace CORBA

#endif // ZOT_ORB_H
