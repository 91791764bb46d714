// Start-up of an ORB core: the "-ORB" options, then the run-time parts in
// a fixed order, all under the core lock.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <strings.h>

#include "qel/Arg_Shifter.h"
#include "qel/Dynamic_Service_T.h"
#include "qel/Guard_T.h"
#include "qel/Log_Msg.h"
#include "qel/Logging_Strategy.h"
#include "qel/Reactor.h"
#include "zot/orb/Client_Strategy_Factory.h"
#include "zot/orb/Codeset_Manager.h"
#include "zot/types/Debug.h"
#include "zot/transport/Flushing_Strategy.h"
#include "zot/orb/Network_Priority_Protocols_Hooks.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Static_Resources.h"
#include "zot/orb/ORB_Option_Values.h"
#include "zot/orb/Protocols_Hooks.h"
#include "zot/orb/Resource_Factory.h"
#include "zot/orb/Server_Strategy_Factory.h"
#include "zot/types/SystemException.h"

namespace {

// The lane that -ORBEndpoint, -ORBListenEndpoints and ZOT_ORBENDPOINT fill. Sharing one key means
// their endpoints add up under the same lane, whereas the -ORBLane options name their own.
const char default_lane[] = "default lane";

// Gives the start-up exceptions below one common location code, with the errno value added;
// callers with no errno to report pass 0.
CORBA::ULong init_minor(int errno_value) {
  return CORBA::SystemException::_zot_minor_code(0x700, errno_value);
}

// Being [[noreturn]] lets a function such as set_endpoint_helper() end with this call and no
// return statement. COMPLETED_NO tells the caller that no operation was carried out.
[[noreturn]] void bad_param() {
  throw CORBA::BAD_PARAM(init_minor(EINVAL), CORBA::COMPLETED_NO);
}
[[noreturn]] void internal() {
  throw CORBA::INTERNAL(init_minor(0), CORBA::COMPLETED_NO);
}
[[noreturn]] void initialize() {
  throw CORBA::INITIALIZE(init_minor(0), CORBA::COMPLETED_NO);
}
[[noreturn]] void no_memory() {
  throw CORBA::NO_MEMORY(init_minor(ENOMEM), CORBA::COMPLETED_NO);
}

// Numbers as a 32-bit build reads them: out-of-range text is clamped
// rather than cut to its low bits.
CORBA::Long number(const char *value) {
  return ZOT::details::option_long(value);
}
// Port numbers keep their low 16 bits.
CORBA::UShort port(const char *value) {
  return static_cast<CORBA::UShort>(number(value));
}
// Zero is false; every other number, negative ones included, is true.
bool flag(const char *value) {
  return number(value) != 0;
}

// Compares whole words without regard to case, so "url" matches "URL" but "URLs" does not.
bool is(const char *value, const char *word) {
  return ::strcasecmp(value, word) == 0;
}

// "-ORBLogFile": the log goes to the file from now on (appended).
void log_to_file(const char *name) {
  // The nothrow form turns a failed allocation into CORBA::NO_MEMORY, as elsewhere in start-up,
  // instead of letting std::bad_alloc escape.
  std::ofstream *const stream = new (std::nothrow) std::ofstream;
  if (stream == nullptr)
    no_memory();
  stream->open(name, std::ios::out | std::ios::app);
  if (!stream->bad())
    QEL_Log_Msg::instance()->msg_ostream(stream, true);
  else
    delete stream;
  // The two older destinations are cleared first so that the stream replaces them rather than
  // being one more copy of the output.
  QEL_Log_Msg::clr_flags(QEL_Log_Msg::STDERR | QEL_Log_Msg::LOGGER);
  QEL_Log_Msg::set_flags(QEL_Log_Msg::OSTREAM);
}

// Level 0 clears both flags, 1 asks for VERBOSE_LITE, and any other number, negative ones
// included, asks for VERBOSE.
void verbose_logging(CORBA::Long level) {
  if (level == 0)
    QEL_Log_Msg::clr_flags(QEL_Log_Msg::VERBOSE | QEL_Log_Msg::VERBOSE_LITE);
  else
    QEL_Log_Msg::set_flags(level == 1 ? QEL_Log_Msg::VERBOSE_LITE
                                      : QEL_Log_Msg::VERBOSE);
}

} // namespace

// The option loop and the build steps. Options marked "later" are kept
// here and written into the parameters only once the whole list was read.
class ZOT_ORB_Core::Init {
public:
  // Holds references, not copies: handlers that act "at once" change the core and its parameters
  // directly, so an exception halfway through the list does not undo the options already applied.
  // The object must not outlive the core or the caller's argc.
  Init(ZOT_ORB_Core &core, int &argc, char *argv[])
      : core_(core), params_(*core.orb_params()), args_(argc, argv) {}

  // Must run before build(), which reads what the options left behind: the IOR style, the local
  // memory pool flag and the values kept for copy_later_values().
  void read_options();
  void build();

private:
  // One signature for all handlers lets the table mix plain members with template instances such
  // as forward_limit<4>. A handler that needs no value still has to accept one.
  typedef void (Init::*Handler)(const char *value);
  struct Option {
    const char *name;
    Handler handle;
  };
  static const Option options[];

  // The value word (or the option word carrying it) is used up.
  void consume() { args_.consume_arg(); }

  // Later: kept until the list was read.
  void dotted_decimal(const char *v) { dotted_decimal_ = number(v); }
  // Kept apart from the dotted decimal setting because copy_later_values() combines the two,
  // whichever order they were given in.
  void no_name_lookups(const char *v) { no_name_lookups_ = number(v); }
  void name_service_port(const char *v) {
    service_port_[ZOT::MCAST_NAMESERVICE] = port(v);
  }
  void trading_service_port(const char *v) {
    service_port_[ZOT::MCAST_TRADINGSERVICE] = port(v);
  }
  void implrepo_service_port(const char *v) {
    service_port_[ZOT::MCAST_IMPLREPOSERVICE] = port(v);
  }
  void nodelay(const char *v) { nodelay_ = number(v); }
  void keepalive(const char *v) { keepalive_ = number(v); }
  void dont_route(const char *v) { dont_route_ = number(v); }
  void ip_hop_limit(const char *v) { ip_hop_limit_ = number(v); }
  void ip_multicast_loop(const char *v) { ip_multicast_loop_ = flag(v); }
  void rcv_sock(const char *v) { rcv_sock_size_ = number(v); }
  void snd_sock(const char *v) { snd_sock_size_ = number(v); }
  // A word other than "URL" or "IOR" leaves the style as it was, which is IOR unless an earlier
  // option changed it.
  void objref_style(const char *v) {
    if (is(v, "URL"))
      ior_style_ = false;
    else if (is(v, "IOR"))
      ior_style_ = true;
  }
  void cdr_tradeoff(const char *v) { cdr_tradeoff_ = number(v); }
  void std_profile_components(const char *v) {
    std_profile_components_ = flag(v);
  }
  void linger_timeout(const char *v) { linger_timeout_ = number(v); }
  void accept_error_delay(const char *v) { accept_error_delay_ = number(v); }
  void negotiate_codesets(const char *v) { negotiate_codesets_ = flag(v); }
  void parallel_connects(const char *v) { use_parallel_connects_ = flag(v); }

  // At once.
  void mcast_discovery_endpoint(const char *v) {
    params_.mcast_discovery_endpoint(v);
  }
  void collocation_strategy(const char *v);
  void collocation(const char *v);
  void client_port_base(const char *v) {
    params_.iiop_client_port_base(port(v));
  }
  void client_port_span(const char *v) {
    params_.iiop_client_port_span(port(v));
  }
  // A refused interface list ends start-up with INTERNAL, not with the BAD_PARAM used for bad
  // endpoints.
  void preferred_interfaces(const char *v) {
    if (!params_.preferred_interfaces(v))
      internal();
  }
  void enforce_preferred_interfaces(const char *v) {
    params_.enforce_pref_interfaces(flag(v));
  }
  void init_ref(const char *v);
  void default_init_ref(const char *v) { params_.default_init_ref(v); }
  void ami_collocation(const char *v) { params_.ami_collocation(flag(v)); }
  // The value is dropped with a warning, but the option stays in the table: without its entry,
  // read_options() would reject the word as unknown.
  void resources(const char *) {
    ZOTLIB_LOG(LM_WARNING, "\"-ORBResources\" has been deprecated.\n");
  }
  void log_file(const char *v) {
    // The word is used up here, before the file is opened, so read_options() must not consume
    // again. That is why consumes_itself() lists this option.
    consume();
    log_to_file(v);
  }
  void verbose(const char *v) { verbose_logging(number(v)); }
  void logging_strategy_events(const char *v);
  // Replaces a value taken from ZOT_USE_IMR, since init() reads the environment before the
  // options.
  void use_imr(const char *v) { core_.use_implrepo_ = number(v); }
  void imr_endpoints_in_ior(const char *v) {
    core_.imr_endpoints_in_ior_ = number(v);
  }
  // Accepted without effect here, so that the word and its value are used up instead of being
  // reported as unknown.
  void orbid(const char *) {}
  void server_id(const char *v) { core_.server_id_.set(v); }
  // May be given more than once: each use adds to the default lane, and an invalid list throws
  // from the helper.
  void endpoint(const char *v) { core_.set_endpoint_helper(default_lane, v); }
  void lane_endpoint(const char *v);
  // The exception passes through read_options() and out of init(), so giving this option with a
  // value stops start-up.
  void no_proprietary_activation(const char *) {
    throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO);
  }
  void shared_profile(const char *v) { params_.use_shared_profile(number(v)); }
  void parallel_connect_delay(const char *v) {
    // A negative pause would be read as some 49 days.
    const CORBA::Long delay = number(v);
    if (delay < 0)
      bad_param();
    params_.parallel_connect_delay(static_cast<CORBA::ULong>(delay));
  }
  void single_read(const char *v) {
    params_.single_read_optimization(number(v));
  }
  void disable_rt_collocation(const char *v) {
    params_.disable_rt_collocation(flag(v));
  }
  void local_memory_pool(const char *v) {
    core_.use_local_memory_pool_ = flag(v);
  }
  void max_message_size(const char *v) {
    params_.max_message_size(static_cast<CORBA::ULong>(number(v)));
  }
  void ft_send_full_group_tc(const char *v) {
    core_.ft_send_extended_sc_ = flag(v);
  }
  void forward_on_object_not_exist(const char *v) {
    params_.forward_invocation_on_object_not_exist(flag(v));
  }
  // KIND is the bit for one exception, the same one forward_once() uses: the table pairs 1 with
  // OBJECT_NOT_EXIST, 2 with COMM_FAILURE, 4 with TRANSIENT and 8 with INV_OBJREF. Keep the two
  // groups of table entries in step.
  template <int KIND> void forward_limit(const char *v) {
    params_.forward_on_exception_limit(KIND, number(v));
  }
  void forward_on_reply_closed(const char *v) {
    params_.invocation_retry_params().forward_on_reply_closed_limit = number(v);
  }
  void forward_delay(const char *v) {
    const CORBA::Long ms = number(v);
    // Splits milliseconds into whole seconds and microseconds: 2500 gives 2 seconds and 500 * 1000
    // = 500000 microseconds.
    params_.forward_on_exception_delay(
        QEL_Time_Value(ms / 1000, (ms % 1000) * 1000));
  }
  // Adds its bit to those already set, so the options accumulate: 2 and then 8 give 10. A value of
  // 0 leaves the bit alone; it does not clear one set earlier.
  template <CORBA::ULong BIT> void forward_once(const char *v) {
    if (number(v) != 0)
      params_.forward_once_flags(params_.forward_once_flags() | BIT);
  }
  void ziop_no_server_policies(const char *v) {
    params_.allow_ziop_no_server_policies(flag(v));
  }
  void dynamic_thread_pool(const char *v) {
    params_.dynamic_thread_pool_config_name(v);
  }

  // Does not return: it logs the word and throws BAD_PARAM.
  void unknown_option();

  void environment_endpoints();
  void open_resource_factory();
  void open_server_factory();
  void thread_per_connection_timeout();
  void make_orb_object();
  void copy_later_values();
  void open_codeset_manager();
  void open_protocols();
  void find_hooks();

  ZOT_ORB_Core &core_;
  // Refers to the parameters inside core_, so a write through it is seen by the core straight
  // away.
  ZOT_ORB_Parameters &params_;
  QEL_Arg_Shifter args_;

  // The initial values from here on are the defaults for options that were not given.
  // copy_later_values() writes them too, except for negative buffer sizes and a negative CDR
  // trade-off.
  CORBA::Long dotted_decimal_ = 0;
  CORBA::Long no_name_lookups_ = 0;
  // Zero-filled, so a port of 0 stands for "not given".
  CORBA::UShort service_port_[ZOT::NO_OF_MCAST_SERVICES] = {};
  CORBA::Long nodelay_ = 1;
  CORBA::Long keepalive_ = 0;
  CORBA::Long dont_route_ = 0;
  // Unlike the socket buffer sizes below, this -1 is handed to the parameters as it stands.
  CORBA::Long ip_hop_limit_ = -1;
  bool ip_multicast_loop_ = true;
  // A negative size is not copied, so the parameters keep the value they already have.
  CORBA::Long rcv_sock_size_ = -1;
  CORBA::Long snd_sock_size_ = -1;
  bool ior_style_ = true;
  CORBA::Long cdr_tradeoff_ = 256;
  bool std_profile_components_ = true;
  CORBA::Long linger_timeout_ = -1;
  CORBA::Long accept_error_delay_ = 5;
  bool negotiate_codesets_ = true;
  bool use_parallel_connects_ = false;
};

// Tried in this order, each name as a prefix of the word: a longer name
// must come before a name it begins with.
const ZOT_ORB_Core::Init::Option ZOT_ORB_Core::Init::options[] = {
    {"-ORBDottedDecimalAddresses", &Init::dotted_decimal},
    {"-ORBNoServerSideNameLookups", &Init::no_name_lookups},
    {"-ORBNameServicePort", &Init::name_service_port},
    {"-ORBMulticastDiscoveryEndpoint", &Init::mcast_discovery_endpoint},
    {"-ORBNodelay", &Init::nodelay},
    {"-ORBKeepalive", &Init::keepalive},
    {"-ORBDontRoute", &Init::dont_route},
    {"-ORBIPHopLimit", &Init::ip_hop_limit},
    {"-ORBIPMulticastLoop", &Init::ip_multicast_loop},
    {"-ORBTradingServicePort", &Init::trading_service_port},
    {"-ORBImplRepoServicePort", &Init::implrepo_service_port},
    {"-ORBRcvSock", &Init::rcv_sock},
    {"-ORBSndSock", &Init::snd_sock},
    {"-ORBObjRefStyle", &Init::objref_style},
    {"-ORBCollocationStrategy", &Init::collocation_strategy},
    {"-ORBCollocation", &Init::collocation},
    {"-ORBIIOPClientPortBase", &Init::client_port_base},
    {"-ORBIIOPClientPortSpan", &Init::client_port_span},
    {"-ORBPreferredInterfaces", &Init::preferred_interfaces},
    {"-ORBPreferredInterface", &Init::preferred_interfaces},
    {"-ORBEnforcePreferredInterfaces", &Init::enforce_preferred_interfaces},
    {"-ORBEnforcePreferredInterface", &Init::enforce_preferred_interfaces},
    {"-ORBCDRTradeoff", &Init::cdr_tradeoff},
    {"-ORBInitRef", &Init::init_ref},
    {"-ORBDefaultInitRef", &Init::default_init_ref},
    {"-ORBStdProfileComponents", &Init::std_profile_components},
    {"-ORBAMICollocation", &Init::ami_collocation},
    {"-ORBResources", &Init::resources},
    {"-ORBLogFile", &Init::log_file},
    {"-ORBVerboseLogging", &Init::verbose},
    {"-ORBHandleLoggingStrategyEvents", &Init::logging_strategy_events},
    {"-ORBUseIMR", &Init::use_imr},
    {"-ORBIMREndpointsInIOR", &Init::imr_endpoints_in_ior},
    {"-ORBid", &Init::orbid},
    {"-ORBServerId", &Init::server_id},
    {"-ORBLingerTimeout", &Init::linger_timeout},
    {"-ORBAcceptErrorDelay", &Init::accept_error_delay},
    {"-ORBEndpoint", &Init::endpoint},
    {"-ORBListenEndpoints", &Init::endpoint},
    {"-ORBLaneEndpoint", &Init::lane_endpoint},
    {"-ORBLaneListenEndpoints", &Init::lane_endpoint},
    {"-ORBNoProprietaryActivation", &Init::no_proprietary_activation},
    {"-ORBUseSharedProfile", &Init::shared_profile},
    {"-ORBNegotiateCodesets", &Init::negotiate_codesets},
    {"-ORBUseParallelConnects", &Init::parallel_connects},
    {"-ORBParallelConnectDelay", &Init::parallel_connect_delay},
    {"-ORBSingleReadOptimization", &Init::single_read},
    {"-ORBDisableRTCollocation", &Init::disable_rt_collocation},
    {"-ORBUseLocalMemoryPool", &Init::local_memory_pool},
    {"-ORBMaxMessageSize", &Init::max_message_size},
    {"-ORBFTSendFullGroupTC", &Init::ft_send_full_group_tc},
    {"-ORBForwardInvocationOnObjectNotExist",
     &Init::forward_on_object_not_exist},
    {"-ORBForwardOnTransientLimit", &Init::forward_limit<4>},
    {"-ORBForwardOnCommFailureLimit", &Init::forward_limit<2>},
    {"-ORBForwardOnObjectNotExistLimit", &Init::forward_limit<1>},
    {"-ORBForwardOnInvObjrefLimit", &Init::forward_limit<8>},
    {"-ORBForwardOnReplyClosedLimit", &Init::forward_on_reply_closed},
    {"-ORBForwardDelay", &Init::forward_delay},
    {"-ORBForwardOnceOnObjectNotExist", &Init::forward_once<1>},
    {"-ORBForwardOnceOnCommFailure", &Init::forward_once<2>},
    {"-ORBForwardOnceOnTransient", &Init::forward_once<4>},
    {"-ORBForwardOnceOnInvObjref", &Init::forward_once<8>},
    {"-ORBAllowZIOPNoServerPolicies", &Init::ziop_no_server_policies},
    {"-ORBDynamicThreadPoolName", &Init::dynamic_thread_pool},
};

// Handlers that consume their own words.
namespace {
// Tested against the table's spelling, not the user's, so exact case is enough. The first 8
// characters, "-ORBLane", cover both lane options. A handler that calls consume() itself must be
// matched here, or read_options() would also use up the word after its value.
bool consumes_itself(const char *name) {
  return std::strcmp(name, "-ORBInitRef") == 0 ||
         std::strcmp(name, "-ORBLogFile") == 0 ||
         std::strncmp(name, "-ORBLane", 8) == 0;
}
} // namespace

// Walks the words once. A matching option is handled and used up, a word that does not start with
// "-ORB" is passed over for the application, and an unmatched "-ORB" word throws. Options take
// effect in command-line order, so for a plain setting the last one given wins.
void ZOT_ORB_Core::Init::read_options() {
  while (args_.is_anything_left()) {
    bool handled = false;
    for (const Option &option : options) {
      // A negative result means no match. Since a name matches as a prefix, "-ORBCollocation"
      // placed before "-ORBCollocationStrategy" would claim the longer word and take "Strategy" as
      // its value.
      if (args_.cur_arg_strncasecmp(option.name) < 0)
        continue;
      // A name without its value is used up; the later names are tried on
      // the next word.
      const char *const value = args_.get_the_parameter(option.name);
      if (value == nullptr)
        continue;
      (this->*option.handle)(value);
      if (!consumes_itself(option.name))
        consume();
      handled = true;
      // The first match wins; the next word starts again from the top of the table.
      break;
    }
    // When the last word is an option without its value, get_the_parameter() has used it up and no
    // current word is left for the tests below.
    if (handled || !args_.is_anything_left())
      continue;
    // Reached when no handler ran. The prefix is compared without regard to case, so "-orbFoo" is
    // refused as well.
    if (args_.cur_arg_strncasecmp("-ORB") >= 0)
      unknown_option();
    args_.ignore_arg();
  }
}

void ZOT_ORB_Core::Init::unknown_option() {
  // Said at every debug level: the exception alone does not name the word.
  const char *const word = args_.get_current();
  ZOTLIB_LOG(LM_ERROR, "ERROR: Unknown \"-ORB\" option <%s>.\n",
             word == nullptr ? "<NULL>" : word);
  bad_param();
}

// An unrecognised word leaves the strategy unchanged without a message, whereas collocation()
// below logs a warning.
void ZOT_ORB_Core::Init::collocation_strategy(const char *v) {
  if (is(v, "thru_poa"))
    core_.collocation_strategy_ = 1;
  else if (is(v, "direct"))
    core_.collocation_strategy_ = 2;
  else if (is(v, "best"))
    core_.collocation_strategy_ = 3;
}

// Two flags carry three choices: "global" sets both, "per-orb" sets the optimisation alone and
// "NO" clears both. Any other word is logged and keeps the earlier setting.
void ZOT_ORB_Core::Init::collocation(const char *v) {
  if (is(v, "global")) {
    core_.opt_for_collocation_ = true;
    core_.use_global_collocation_ = true;
  } else if (is(v, "NO")) {
    core_.opt_for_collocation_ = false;
    core_.use_global_collocation_ = false;
  } else if (is(v, "per-orb")) {
    core_.opt_for_collocation_ = true;
    core_.use_global_collocation_ = false;
  } else {
    ZOTLIB_LOG(LM_WARNING, "WARNING: Unknown option to '-ORBCollocation': %s\n",
               v);
  }
}

void ZOT_ORB_Core::Init::init_ref(const char *v) {
  // The split is at the first '=', so later ones stay in the URL: "A=b=c" gives the id "A" and the
  // URL "b=c".
  const char *const equal = std::strchr(v, '=');
  if (equal == nullptr) {
    // The first line is the one scripts know; the second spells it out.
    ZOTLIB_LOG(LM_ERROR,
               "Invalid ORBInitRef argument '%s'format is ObjectID=IOR\n"
               "'%s' has no '=': -ORBInitRef takes ObjectID=URL, as in "
               "NameService=corbaloc::127.0.0.1:2809/NameService\n",
               v, v);
    internal();
  }
  ZOT_ORB_Parameters::String id(v, static_cast<size_t>(equal - v));
  ZOT_ORB_Parameters::String url(equal + 1);
  bool added = false;
  try {
    // The insert does not overwrite: a second reference with the same id leaves the first in place
    // and is then refused as a duplicate.
    added = core_.init_ref_map_.insert(std::make_pair(id, url)).second;
  } catch (const std::bad_alloc &) {
    no_memory();
  }
  if (!added) {
    ZOTLIB_LOG(LM_ERROR, "Duplicate -ORBInitRef argument '%s'\n", v);
    internal();
  }
  // Comes last because the error messages above still print the word.
  consume();
}

void ZOT_ORB_Core::Init::logging_strategy_events(const char *v) {
  // Looks the strategy up by the name given as the value; if there is none, the option has no
  // effect.
  QEL_Logging_Strategy *const strategy =
      QEL_Dynamic_Service<QEL_Logging_Strategy>::instance(v);
  if (strategy != nullptr)
    strategy->reactor(core_.reactor());
}

// The lane name and its endpoint list are two words; a word in either
// place that begins with '-' (the name joined to the option included) is
// refused.
void ZOT_ORB_Core::Init::lane_endpoint(const char *lane_name) {
  if (args_.is_option_next())
    bad_param();
  const ZOT_ORB_Parameters::String lane(lane_name);
  consume();
  ZOT_ORB_Parameters::String endpoints;
  // When the command line ends after the lane name, the list stays empty and add_endpoints()
  // decides whether to accept it.
  if (args_.is_anything_left()) {
    if (args_.is_option_next())
      bad_param();
    endpoints.set(args_.get_current());
    consume();
  }
  core_.set_endpoint_helper(lane, endpoints);
}

// The order matters: the resource factory is checked before the reactor, and the later values are
// copied before the codeset step reads them. Ignoring SIGPIPE makes a write to a closed connection
// fail with EPIPE instead of ending the process; the setting applies to the whole process.
void ZOT_ORB_Core::Init::build() {
  // Runs after the options, so endpoints from the environment join those from the command line
  // rather than replacing them.
  environment_endpoints();
  ::signal(SIGPIPE, SIG_IGN);
  core_.parser_registry_.open(&core_);
  open_resource_factory();
  if (core_.reactor() == nullptr) {
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - %p\n",
               "ORB Core unable to initialize reactor");
    initialize();
  }
  open_server_factory();
  thread_per_connection_timeout();
  make_orb_object();
  copy_later_values();
  open_codeset_manager();
  open_protocols();
  // A missing client factory is tolerated, unlike the resource and server factories: the default
  // sync scope then keeps its earlier value.
  ZOT_Client_Strategy_Factory *const client = core_.client_factory();
  if (client != nullptr)
    core_.default_sync_scope_ = client->sync_scope();
  find_hooks();
  core_.services_callbacks_init();
}

void ZOT_ORB_Core::Init::environment_endpoints() {
  const char *const value = std::getenv("ZOT_ORBENDPOINT");
  // An unset variable is normal and adds nothing. One that is set must be accepted by
  // add_endpoints(), where 0 means success, or start-up stops.
  if (value == nullptr || params_.add_endpoints(default_lane, value) == 0)
    return;
  ZOTLIB_TRACE(0, LM_ERROR,
               "ERROR: Environment variable ZOT_ORBENDPOINT set to invalid "
               "value <%C>.\n",
               value);
  bad_param();
}

void ZOT_ORB_Core::Init::open_resource_factory() {
  ZOT_Resource_Factory *const factory = core_.resource_factory();
  if (factory == nullptr) {
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - %p\n",
               "ORB Core unable to find a Resource Factory instance");
    internal();
  }
  // Passes on the flag that -ORBUseLocalMemoryPool may have changed, which is one reason the
  // options must be read first.
  factory->use_local_memory_pool(core_.use_local_memory_pool_);
}

void ZOT_ORB_Core::Init::open_server_factory() {
  ZOT_Server_Strategy_Factory *const factory = core_.server_factory();
  if (factory == nullptr) {
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - %p\n",
               "ORB Core unable to find a Server Strategy Factory instance");
    internal();
  }
  factory->open(&core_);
}

// Connection threads get 5 seconds unless the server factory says
// otherwise; without a time-out the thread manager does not wait for them
// when it closes.
void ZOT_ORB_Core::Init::thread_per_connection_timeout() {
  // The factory is used without a null test because open_server_factory() has already thrown if
  // there was none. A result of -1 means no choice was made and selects the 5 second default, 0
  // means no time-out, and anything else is kept as it is.
  int use = core_.server_factory()->thread_per_connection_timeout(
      core_.thread_per_connection_timeout_);
  if (use == -1) {
    use = 1;
    core_.thread_per_connection_timeout_ = QEL_Time_Value(5, 0);
  }
  core_.thread_per_connection_use_timeout_ = use;
  if (use == 0)
    core_.thr_mgr_.wait_on_exit(false);
}

void ZOT_ORB_Core::Init::make_orb_object() {
  // The new ORB is made before the old one is released, so a failure here leaves the core holding
  // the ORB it had.
  CORBA::ORB_ptr const orb = CORBA::ORB::_zot_make_ORB(&core_);
  if (orb == nullptr)
    no_memory();
  CORBA::release(core_.orb_);
  core_.orb_ = orb;
  // Applies -ORBObjRefStyle, which had to wait because the ORB object did not exist while the
  // options were read.
  orb->_use_omg_ior_format(ior_style_);
}

void ZOT_ORB_Core::Init::copy_later_values() {
  params_.service_port(ZOT::MCAST_NAMESERVICE,
                       service_port_[ZOT::MCAST_NAMESERVICE]);
  if (service_port_[ZOT::MCAST_NAMESERVICE] != 0) {
    char url[256];
    std::snprintf(url, sizeof url, "mcast://:%d::",
                  static_cast<int>(service_port_[ZOT::MCAST_NAMESERVICE]));
    params_.default_init_ref(url);
  }
  params_.dotted_decimal_addresses(dotted_decimal_);
  params_.service_port(ZOT::MCAST_TRADINGSERVICE,
                       service_port_[ZOT::MCAST_TRADINGSERVICE]);
  params_.service_port(ZOT::MCAST_IMPLREPOSERVICE,
                       service_port_[ZOT::MCAST_IMPLREPOSERVICE]);
  // Either option is enough: with dotted decimal addresses on and -ORBNoServerSideNameLookups
  // absent, the result is still true.
  params_.incoming_by_dotted_decimal(no_name_lookups_ != 0 ||
                                     dotted_decimal_ != 0);
  params_.use_parallel_connects(use_parallel_connects_);
  params_.ip_multicast_loop(ip_multicast_loop_);
  params_.linger_timeout(linger_timeout_);
  params_.accept_error_delay(accept_error_delay_);
  params_.nodelay(nodelay_);
  params_.keepalive(keepalive_);
  params_.dont_route(dont_route_);
  params_.ip_hop_limit(ip_hop_limit_);
  // Zero is a real setting and is copied; a negative size leaves the parameter untouched.
  if (rcv_sock_size_ >= 0)
    params_.rcv_sock_size(rcv_sock_size_);
  if (snd_sock_size_ >= 0)
    params_.snd_sock_size(snd_sock_size_);
  // Without the option, the default of 256 is written here; a negative value from the option keeps
  // what the parameters had.
  if (cdr_tradeoff_ >= 0)
    params_.cdr_tradeoff(cdr_tradeoff_);
  params_.std_profile_components(std_profile_components_);
  params_.negotiate_codesets(negotiate_codesets_);
}

void ZOT_ORB_Core::Init::open_codeset_manager() {
  // A manager the core already holds is kept. If the factory supplies none, negotiation is
  // switched off in the parameters, so code that reads them later does not count on a manager.
  if (params_.negotiate_codesets() && core_.codeset_manager_ == nullptr) {
    core_.codeset_manager_.reset(core_.resource_factory()->codeset_manager());
    if (core_.codeset_manager_ == nullptr)
      params_.negotiate_codesets(false);
  }
  // Both tests are needed: a manager left from before must not be opened when negotiation is off.
  // The message below therefore also appears when the user turned negotiation off.
  if (core_.codeset_manager_ != nullptr && params_.negotiate_codesets()) {
    core_.codeset_manager_->open(core_);
    return;
  }
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - ORB_Core: Codeset Manager not available\n");
}

void ZOT_ORB_Core::Init::open_protocols() {
  ZOT_Resource_Factory *const factory = core_.resource_factory();
  // The protocol factories must be initialised before they are fetched below; -1 ends start-up
  // with INITIALIZE.
  if (factory->init_protocol_factories() == -1)
    initialize();
  core_.protocol_factories_ = factory->get_protocol_factories();
  core_.flushing_strategy_.reset(factory->create_flushing_strategy());
  // A flush that waits for the reactor turns the ORB's own event loop, one
  // pass at a time as perform_work() does; an ORB that has shut down runs
  // no loop any more, and the flush fails rather than waiting on.
  if (ZOT_Flushing_Strategy *const flushing = core_.flushing_strategy_.get()) {
    // The callback captures this plain pointer, not the Init object, which is a local of init()
    // and is gone once start-up ends. The core itself must outlive any call to the callback.
    ZOT_ORB_Core *const core = &core_;
    flushing->event_loop_pass([core](QEL_Time_Value *max_wait_time) {
      if (core->has_shutdown()) {
        // errno is set so that the caller of the failed flush can tell a shut-down ORB from other
        // errors.
        errno = ESHUTDOWN;
        return -1;
      }
      // The 1 limits run() to a single pass, so control returns to the waiting flush, which can
      // check whether it is done.
      return core->run(max_wait_time, 1);
    });
  }
}

// The three services are looked up by name in this core's own service configuration. Each is
// optional: one that is not found is skipped without an error.
void ZOT_ORB_Core::Init::find_hooks() {
  const QEL_Service_Gestalt *const gestalt = core_.configuration();
  core_.protocols_hooks_ = QEL_Dynamic_Service<ZOT_Protocols_Hooks>::instance(
      gestalt, params_.protocols_hooks_name());
  if (core_.protocols_hooks_ != nullptr)
    core_.protocols_hooks_->init_hooks(&core_);
  QEL_Service_Object *const adapters =
      QEL_Dynamic_Service<QEL_Service_Object>::instance(
          gestalt, params_.poa_factory_name());
  if (adapters != nullptr)
    adapters->init(0, nullptr);
  const ZOT_ORB_Core_Static_Resources *const names =
      ZOT_ORB_Core_Static_Resources::instance();
  if (names != nullptr)
    core_.network_priority_protocols_hooks_ =
        QEL_Dynamic_Service<ZOT_Network_Priority_Protocols_Hooks>::instance(
            gestalt, names->network_priority_protocols_hooks_name_.c_str());
  // Tests the member rather than the lookup result: when the static resources are absent, the
  // member keeps its earlier value and that is what gets initialised.
  if (core_.network_priority_protocols_hooks_ != nullptr)
    core_.network_priority_protocols_hooks_->init_hooks(&core_);
}

// Returns 0 on success and reports failure by exception. The guard holds the lock through both the
// options and the build, and gives it up when an exception leaves the function.
int ZOT_ORB_Core::init(int &argc, char *argv[]) {
  Init start(*this, argc, argv);
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  // The ORB would be handed out shut down for good: a failure must show.
  if (!guard.locked())
    internal();
  // Read before the options so that -ORBUseIMR has the last word.
  const char *const use_imr = std::getenv("ZOT_USE_IMR");
  if (use_imr != nullptr)
    use_implrepo_ = number(use_imr);
  start.read_options();
  start.build();
  // Cleared last, so an exception in the steps above leaves the flag as it was. The release order
  // lets a thread that reads false with acquire order also see the parts built before it.
  has_shutdown_.store(false, std::memory_order_release);
  return 0;
}

// Either returns 0 or throws BAD_PARAM, so the option handlers can ignore the result. The list is
// logged first because the exception does not carry it.
int ZOT_ORB_Core::set_endpoint_helper(
    const ZOT_ORB_Parameters::String &lane,
    const ZOT_ORB_Parameters::String &endpoints) {
  if (orb_params_.add_endpoints(lane, endpoints) == 0)
    return 0;
  ZOTLIB_LOG(LM_ERROR, "(%P|%t) Invalid endpoint(s) specified: <%C>.\n",
             endpoints.c_str());
  bad_param();
}

// Called as the last step of build(), once the factories, protocols and hooks are in place.
void ZOT_ORB_Core::services_callbacks_init() {
  ft_service_.init(this);
}
