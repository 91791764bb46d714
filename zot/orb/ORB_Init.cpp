// CORBA::ORB_init and its helpers: the one way an application gets an
// ORB, made once per id.

#include "zot/orb/ORB_Init.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Arg_Shifter.h"
#include "qel/Guard_T.h"
#include "qel/Log_Msg.h"
#include "qel/Object_Manager.h"
#include "qel/Service_Config.h"
#include "zot/types/Debug.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORBInitializer_Registry_Adapter.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/ORB_Constants.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/ORB_Services.h"
#include "zot/orb/Service_Loading.h"
#include "zot/orb/ORB_Table.h"
#include "zot/orb/Singleton_Manager.h"
#include "zot/types/SystemException.h"

namespace {

[[noreturn]] void no_memory() {
  throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, ENOMEM),
                         CORBA::COMPLETED_NO);
}

// The error becomes part of the minor code, which lets a caller tell the causes apart. Because
// this never returns, find_orb_context can end on a call to it without a return statement.
[[noreturn]] void bad_gestalt(int error) {
  throw CORBA::BAD_PARAM(CORBA::SystemException::_zot_minor_code(
                             ZOT::ORB_CORE_INIT_LOCATION_CODE, error),
                         CORBA::COMPLETED_NO);
}

// A count of 0 goes with no vector or an empty first word; any other
// count needs a vector with a first word.
void check_arguments(int argc, char **argv) {
  const bool named = argv != nullptr && argv[0] != nullptr;
  // With argc 0, a vector starting with "prog" is refused but one starting with "" passes; with
  // argc 2, a null vector or a null first word is refused.
  const bool bad = argc == 0 ? named && argv[0][0] != '\0' : !named;
  if (bad)
    throw CORBA::BAD_PARAM(CORBA::SystemException::_zot_minor_code(0, EINVAL),
                           CORBA::COMPLETED_NO);
}

// The process's or the new ORB's service configuration failed.
[[noreturn]] void services_failed() {
  ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) %p\n",
             "Unable to initialize the Service Configurator");
  throw CORBA::INITIALIZE(CORBA::SystemException::_zot_minor_code(
                              ZOT::ORB_CORE_INIT_LOCATION_CODE, 0),
                          CORBA::COMPLETED_NO);
}

// The initializer registry, cached in the core (filled under its lock).
ZOT::ORBInitializer_Registry_Adapter *initializer_registry(ZOT_ORB_Core &core) {
  // The lock spans both the look at the cache and the filling of it, so two threads cannot both
  // find it empty and fill it. If the lock cannot be had the answer is null, and ORB_init then
  // goes on without initializers.
  QEL_Guard<QEL_Thread_Mutex> guard(core.lock());
  if (!guard.locked())
    return nullptr;
  ZOT::ORBInitializer_Registry_Adapter *const cached =
      core.orbinitializer_registry();
  return cached != nullptr ? cached : core.orbinitializer_registry_i();
}

} // namespace

namespace ZOT {

bool parse_orb_opt(QEL_Argv_Type_Converter &command_line, const char *opt_name,
                   QEL_String_Base<char> &opt_value) {
  // A value the caller already has wins, and the option then stays in the vector. So an orb_name
  // given to ORB_init overrides -ORBid.
  if (opt_value.length() != 0)
    return false;
  QEL_Arg_Shifter args(command_line.get_argc(), command_line.get_TCHAR_argv());
  const size_t name_length = std::strlen(opt_name);
  bool found = false;
  while (args.is_anything_left()) {
    const char *const word = args.get_current();
    // The whole word is tested first, because the prefix test below would match it too and store
    // an empty value.
    if (strcasecmp(word, opt_name) == 0) {
      args.consume_arg();
      // An option with no value after it is still removed and reported as found, but opt_value
      // keeps what it had.
      if (args.is_parameter_next()) {
        opt_value.set(args.get_current());
        args.consume_arg();
      }
      found = true;
    } else if (strncasecmp(word, opt_name, name_length) == 0) {
      // For "-ORBid" the length is 6, so "-ORBidmain" yields "main", and the single word "-ORBid
      // main" yields the same once the blank is skipped. found is not set on this path.
      const char *value = word + name_length;
      if (*value == ' ')
        ++value;
      opt_value.set(value);
      args.consume_arg();
    } else {
      args.ignore_arg();
    }
  }
  return found;
}

QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt>
find_orb_context(const QEL_String_Base<char> &orbconfig_string) {
  const char *const value = orbconfig_string.c_str();
  if (strcasecmp(value, "LOCAL") == 0) {
    QEL_Service_Gestalt *const own =
        new (std::nothrow) QEL_Service_Gestalt(256, true, true);
    if (own == nullptr)
      no_memory();
    return QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt>(own);
  }
  if (strcasecmp(value, "CURRENT") == 0)
    return QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt>(
        QEL_Service_Config::current());
  // An ORB started without -ORBGestalt arrives here with an empty value and so shares the
  // process's gestalt.
  if (*value == '\0' || strcasecmp(value, "GLOBAL") == 0)
    return QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt>(
        QEL_Service_Config::global());
  // The prefix is 4 characters long, so "ORB:main" looks up the id "main". Unlike the words above,
  // the prefix must match in case.
  if (std::strncmp(value, "ORB:", 4) == 0) {
    ORB_Table *const table = ORB_Table::instance();
    ZOT_ORB_Core_Auto_Ptr shared(table == nullptr ? nullptr
                                                  : table->find(value + 4));
    if (shared.get() != nullptr)
      return QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt>(
          shared->configuration());
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ERROR: Unable to find ORB: %s. Invalid shared configuration "
                 "argument \"%s\"\n",
                 value + 4, value);
    // ENOTSUP marks a well-formed value whose ORB is not in the table; EINVAL below marks a value
    // of no known form.
    bad_gestalt(ENOTSUP);
  }
  ZOTLIB_TRACE(0, LM_ERROR, "ERROR: -ORBGestalt unknown value <%s>\n", value);
  bad_gestalt(EINVAL);
}

} // namespace ZOT

namespace CORBA {

ORB_ptr ORB_init(int &argc, char **argv, const char *orb_name) {
  // Comes first because the steps below hand the count and vector on, so bad arguments are refused
  // before any service is opened.
  check_arguments(argc, argv);
  // Directives or service options of the first ORB that failed: the
  // process's services are set up without them, and no ORB is made. A
  // set-up that failed altogether raises the same, for every ORB.
  if (ZOT::ORB::open_global_services(argc, argv) != 0)
    services_failed();
  QEL_Argv_Type_Converter command_line(argc, argv);
  QEL_String_Base<char> orbid(orb_name != nullptr ? orb_name : "");
  ZOT::parse_orb_opt(command_line, "-ORBid", orbid);
  ZOT::ORB_Table *const table = ZOT::ORB_Table::instance();
  if (table == nullptr)
    no_memory();
  {
    // An ORB already in the table is returned before -ORBGestalt is read, so for a known id that
    // option has no effect and is not taken out of the vector.
    ZOT_ORB_Core_Auto_Ptr found(table->find(orbid.c_str()));
    if (found.get() != nullptr)
      return ORB::_duplicate(found->orb());
  }
  QEL_String_Base<char> gestalt_name;
  ZOT::parse_orb_opt(command_line, "-ORBGestalt", gestalt_name);
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt =
      ZOT::find_orb_context(gestalt_name);
  ZOT_ORB_Core *const made =
      new (std::nothrow) ZOT_ORB_Core(orbid.c_str(), gestalt);
  if (made == nullptr)
    no_memory();
  // Takes charge of the core at once, so an exception from any later step releases it.
  ZOT_ORB_Core_Auto_Ptr core(made);
  // Until this returns the core's gestalt is the thread's; it is restored
  // before the core goes, should start-up fail.
  QEL_Service_Config_Guard use_orb_services(core->configuration());
  // count is a reference into the converter, so when a step below removes words, the steps after
  // it see the shortened vector.
  int &count = command_line.get_argc();
  char **const words = command_line.get_TCHAR_argv();
  if (ZOT::ORB::open_services(gestalt, count, words) != 0)
    services_failed();
  ZOT::ORBInitializer_Registry_Adapter *const registry =
      initializer_registry(*core);
  ULong slot_id = 0;
  // Initializers run on both sides of core->init(). The count returned here and the same slot_id
  // are carried to post_init, so the two calls belong together; without a registry both are
  // skipped.
  const size_t pre_init_count =
      registry == nullptr
          ? 0
          : registry->pre_init(core.get(), count, words, slot_id);
  core->init(count, words);
  if (registry != nullptr)
    registry->post_init(pre_init_count, core.get(), count, words, slot_id);
  ZOTLIB_TRACE(2, LM_DEBUG, "ZOT (%P|%t) - Created new ORB <%s>\n",
               orbid.c_str());
  // The table gets the core last, after post_init, so a start-up that throws earlier leaves no
  // entry under this id and other callers cannot find a half-made ORB.
  if (table->bind(orbid.c_str(), core.get()) != 0)
    throw INTERNAL(0, COMPLETED_NO);
  // The caller gets a reference of its own, to be released separately from the hold that core
  // gives up on return.
  return ORB::_duplicate(core->orb());
}

} // namespace CORBA

namespace PortableInterceptor {

void register_orb_initializer(ORBInitializer *init) {
  {
    // The guard covers only this block and is released before the registry is looked up or loaded.
    // A failed pre-initialization is logged and registration still goes on.
    QEL_Static_Object_Guard guard;
    if (!guard.locked())
      return;
    ZOT_Singleton_Manager *const manager = ZOT_Singleton_Manager::instance();
    if (manager == nullptr || manager->init() == -1)
      ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - register_orb_initializer: Unable "
                           "to pre-initialize ZOT\n");
  }
  // Found, or loaded once for the process, as the ORB core loads it.
  ZOT::ORBInitializer_Registry_Adapter *const registry =
      ZOT::load_service<ZOT::ORBInitializer_Registry_Adapter>(
          QEL_Service_Config::current(), "ORBInitializer_Registry",
          "dynamic ORBInitializer_Registry Service_Object * "
          "ZOT_PI:_make_ORBInitializer_Registry() \"\"",
          true);
  // Raised instead of merely logged, since otherwise the application would go on to make ORBs
  // without knowing that init was never registered.
  if (registry == nullptr) {
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) %p\n",
               "ERROR: ORBInitializer Registry unable to find the "
               "ORBInitializer Registry instance");
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  }
  // Only ORBs made after this call can run init, because ORB_init calls the registry while it
  // makes a new ORB and not when it returns an existing one.
  registry->register_orb_initializer(init);
}

} // namespace PortableInterceptor
