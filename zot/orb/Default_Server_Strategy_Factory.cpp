/*
 * Turns the words of a service directive into the connection, thread and object-map settings of a
 * server, which the getters then hand out. init passes the argument vector through parse_args to
 * parse_option, which takes one option with its value and returns how many words it used. An
 * option without a value leaves its member as it was. A repeated option replaces the earlier
 * setting, except for the thread flags, which only accumulate. The options therefore have to be
 * read before the getters can reflect them.
 */
#include "zot/orb/Default_Server_Strategy_Factory.h"

#include <cstring>

#include "qel/OS_NS_Thread.h"
#include "zot/types/Debug.h"
#include "zot/orb/ORB_Option_Values.h"

namespace {

using ZOT::details::option_is;

struct Flag_Word {
  const char *word;
  int bit;
};

// tokenize searches this table for each piece, so a further flag word needs only a row here.
const Flag_Word flag_words[] = {{"THR_DETACHED", THR_DETACHED},
                                {"THR_BOUND", THR_BOUND},
                                {"THR_NEW_LWP", THR_NEW_LWP},
                                {"THR_SUSPENDED", THR_SUSPENDED},
                                {"THR_DAEMON", THR_DAEMON}};

// One demultiplexing option. The member pointer lets a single loop in parse_option serve every
// row, and active_allowed says whether the word "active" is accepted for it; where it is false,
// "active" is reported like any unknown value.
struct Lookup_Option {
  const char *name;
  bool active_allowed;
  CORBA::Long
      ZOT_Server_Strategy_Factory::Active_Object_Map_Creation_Parameters::*
          field;
};

typedef ZOT_Server_Strategy_Factory::Active_Object_Map_Creation_Parameters
    Parameters;

const Lookup_Option lookup_options[] = {
    {"-ORBUseridPolicyDemuxStrategy", false,
     &Parameters::object_lookup_strategy_for_user_id_policy_},
    {"-ORBSystemidPolicyDemuxStrategy", true,
     &Parameters::object_lookup_strategy_for_system_id_policy_},
    {"-ORBPersistentidPolicyDemuxStrategy", false,
     &Parameters::poa_lookup_strategy_for_persistent_id_policy_},
    {"-ORBTransientidPolicyDemuxStrategy", true,
     &Parameters::poa_lookup_strategy_for_transient_id_policy_},
    {"-ORBUniqueidPolicyReverseDemuxStrategy", false,
     &Parameters::reverse_object_lookup_strategy_for_unique_id_policy_},
};

const struct {
  const char *name;
  CORBA::Long Parameters::*field;
} long_options[] = {
    {"-ORBActiveHintInIds", &Parameters::use_active_hint_in_ids_},
    {"-ORBActiveHintInPOANames", &Parameters::use_active_hint_in_poa_names_},
    {"-ORBAllowReactivationOfSystemids",
     &Parameters::allow_reactivation_of_system_ids_},
};

} // namespace

ZOT_Default_Server_Strategy_Factory::~ZOT_Default_Server_Strategy_Factory() =
    default;

int ZOT_Default_Server_Strategy_Factory::init(int argc, char *argv[]) {
  return parse_args(argc, argv);
}

int ZOT_Default_Server_Strategy_Factory::parse_args(int argc, char *argv[]) {
  ZOT::details::walk_options(argc, argv,
                             [this](const char *option, char *value) {
                               return parse_option(option, value);
                             });
  return 0;
}

int ZOT_Default_Server_Strategy_Factory::parse_option(const char *option,
                                                      char *value) {
  // The map parameters are inherited from the base class, so these options write straight into
  // what users of the base read.
  Parameters &p = active_object_map_creation_parameters_;
  if (option_is(option, "-ORBConcurrency")) {
    if (value == nullptr)
      return 2;
    if (option_is(value, "reactive"))
      activate_server_connections_ = 0;
    else if (option_is(value, "thread-per-connection"))
      activate_server_connections_ = 1;
    else
      report_option_value_error(option, value);
  } else if (option_is(option, "-ORBThreadPerConnectionTimeout")) {
    if (value == nullptr)
      return 2;
    // "infinite" sets only the kind to 0 and leaves the stored time alone, while 500 sets the kind
    // to 1 and the time to 500 milliseconds. Without this option the kind stays -1.
    if (option_is(value, "infinite")) {
      thread_per_connection_timeout_kind_ = 0;
    } else {
      thread_per_connection_timeout_kind_ = 1;
      thread_per_connection_timeout_.msec(ZOT::details::option_long(value));
    }
  } else if (option_is(option, "-ORBTableSize") ||
             option_is(option, "-ORBActiveObjectMapSize")) {
    if (value != nullptr)
      p.active_object_map_size_ = ZOT::details::option_ulong(value);
  } else if (option_is(option, "-ORBPOAMapSize")) {
    if (value != nullptr)
      p.poa_map_size_ = ZOT::details::option_ulong(value);
  } else if (option_is(option, "-ORBThreadFlags")) {
    if (value != nullptr)
      tokenize(value);
  } else {
    for (const auto &o : long_options)
      if (option_is(option, o.name)) {
        if (value != nullptr)
          p.*o.field = ZOT::details::option_long(value);
        // The option is recognised even when its value is missing, so it must not fall through to
        // the unknown-option message below.
        return 2;
      }
    for (const Lookup_Option &o : lookup_options)
      if (option_is(option, o.name)) {
        if (value == nullptr)
          return 2;
        // The stored codes are 0 for linear, 1 for dynamic and 2 for active. An unknown word
        // leaves the field unchanged.
        if (option_is(value, "dynamic"))
          p.*o.field = 1;
        else if (option_is(value, "linear"))
          p.*o.field = 0;
        else if (o.active_allowed && option_is(value, "active"))
          p.*o.field = 2;
        else
          report_option_value_error(option, value);
        return 2;
      }
    // Not an option of this factory: the word alone is consumed.
    if (ZOT::details::is_orb_option(option))
      ZOTLIB_LOG(LM_ERROR, "Server_Strategy_Factory - unknown option <%s>\n",
                 option);
    else
      ZOTLIB_LOG(LM_DEBUG, "Server_Strategy_Factory - ignoring option <%s>\n",
                 option);
    // The following word may itself be an option, so it is not skipped. With "-ORBFoo 5", "5" is
    // offered next as an option of its own and ignored.
    return 1;
  }
  return 2;
}

// Splits in place: strtok_r overwrites the separators, so "THR_NEW_LWP|THR_DAEMON" is left reading
// "THR_NEW_LWP" and the text must be writable. Empty pieces vanish, but blanks are not trimmed, so
// "THR_BOUND |THR_DAEMON" sets only the second bit. Bits are added to the defaults; no word can
// clear one.
void ZOT_Default_Server_Strategy_Factory::tokenize(char *flags) {
  char *saved = nullptr;
  for (char *piece = ::strtok_r(flags, "|", &saved); piece != nullptr;
       piece = ::strtok_r(nullptr, "|", &saved))
    for (const Flag_Word &w : flag_words)
      if (std::strcmp(piece, w.word) == 0)
        thread_flags_ |= w.bit;
}

void ZOT_Default_Server_Strategy_Factory::report_option_value_error(
    const char *option_name, const char *option_value) {
  ZOTLIB_LOG(LM_DEBUG,
             "Server_Strategy_Factory - unknown argument <%s> for "
             "<%s>\n",
             option_value, option_name);
}

int ZOT_Default_Server_Strategy_Factory::open(ZOT_ORB_Core *) {
  return 0;
}

int ZOT_Default_Server_Strategy_Factory::activate_server_connections() {
  return activate_server_connections_;
}

// The time is copied out whatever the kind, so a caller has to look at the returned kind before
// relying on it.
int ZOT_Default_Server_Strategy_Factory::thread_per_connection_timeout(
    QEL_Time_Value &timeout) {
  timeout = thread_per_connection_timeout_;
  return thread_per_connection_timeout_kind_;
}

int ZOT_Default_Server_Strategy_Factory::server_connection_thread_flags() {
  return thread_flags_;
}

int ZOT_Default_Server_Strategy_Factory::server_connection_thread_count() {
  return 1;
}

// Directives find the factory by this name, so changing it would cut them off from these options.
QEL_STATIC_SVC_DEFINE(ZOT_Default_Server_Strategy_Factory,
                      "Server_Strategy_Factory", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Default_Server_Strategy_Factory)
