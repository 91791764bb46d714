/*
 * Turns configuration words into a few integer settings and later builds the client's
 * multiplexing, waiting and connecting strategies from them. init hands the words to parse_args,
 * whose walker calls parse_option; that stores the index of an accepted word, and the create
 * methods compare the same number with an enum value. The fields have no lock here, so parsing has
 * to come before the create calls that should see it. The wait setting reaches beyond its own
 * create method: it also decides the multiplexing, the callback answer and a flag of one connect
 * strategy.
 */
#include "zot/orb/Default_Client_Strategy_Factory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qel/OS_Errno.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Null_Mutex.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "zot/transport/Blocked_Connect_Strategy.h"
#include "zot/types/Debug.h"
#include "zot/transport/Exclusive_TMS.h"
#include "zot/transport/LF_Connect_Strategy.h"
#include "zot/transport/Muxed_TMS.h"
#include "zot/orb/ORB_Option_Values.h"
#include "zot/transport/Reactive_Connect_Strategy.h"
#include "zot/transport/Wait_On_LF_No_Upcall.h"
#include "zot/transport/Wait_On_Leader_Follower.h"
#include "zot/transport/Wait_On_Reactor.h"
#include "zot/transport/Wait_On_Read.h"

namespace {

using QEL_OS::new_or_enomem;

using ZOT::details::option_is;

// The index of `value` among `words` (compared without case), or -1.
template <size_t N> int word_index(const char *value, const char *(&words)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (option_is(value, words[i]))
      return static_cast<int>(i);
  return -1;
}

// kind is the index into forward_on_exception_limit. 0 is taken by the reply-closed limit, which
// has a field of its own, so a row for an exception must not have kind 0.
struct Retry_Option {
  const char *name;
  int kind; // 0: the reply-closed limit
};

const Retry_Option retry_options[] = {
    {"-ORBForwardOnCommFailureLimit", ZOT::FOE_COMM_FAILURE},
    {"-ORBForwardOnTransientLimit", ZOT::FOE_TRANSIENT},
    {"-ORBForwardOnObjectNotExistLimit", ZOT::FOE_OBJECT_NOT_EXIST},
    {"-ORBForwardOnInvObjrefLimit", ZOT::FOE_INV_OBJREF},
    {"-ORBForwardOnReplyClosedLimit", 0},
};

} // namespace

// The base class has its destructor defined here as well; a second definition elsewhere would
// break the link.
ZOT_Client_Strategy_Factory::~ZOT_Client_Strategy_Factory() = default;

ZOT_Default_Client_Strategy_Factory::~ZOT_Default_Client_Strategy_Factory() =
    default;

int ZOT_Default_Client_Strategy_Factory::init(int argc, char *argv[]) {
  return parse_args(argc, argv);
}

int ZOT_Default_Client_Strategy_Factory::parse_args(int argc, char *argv[]) {
  ZOT::details::walk_options(argc, argv,
                             [this](const char *option, char *value) {
                               return parse_option(option, value);
                             });
  // Unknown options and refused values are only logged, so they do not make init fail; the
  // settings concerned keep their earlier values.
  return 0;
}

int ZOT_Default_Client_Strategy_Factory::parse_option(const char *option,
                                                      char *value) {
  // Every option takes the next word; as the last word it does nothing.
  auto words = [&](const char *shown, int &field, auto &list) {
    // A missing value leaves the field alone without a message; an unknown word leaves it alone
    // too, but is logged.
    if (value == nullptr)
      return;
    const int index = word_index(value, list);
    if (index == -1)
      report_option_value_error(shown, value);
    else
      field = index;
  };

  // Both names set the same field, so if both are given the later one wins.
  if (option_is(option, "-ORBClientConnectionHandler") ||
      option_is(option, "-ORBWaitStrategy")) {
    // The order must match enum Wait, because the index is stored as the setting: "RW" is found at
    // 2, and WAIT_RW is 2. The same holds for the mux, lock and connect lists below and their
    // enums.
    static const char *list[] = {"MT", "ST", "RW", "MT_NOUPCALL"};
    words("-ORBClientConnectionHandler", wait_strategy_, list);
  } else if (option_is(option, "-ORBTransportMuxStrategy")) {
    static const char *list[] = {"MUXED", "EXCLUSIVE"};
    words(option, transport_mux_strategy_, list);
  } else if (option_is(option, "-ORBTransportMuxStrategyLock")) {
    static const char *list[] = {"null", "thread"};
    words(option, muxed_strategy_lock_type_, list);
  } else if (option_is(option, "-ORBConnectStrategy")) {
    static const char *list[] = {"Blocked", "Reactive", "LF"};
    words(option, connect_strategy_, list);
  } else if (option_is(option, "-ORBDefaultSyncScope")) {
    static const char *list[] = {"none", "transport", "server", "target"};
    // The helper writes through an int reference and the field is a Short, hence the local. It
    // starts from the current scope, so a missing or unknown value writes the old scope back.
    int scope = sync_scope_;
    words(option, scope, list);
    sync_scope_ = static_cast<CORBA::Short>(scope);
  } else if (option_is(option, "-ORBReplyDispatcherTableSize")) {
    // The number is stored as it comes, even zero or below; only create_transport_mux_strategy
    // corrects it.
    if (value != nullptr)
      reply_dispatcher_table_size_ = ZOT::details::option_long(value);
  } else if (std::strcmp(option, "-ORBConnectionHandlerCleanup") == 0) {
    if (value == nullptr)
      return 2;
    if (std::strcmp(value, "0") == 0 || option_is(value, "false"))
      use_cleanup_options_ = false;
    else if (std::strcmp(value, "1") == 0 || option_is(value, "true"))
      use_cleanup_options_ = true;
    else
      report_option_value_error(option, value);
  } else {
    for (const Retry_Option &retry : retry_options) {
      // strcmp makes case count here, unlike the options above that go through option_is.
      if (std::strcmp(option, retry.name) != 0)
        continue;
      if (value == nullptr)
        return 2;
      char *end = nullptr;
      const int32_t limit = ZOT::details::option_long(value, &end);
      // Accepted only if the number takes up the whole word: "5x" leaves end at the "x", and a
      // word without digits leaves end at its start. Both are logged and the old limit stays.
      if (end == value || *end != '\0')
        report_option_value_error(option, value);
      else if (retry.kind == 0)
        invocation_retry_params_.forward_on_reply_closed_limit = limit;
      else
        invocation_retry_params_.forward_on_exception_limit[retry.kind] = limit;
      return 2;
    }
    // Not an option of this factory: the word alone is consumed.
    if (ZOT::details::is_orb_option(option))
      ZOTLIB_LOG(LM_ERROR, "Client_Strategy_Factory - unknown option <%s>\n",
                 option);
    else
      ZOTLIB_LOG(LM_DEBUG, "Client_Strategy_Factory - ignoring option <%s>\n",
                 option);
    return 1;
  }
  return 2;
}

void ZOT_Default_Client_Strategy_Factory::report_option_value_error(
    const char *option_name, const char *option_value) {
  ZOTLIB_LOG(LM_DEBUG,
             "Client_Strategy_Factory - unknown argument <%s> for "
             "<%s>\n",
             option_value, option_name);
}

ZOT_Transport_Mux_Strategy *
ZOT_Default_Client_Strategy_Factory::create_transport_mux_strategy(
    ZOT_Transport *transport) {
  // A thread that waits by reading the socket itself reads whatever comes:
  // on a connection shared with other callers it would take their replies
  // and then block for its own, which another one took. Its connections
  // carry one call at a time.
  if (transport_mux_strategy_ == MUXED && wait_strategy_ != WAIT_RW) {
    // The lock is made first because the strategy takes it in its constructor. Until a strategy
    // exists the lock belongs to this method, which is why it is deleted below when the strategy
    // cannot be allocated.
    QEL_Lock *const lock = create_transport_mux_strategy_lock();
    if (lock == nullptr)
      return nullptr;
    // A size of 0 or below becomes 1. Without that test the cast would turn -1 into the largest
    // size_t.
    ZOT_Transport_Mux_Strategy *const tms = new_or_enomem<ZOT_Muxed_TMS>(
        transport, lock,
        static_cast<size_t>(reply_dispatcher_table_size_ > 0
                                ? reply_dispatcher_table_size_
                                : 1));
    if (tms == nullptr)
      delete lock;
    return tms;
  }
  // MUXED gets this far only together with WAIT_RW, and is then served as EXCLUSIVE.
  if (transport_mux_strategy_ == MUXED || transport_mux_strategy_ == EXCLUSIVE)
    return new_or_enomem<ZOT_Exclusive_TMS>(transport);
  return nullptr;
}

QEL_Lock *
ZOT_Default_Client_Strategy_Factory::create_transport_mux_strategy_lock() {
  if (muxed_strategy_lock_type_ == NULL_LOCK)
    return new_or_enomem<QEL_Lock_Adapter<QEL_Null_Mutex>>();
  if (muxed_strategy_lock_type_ == THREAD_LOCK)
    return new_or_enomem<QEL_Lock_Adapter<QEL_Recursive_Thread_Mutex>>();
  return nullptr;
}

int ZOT_Default_Client_Strategy_Factory::reply_dispatcher_table_size() const {
  return reply_dispatcher_table_size_;
}

ZOT_Wait_Strategy *ZOT_Default_Client_Strategy_Factory::create_wait_strategy(
    ZOT_Transport *transport) {
  switch (wait_strategy_) {
  case WAIT_MT:
    return new_or_enomem<ZOT_Wait_On_Leader_Follower>(transport);
  case WAIT_ST:
    return new_or_enomem<ZOT_Wait_On_Reactor>(transport);
  case WAIT_RW:
    return new_or_enomem<ZOT_Wait_On_Read>(transport);
  case WAIT_MT_NOUPCALL:
    return new_or_enomem<ZOT::Wait_On_LF_No_Upcall>(transport);
  default:
    return nullptr;
  }
}

ZOT_Connect_Strategy *
ZOT_Default_Client_Strategy_Factory::create_connect_strategy(
    ZOT_ORB_Core *orb_core) {
  switch (connect_strategy_) {
  case BLOCKED:
    return new_or_enomem<ZOT_Blocked_Connect_Strategy>(orb_core);
  case REACTIVE:
    return new_or_enomem<ZOT_Reactive_Connect_Strategy>(orb_core);
  case LEADER_FOLLOWER:
    // The flag is true only for the "MT_NOUPCALL" wait setting, so that option changes connecting
    // as well as waiting for replies.
    return new_or_enomem<ZOT_LF_Connect_Strategy>(
        orb_core, wait_strategy_ == WAIT_MT_NOUPCALL);
  default:
    return nullptr;
  }
}

int ZOT_Default_Client_Strategy_Factory::connect_strategy() const {
  return connect_strategy_;
}

bool ZOT_Default_Client_Strategy_Factory::allow_callback() {
  // Only "RW" answers false; the other three wait settings, "ST" among them, allow callbacks.
  return wait_strategy_ != WAIT_RW;
}

bool ZOT_Default_Client_Strategy_Factory::use_cleanup_options() const {
  return use_cleanup_options_;
}

// The reference is to the factory's own field: it must not outlive the factory, and options parsed
// later show through it.
const ZOT::Invocation_Retry_Params &
ZOT_Default_Client_Strategy_Factory::invocation_retry_params() const {
  return invocation_retry_params_;
}

CORBA::Short ZOT_Default_Client_Strategy_Factory::sync_scope() const {
  return sync_scope_;
}

QEL_STATIC_SVC_DEFINE(ZOT_Default_Client_Strategy_Factory,
                      "Client_Strategy_Factory", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Default_Client_Strategy_Factory)
