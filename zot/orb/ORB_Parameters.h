#ifndef ZOT_ORB_PARAMETERS_H
#define ZOT_ORB_PARAMETERS_H

// The settings record of one ORB: the listen endpoints of each thread lane,
// socket and protocol tuning, the service names of the replaceable
// factories and the invocation retry settings. The ORB core's
// initialisation fills it from the -ORB options; it only stores, validates
// and splits what it is given.

#include <cstring>

#include "qel/Array_Map.h"
#include "qel/OS_NS_Thread.h"
#include "qel/String_Base.h"
#include "qel/Unbounded_Queue.h"
#include "zot/types/Basic_Types.h"
#include "zot/orb/Invocation_Retry_Params.h"

namespace ZOT {
// The services found by multicast discovery, indexing the service ports.
enum MCAST_SERVICEID {
  MCAST_NAMESERVICE,
  MCAST_TRADINGSERVICE,
  MCAST_IMPLREPOSERVICE,
  MCAST_INTERFACEREPOSERVICE,
  NO_OF_MCAST_SERVICES
};
} // namespace ZOT

class ZOT_ORB_Parameters {
public:
  typedef QEL_String_Base<char> String;
  typedef QEL_Unbounded_Queue<String> Endpoint_Set;

  // Lane names are compared exactly.
  struct String_Equal {
    bool operator()(const String &a, const String &b) const {
      return a.length() == b.length() &&
             std::strcmp(a.c_str() != nullptr ? a.c_str() : "",
                         b.c_str() != nullptr ? b.c_str() : "") == 0;
    }
  };
  typedef QEL_Array_Map<String, String, String_Equal> Endpoints_Map;

  ZOT_ORB_Parameters();
  ~ZOT_ORB_Parameters();

  ZOT_ORB_Parameters(const ZOT_ORB_Parameters &) = delete;
  ZOT_ORB_Parameters &operator=(const ZOT_ORB_Parameters &) = delete;

  // Appends the ';'-separated `endpoints` to the lane's list: 0, or -1 when
  // any entry is invalid, and then nothing changes.
  int add_endpoints(const String &lane, const String &endpoints);
  // Splits the lane's list into `endpoints`; an unknown lane adds nothing.
  void get_endpoint_set(const String &lane, Endpoint_Set &endpoints);
  // Splits `endpoints` at ';' and queues every entry that names a protocol
  // before "://": 0, or -1 when any entry was empty or had none (the valid
  // ones are queued all the same).
  static int parse_and_add_endpoints(const String &endpoints,
                                     Endpoint_Set &endpoint_set);
  const Endpoints_Map &endpoints_map() const { return endpoints_map_; }

  CORBA::UShort service_port(ZOT::MCAST_SERVICEID id) const {
    return service_port_[id];
  }
  void service_port(ZOT::MCAST_SERVICEID id, CORBA::UShort port) {
    service_port_[id] = port;
  }

  // Owned copy (CORBA::string_dup); null when unset.
  const char *mcast_discovery_endpoint() const {
    return mcast_discovery_endpoint_;
  }
  void mcast_discovery_endpoint(const char *endpoint);

  const char *default_init_ref() const { return default_init_ref_.c_str(); }
  void default_init_ref(const char *ref) { default_init_ref_.set(ref); }

  int rcv_sock_size() const { return rcv_sock_size_; }
  void rcv_sock_size(int size) { rcv_sock_size_ = size; }
  int snd_sock_size() const { return snd_sock_size_; }
  void snd_sock_size(int size) { snd_sock_size_ = size; }
  int nodelay() const { return nodelay_; }
  void nodelay(int value) { nodelay_ = value; }
  int keepalive() const { return keepalive_; }
  void keepalive(int value) { keepalive_ = value; }
  int dont_route() const { return dont_route_; }
  void dont_route(int value) { dont_route_ = value; }
  int ip_hop_limit() const { return ip_hop_limit_; }
  void ip_hop_limit(int value) { ip_hop_limit_ = value; }
  bool ip_multicast_loop() const { return ip_multicast_loop_; }
  void ip_multicast_loop(bool value) { ip_multicast_loop_ = value; }
  CORBA::UShort iiop_client_port_base() const { return iiop_client_port_base_; }
  void iiop_client_port_base(CORBA::UShort port) {
    iiop_client_port_base_ = port;
  }
  CORBA::UShort iiop_client_port_span() const { return iiop_client_port_span_; }
  void iiop_client_port_span(CORBA::UShort span) {
    iiop_client_port_span_ = span;
  }

  // Octet sequences up to this many bytes are copied into CDR streams
  // rather than chained ("-ORBCDRTradeoff").
  CORBA::Long cdr_tradeoff() const { return cdr_tradeoff_; }
  void cdr_tradeoff(CORBA::Long octets) { cdr_tradeoff_ = octets; }

  // The largest GIOP message sent whole, 0 for no limit.
  CORBA::ULong max_message_size() const { return max_message_size_; }
  void max_message_size(CORBA::ULong octets) { max_message_size_ = octets; }

  int dotted_decimal_addresses() const { return dotted_decimal_addresses_; }
  void dotted_decimal_addresses(int value) {
    dotted_decimal_addresses_ = value;
  }
  int incoming_by_dotted_decimal() const { return incoming_by_dotted_decimal_; }
  void incoming_by_dotted_decimal(int value) {
    incoming_by_dotted_decimal_ = value;
  }
  int linger_timeout() const { return linger_timeout_; }
  void linger_timeout(int seconds) { linger_timeout_ = seconds; }
  int accept_error_delay() const { return accept_error_delay_; }
  void accept_error_delay(int seconds) { accept_error_delay_ = seconds; }
  bool std_profile_components() const { return std_profile_components_; }
  void std_profile_components(bool value) { std_profile_components_ = value; }
  int os_sched_policy() const { return os_sched_policy_; }
  void os_sched_policy(int policy) { os_sched_policy_ = policy; }
  int sched_policy_flag() const { return sched_policy_flag_; }
  void sched_policy_flag(int flag) { sched_policy_flag_ = flag; }
  int scope_policy_flag() const { return scope_policy_flag_; }
  void scope_policy_flag(int flag) { scope_policy_flag_ = flag; }
  int single_read_optimization() const { return single_read_optimization_; }
  void single_read_optimization(int value) {
    single_read_optimization_ = value;
  }
  int use_shared_profile() const { return use_shared_profile_; }
  void use_shared_profile(int value) { use_shared_profile_ = value; }
  bool use_parallel_connects() const { return use_parallel_connects_ != 0; }
  void use_parallel_connects(bool value) { use_parallel_connects_ = value; }
  CORBA::ULong parallel_connect_delay() const {
    return parallel_connect_delay_;
  }
  void parallel_connect_delay(CORBA::ULong ms) { parallel_connect_delay_ = ms; }

  // Validates `s` and appends it, after a ',' when not the first: false,
  // and nothing changed, when it is not valid.
  bool preferred_interfaces(const char *s);
  const char *preferred_interfaces() const {
    return preferred_interfaces_.c_str();
  }
  // The syntax of a preferred-interfaces value: pattern pairs joined by
  // '=' or ':', pairs separated by ','; '*' and '?' never doubled.
  static bool check_preferred_interfaces_string(const char *s);

  bool disable_rt_collocation() const { return disable_rt_collocation_; }
  void disable_rt_collocation(bool value) { disable_rt_collocation_ = value; }
  bool enforce_pref_interfaces() const { return enforce_pref_interfaces_; }
  void enforce_pref_interfaces(bool value) { enforce_pref_interfaces_ = value; }
  bool negotiate_codesets() const { return negotiate_codesets_; }
  void negotiate_codesets(bool value) { negotiate_codesets_ = value; }
  bool ami_collocation() const { return ami_collocation_; }
  void ami_collocation(bool value) { ami_collocation_ = value; }

  // The service-name writers: null keeps, "" empties, else a copy.
  const char *protocols_hooks_name() const {
    return protocols_hooks_name_.c_str();
  }
  void protocols_hooks_name(const char *s) {
    set_name(protocols_hooks_name_, s);
  }
  const char *stub_factory_name() const { return stub_factory_name_.c_str(); }
  void stub_factory_name(const char *s) { set_name(stub_factory_name_, s); }
  const char *endpoint_selector_factory_name() const {
    return endpoint_selector_factory_name_.c_str();
  }
  void endpoint_selector_factory_name(const char *s) {
    set_name(endpoint_selector_factory_name_, s);
  }
  const char *thread_lane_resources_manager_factory_name() const {
    return thread_lane_resources_manager_factory_name_.c_str();
  }
  void thread_lane_resources_manager_factory_name(const char *s) {
    set_name(thread_lane_resources_manager_factory_name_, s);
  }
  const char *dynamic_thread_pool_config_name() const {
    return dynamic_thread_pool_config_name_.c_str();
  }
  void dynamic_thread_pool_config_name(const char *s) {
    set_name(dynamic_thread_pool_config_name_, s);
  }
  const char *poa_factory_name() const { return poa_factory_name_.c_str(); }
  void poa_factory_name(const char *s) { set_name(poa_factory_name_, s); }
  const char *poa_factory_directive() const {
    return poa_factory_directive_.c_str();
  }
  void poa_factory_directive(const char *s) {
    set_name(poa_factory_directive_, s);
  }

  bool forward_invocation_on_object_not_exist() const {
    return forward_invocation_on_object_not_exist_;
  }
  void forward_invocation_on_object_not_exist(bool value) {
    forward_invocation_on_object_not_exist_ = value;
  }

  ZOT::Invocation_Retry_Params &invocation_retry_params() {
    return invocation_retry_params_;
  }
  const ZOT::Invocation_Retry_Params &invocation_retry_params() const {
    return invocation_retry_params_;
  }
  // Sets the limit of one exception kind, adding the kind when absent.
  void forward_on_exception_limit(int kind, int limit) {
    invocation_retry_params_.forward_on_exception_limit[kind] = limit;
  }
  void forward_on_exception_delay(const QEL_Time_Value &delay) {
    invocation_retry_params_.init_retry_delay = delay;
  }
  CORBA::ULong forward_once_flags() const { return forward_once_flags_; }
  void forward_once_flags(CORBA::ULong flags) { forward_once_flags_ = flags; }

  const char *collocation_resolver_name() const {
    return collocation_resolver_name_.c_str();
  }
  void collocation_resolver_name(const char *s) {
    set_name(collocation_resolver_name_, s);
  }
  bool allow_ziop_no_server_policies() const {
    return allow_ziop_no_server_policies_;
  }
  void allow_ziop_no_server_policies(bool value) {
    allow_ziop_no_server_policies_ = value;
  }
  // The largest GIOP message accepted from a peer, header included, and
  // the most octets of fragments a connection keeps waiting for their last
  // part; a peer that announces more is disconnected. 64 MiB by default.
  size_t max_incoming_message_size() const {
    return max_incoming_message_size_;
  }
  void max_incoming_message_size(size_t octets) {
    max_incoming_message_size_ = octets;
  }

private:
  static void set_name(String &field, const char *s) {
    if (s != nullptr)
      field.set(s);
  }

  Endpoints_Map endpoints_map_{10};
  CORBA::UShort service_port_[ZOT::NO_OF_MCAST_SERVICES] = {0, 0, 0, 0};
  char *mcast_discovery_endpoint_ = nullptr;
  String default_init_ref_{"mcast://:::"};
  CORBA::Long rcv_sock_size_ = 65535;
  CORBA::Long snd_sock_size_ = 65535;
  CORBA::Long nodelay_ = 1;
  CORBA::Long keepalive_ = 0;
  CORBA::Long dont_route_ = 0;
  CORBA::Long ip_hop_limit_ = -1;
  bool ip_multicast_loop_ = true;
  CORBA::UShort iiop_client_port_base_ = 0;
  CORBA::UShort iiop_client_port_span_ = 0;
  CORBA::Long cdr_tradeoff_ = 256;
  CORBA::ULong max_message_size_ = 0;
  CORBA::Long dotted_decimal_addresses_ = 0;
  CORBA::Long incoming_by_dotted_decimal_ = 0;
  CORBA::Long linger_timeout_ = -1;
  CORBA::Long accept_error_delay_ = 0;
  bool std_profile_components_ = true;
  CORBA::Long os_sched_policy_ = 0;
  CORBA::Long sched_policy_flag_ = THR_SCHED_DEFAULT;
  CORBA::Long scope_policy_flag_ = THR_SCOPE_PROCESS;
  CORBA::Long single_read_optimization_ = 1;
  CORBA::Long use_shared_profile_ = 1;
  CORBA::Long use_parallel_connects_ = 1;
  CORBA::ULong parallel_connect_delay_ = 0;
  String preferred_interfaces_;
  bool disable_rt_collocation_ = false;
  bool enforce_pref_interfaces_ = false;
  bool negotiate_codesets_ = true;
  bool ami_collocation_ = true;
  String protocols_hooks_name_{"Protocols_Hooks"};
  String stub_factory_name_{"Default_Stub_Factory"};
  String endpoint_selector_factory_name_{"Default_Endpoint_Selector_Factory"};
  String thread_lane_resources_manager_factory_name_{
      "Default_Thread_Lane_Resources_Manager_Factory"};
  String dynamic_thread_pool_config_name_;
  String poa_factory_name_{"ZOT_Object_Adapter_Factory"};
  String poa_factory_directive_{
      "dynamic ZOT_Object_Adapter_Factory Service_Object * "
      "ZOT_PortableServer:_make_ZOT_Object_Adapter_Factory() \"\""};
  bool forward_invocation_on_object_not_exist_ = false;
  ZOT::Invocation_Retry_Params invocation_retry_params_;
  CORBA::ULong forward_once_flags_ = 0;
  String collocation_resolver_name_{"Default_Collocation_Resolver"};
  bool allow_ziop_no_server_policies_ = false;
  size_t max_incoming_message_size_ = size_t{64} << 20; // 64 MiB
};

#endif // ZOT_ORB_PARAMETERS_H
