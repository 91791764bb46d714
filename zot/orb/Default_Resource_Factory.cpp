/*
 * Keeps the settings read from the resource options and makes the objects they select, such as the
 * reactor, allocators, locks and strategies. init parses the options into fields that the later
 * methods read, so it has to run before them. The protocol set, parser names and codeset settings
 * stay with the factory and are released by destructors. Timer queues made here are listed in
 * managed_queues_ and have to go back through destroy_timer_queue. start_up_lock_ guards start-up
 * steps on state that several ORBs share, and queues_lock_ guards the list of queues.
 */
#include "zot/orb/Default_Resource_Factory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qel/OS_Errno.h"
#include "qel/Allocator_Adapter_T.h"
#include "qel/Dynamic_Service_T.h"
#include "qel/Guard_T.h"
#include "qel/Local_Memory_Pool.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Malloc_T.h"
#include "qel/Null_Mutex.h"
#include "qel/QEL.h"
#include "qel/Reactor.h"
#include "qel/TP_Reactor.h"
#include "qel/Thread_Mutex.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/transport/Block_Flushing_Strategy.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/Codeset_Descriptor_Base.h"
#include "zot/orb/Codeset_Manager.h"
#include "zot/orb/Codeset_Manager_Factory_Base.h"
#include "zot/transport/Connector_Registry.h"
#include "zot/types/Debug.h"
#include "zot/cdr/GIOP_Fragmentation_Strategy.h"
#include "zot/transport/LF_Strategy_Complete.h"
#include "zot/transport/LRU_Connection_Purging_Strategy.h"
#include "zot/transport/Leader_Follower_Flushing_Strategy.h"
#include "zot/transport/MMAP_Allocator.h"
#include "zot/orb/ORB_Option_Values.h"
#include "zot/transport/Protocol_Factory.h"
#include "zot/transport/Reactive_Flushing_Strategy.h"
#include "zot/orb/Time_Policy_Manager.h"
#include "zot/transport/Transport.h"

namespace {

using QEL_OS::new_or_enomem;

using ZOT::details::option_is;

// A null name gives null and leaves errno alone; a failed copy gives null with ENOMEM. Callers
// tell the two apart by looking at name again, and init learns of the failure through errno, since
// the methods between return nothing. The copy comes from strdup, so it has to be released with
// free.
char *copy_of(const char *name) {
  char *const copy = name != nullptr ? ::strdup(name) : nullptr;
  if (copy == nullptr && name != nullptr)
    errno = ENOMEM;
  return copy;
}

typedef QEL_Allocator_Adapter<
    QEL_Malloc<QEL_Local_Memory_Pool, QEL_Thread_Mutex>>
    Local_Pool_Allocator;

// Used by get_parser_names when no "-ORBIORParser" option reserved a slot. The names are handed
// out in this order.
const char *const default_parsers[] = {"DLL_Parser",      "FILE_Parser",
                                       "CORBALOC_Parser", "CORBANAME_Parser",
                                       "MCAST_Parser",    "HTTP_Parser"};

} // namespace

// ZOT_Codeset_Parameters

ZOT_Codeset_Parameters::~ZOT_Codeset_Parameters() {
  std::free(native_);
  char *name = nullptr;
  // Each dequeue passes one copied name back to this loop, which frees it; the loop ends when the
  // queue has no more to give.
  while (translators_.dequeue_head(name) == 0)
    std::free(name);
}

void ZOT_Codeset_Parameters::native(const char *name) {
  char *const copy = copy_of(name);
  // The copy is made before the old name is freed, so when memory runs out the earlier setting
  // survives. A null name is no failure: it goes on and clears the setting.
  if (copy == nullptr && name != nullptr)
    return;
  std::free(native_);
  native_ = copy;
}

void ZOT_Codeset_Parameters::add_translator(const char *name) {
  char *const copy = copy_of(name);
  // The queue holds only the pointer, so a copy it did not accept has to be freed here. A null
  // name gives a null copy and adds nothing.
  if (copy != nullptr && translators_.enqueue_tail(copy) == -1)
    std::free(copy);
}

void ZOT_Codeset_Parameters::apply_to(
    ZOT_Codeset_Descriptor_Base *descriptor) const {
  if (descriptor == nullptr)
    return;
  // With no native name configured the descriptor keeps whatever it already has. Translators are
  // added in the order in which their options came.
  if (native_ != nullptr)
    descriptor->set_native(native_);
  for (Translators::const_iterator i = translators_.begin();
       i != translators_.end(); ++i)
    descriptor->add_translator(*i);
}

// ZOT_Default_Resource_Factory

ZOT_Default_Resource_Factory::ZOT_Default_Resource_Factory()
    : cache_maximum_(QEL::max_handles() / 2) {}

ZOT_Default_Resource_Factory::~ZOT_Default_Resource_Factory() {
  for (ZOT_ProtocolFactorySet::iterator i = protocol_factories_.begin();
       i != protocol_factories_.end(); ++i)
    delete *i;
  // Runs over all reserved slots, not just the filled ones. The array was created zeroed, so an
  // unused slot is null, which string_free accepts.
  for (int i = 0; i < parser_names_count_; ++i)
    CORBA::string_free(parser_names_[i]);
  delete[] parser_names_;
}

int ZOT_Default_Resource_Factory::init(int argc, char *argv[]) {
  if (factory_disabled_ != 0) {
    ZOTLIB_LOG(LM_WARNING, "ZOT (%P|%t) - Warning: Resource_Factory options "
                           "ignored. Default Resource Factory is disabled\n");
    return 0;
  }
  // Remembered for disable_factory, which warns if options were read before it was called.
  options_processed_ = 1;

  // Every "-ORBIORParser" with a value gets a slot before any is read.
  int parsers = 0;
  // The step over the value keeps it from being counted as an option itself. "-ORBIORParser A
  // -ORBIORParser B" is counted at i = 0 and i = 2 and gives two slots.
  for (int i = 0; i + 1 < argc && argv[i] != nullptr; ++i)
    if (option_is(argv[i], "-ORBIORParser") && argv[i + 1] != nullptr) {
      ++parsers;
      ++i;
    }
  // With no such option the count stays 0, which is the sign for get_parser_names to fill in the
  // default list.
  if (parsers > 0) {
    // The empty parentheses zero the slots, and the destructor relies on that for those left
    // unfilled.
    parser_names_ = new (std::nothrow) char *[parsers]();
    if (parser_names_ == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    parser_names_count_ = parsers;
    parser_names_index_ = 0;
  }

  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    // parse_option returns nothing, so errno carries its one fatal result. It is cleared for each
    // option because an ENOMEM left from earlier work would otherwise end the loop; other errno
    // values are ignored.
    errno = 0;
    parse_option(argc, argv, i);
    if (errno == ENOMEM)
      return -1;
  }
  return 0;
}

// Moves i onto the value, so that the loop in init steps past it. With argc 4 and an option at i =
// 2, argv[3] is returned, i becomes 3 and the loop ends at 4. If there is no value, i stays where
// it is.
const char *ZOT_Default_Resource_Factory::value_of(int argc, char *argv[],
                                                   int &i) {
  if (i + 1 >= argc || argv[i + 1] == nullptr)
    return nullptr;
  return argv[++i];
}

void ZOT_Default_Resource_Factory::number_option(int argc, char *argv[], int &i,
                                                 int &field) {
  // Taken before value_of moves i; afterwards argv[i] would be the value and a message would name
  // the wrong word.
  const char *const option = argv[i];
  const char *const value = value_of(argc, argv, i);
  if (value == nullptr)
    report_option_value_error(option, nullptr);
  else
    field = ZOT::details::option_long(value);
}

void ZOT_Default_Resource_Factory::parse_option(int argc, char *argv[],
                                                int &i) {
  const char *const option = argv[i];
  // Looks the next word up in words and stores the number at the same position in values, so the
  // two tables must keep the same length and order. A missing value changes nothing and logs
  // nothing; an unknown word is logged and the field stays as it was.
  auto word = [&](const char *const *words, int count, int &field,
                  const int *values) {
    const char *const value = value_of(argc, argv, i);
    if (value == nullptr)
      return;
    for (int w = 0; w < count; ++w)
      if (option_is(value, words[w])) {
        field = values[w];
        return;
      }
    report_option_value_error(option, value);
  };

  if (option_is(option, "-ORBReactorMaskSignals")) {
    static const char *const words[] = {"0", "1"};
    static const int values[] = {0, 1};
    word(words, 2, reactor_mask_signals_, values);
  } else if (option_is(option, "-ORBProtocolFactory")) {
    // The item is created with the name alone; init_protocol_factories looks up its factory later,
    // by which time the service must be loaded.
    const char *const name = value_of(argc, argv, i);
    if (name == nullptr)
      return;
    ZOT_Protocol_Item *const item = new_or_enomem<ZOT_Protocol_Item>(name);
    if (item == nullptr)
      return;
    if (protocol_factories_.insert(item) == -1) {
      ZOTLIB_LOG(LM_ERROR,
                 "(%P|%t) Unable to add protocol factories for %s: "
                 "%m\n",
                 name);
      // The set did not take the item, so it still belongs to this method.
      delete item;
      errno = 0; // logged; the other options still count
    }
  } else if (option_is(option, "-ORBNativeCharCodeSet")) {
    if (const char *const value = value_of(argc, argv, i))
      char_codeset_parameters_.native(value);
  } else if (option_is(option, "-ORBNativeWCharCodeSet")) {
    if (const char *const value = value_of(argc, argv, i))
      wchar_codeset_parameters_.native(value);
  } else if (option_is(option, "-ORBCharCodesetTranslator")) {
    if (const char *const value = value_of(argc, argv, i))
      char_codeset_parameters_.add_translator(value);
  } else if (option_is(option, "-ORBWCharCodesetTranslator")) {
    if (const char *const value = value_of(argc, argv, i))
      wchar_codeset_parameters_.add_translator(value);
  } else if (option_is(option, "-ORBConnectionPurgingStrategy")) {
    static const char *const words[] = {"lru", "lfu", "fifo", "null"};
    static const int values[] = {LRU, LFU, FIFO, NOOP};
    word(words, 4, purging_strategy_type_, values);
  } else if (option_is(option, "-ORBConnectionCacheMax")) {
    number_option(argc, argv, i, cache_maximum_);
  } else if (option_is(option, "-ORBConnectionCachePurgePercentage")) {
    number_option(argc, argv, i, purge_percentage_);
  } else if (option_is(option, "-ORBIORParser")) {
    if (const char *const value = value_of(argc, argv, i))
      add_to_ior_parser_names(value);
  } else if (option_is(option, "-ORBConnectionCacheLock")) {
    static const char *const words[] = {"thread", "null"};
    static const int values[] = {THREAD_LOCK, NULL_LOCK};
    word(words, 2, cached_connection_lock_type_, values);
    if (cached_connection_lock_type_ == NULL_LOCK)
      use_locked_data_blocks_ = 0; // nothing is shared between threads
  } else if (option_is(option, "-ORBResourceUsage")) {
    static const char *const words[] = {"eager", "lazy"};
    static const int values[] = {0, 1};
    word(words, 2, resource_usage_strategy_, values);
  } else if (option_is(option, "-ORBFlushingStrategy")) {
    static const char *const words[] = {"leader_follower", "reactive",
                                        "blocking"};
    static const int values[] = {LEADER_FOLLOWER, REACTIVE, BLOCKING};
    word(words, 3, flushing_strategy_type_, values);
  } else if (option_is(option, "-ORBMuxedConnectionMax")) {
    number_option(argc, argv, i, max_muxed_connections_);
  } else if (option_is(option, "-ORBRefreshIORTable")) {
    // number_option writes an int, so the bool goes through a local. It starts from the current
    // setting, which therefore survives a missing value; any number but 0 counts as true.
    int value = refresh_IORTable_;
    number_option(argc, argv, i, value);
    refresh_IORTable_ = value != 0;
  } else if (option_is(option, "-ORBDropRepliesDuringShutdown")) {
    int value = drop_replies_during_shutdown_;
    number_option(argc, argv, i, value);
    drop_replies_during_shutdown_ = value != 0;
  } else if (option_is(option, "-ORBOutputCDRAllocator")) {
    const char *const value = value_of(argc, argv, i);
    if (value == nullptr)
      return;
    if (option_is(value, "mmap"))
      output_cdr_allocator_type_ = MMAP_ALLOCATOR;
    else if (option_is(value, "local_memory_pool") &&
             output_cdr_allocator_type_ != DEFAULT)
      output_cdr_allocator_type_ = LOCAL_MEMORY_POOL;
    else if (option_is(value, "default"))
      output_cdr_allocator_type_ = DEFAULT;
    else
      report_option_value_error(option, value);
  } else if (option_is(option, "-ORBZeroCopyWrite")) {
    // This option takes no value, so i stays and the next word is read as an option of its own.
    // The effect is that of "-ORBOutputCDRAllocator mmap".
    output_cdr_allocator_type_ = MMAP_ALLOCATOR;
  } else if (ZOT::details::is_orb_option(option)) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - Default_Resource_Factory - unknown option <%s>\n",
               option);
  } else {
    // Only the option word is consumed. If a value follows it, the loop in init meets that value
    // next and treats it as an option too.
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - Default_Resource_Factory - ignoring option "
               "<%s>\n",
               option);
  }
}

void ZOT_Default_Resource_Factory::report_option_value_error(
    const char *option_name, const char *option_value) {
  ZOTLIB_LOG(LM_DEBUG,
             "ZOT (%P|%t) - Default_Resource_Factory - unknown argument <%s> "
             "for <%s>\n",
             option_value, option_name);
}

int ZOT_Default_Resource_Factory::add_to_ior_parser_names(const char *name) {
  // Slots are reserved beforehand and the array does not grow here. A full array returns -1
  // without touching errno, so init carries on, while a failed copy sets ENOMEM and stops it.
  if (parser_names_index_ >= parser_names_count_)
    return -1;
  char *const copy = CORBA::string_dup(name);
  if (copy == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  parser_names_[parser_names_index_++] = copy;
  return 0;
}

int ZOT_Default_Resource_Factory::get_parser_names(char **&names,
                                                   int &number_of_names) {
  // The default list is built at the first request, and ORBs sharing the factory may ask at the
  // same moment. The lock keeps two of them from both finding the count at 0 and each allocating
  // an array.
  QEL_Guard<QEL_Thread_Mutex> guard(start_up_lock_);
  if (parser_names_count_ == 0) {
    // Taken from the table itself, so a parser added there gets its slot with no change here.
    const int count = sizeof default_parsers / sizeof default_parsers[0];
    parser_names_ = new (std::nothrow) char *[count]();
    if (parser_names_ == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    parser_names_count_ = count;
    parser_names_index_ = 0;
    for (const char *name : default_parsers)
      if (add_to_ior_parser_names(name) == -1)
        return -1;
  }
  // The caller gets the factory's own array and must not free it. The number is that of the names
  // filled in, not of the slots reserved.
  names = parser_names_;
  number_of_names = parser_names_index_;
  return 0;
}

int ZOT_Default_Resource_Factory::use_locked_data_blocks() const {
  return use_locked_data_blocks_;
}

ZOT_Time_Policy_Manager *
ZOT_Default_Resource_Factory::time_policy_manager() const {
  // Looked up at each call and not kept, so the result follows what the service repository holds
  // at that moment. Callers have to handle null, which is logged here.
  ZOT_Time_Policy_Manager *const manager =
      QEL_Dynamic_Service<ZOT_Time_Policy_Manager>::instance(
          "Time_Policy_Manager");
  if (manager == nullptr)
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - ZOT_Default_Resource_Factory::"
                         "time_policy_manager: FAILED to retrieve service "
                         "Time_Policy_Manager\n");
  return manager;
}

QEL_Timer_Queue *ZOT_Default_Resource_Factory::create_timer_queue() const {
  ZOT_Time_Policy_Manager *const manager = time_policy_manager();
  QEL_Timer_Queue *const queue =
      manager != nullptr ? manager->create_timer_queue() : nullptr;
  // Recording the queue is what lets destroy_timer_queue tell it from one that a reactor made for
  // itself. A null queue is not recorded.
  if (queue != nullptr) {
    QEL_Guard<QEL_Thread_Mutex> guard(queues_lock_);
    managed_queues_.push_back(queue);
  }
  return queue;
}

void ZOT_Default_Resource_Factory::destroy_timer_queue(
    QEL_Timer_Queue *queue) const {
  {
    // The inner block ends the lock before the manager is called below. The entry is erased under
    // the lock, so of two calls with the same queue only one goes on to destroy it. A null queue
    // is not in the list and returns early.
    QEL_Guard<QEL_Thread_Mutex> guard(queues_lock_);
    auto i = managed_queues_.begin();
    while (i != managed_queues_.end() && *i != queue)
      ++i;
    if (i == managed_queues_.end())
      return; // the reactor's own queue, already gone with it
    managed_queues_.erase(i);
  }
  if (ZOT_Time_Policy_Manager *const manager = time_policy_manager())
    manager->destroy_timer_queue(queue);
}

QEL_Reactor_Impl *ZOT_Default_Resource_Factory::allocate_reactor_impl() const {
  // The queue may be null, for instance without a time policy manager; the reactor is then created
  // without one from here.
  QEL_Timer_Queue *const queue = create_timer_queue();
  QEL_Reactor_Impl *const impl = new_or_enomem<QEL_TP_Reactor>(
      static_cast<size_t>(QEL::max_handles()), true, nullptr, queue,
      reactor_mask_signals_ != 0, 0);
  // No reactor exists to use the queue, and nobody else holds a pointer to it, so it is given back
  // at once.
  if (impl == nullptr && queue != nullptr)
    destroy_timer_queue(queue);
  return impl;
}

QEL_Reactor *ZOT_Default_Resource_Factory::get_reactor() {
  QEL_Reactor_Impl *const impl = allocate_reactor_impl();
  if (impl == nullptr)
    return nullptr;
  // The true argument makes the reactor the owner of impl. That is why the failure path just below
  // deletes impl itself, while the later one deletes only the reactor.
  QEL_Reactor *const reactor = new (std::nothrow) QEL_Reactor(impl, true);
  if (reactor == nullptr) {
    // The queue pointer is fetched first because impl cannot be asked once it is deleted. The
    // queue goes last, so that it still exists while the implementation that refers to it is torn
    // down.
    QEL_Timer_Queue *const queue = impl->timer_queue();
    delete impl;
    destroy_timer_queue(queue);
    errno = ENOMEM;
    return nullptr;
  }
  // An implementation can be allocated and still have failed to set itself up. Such a reactor is
  // not handed out: it is undone in the same order as above and the caller gets null.
  if (impl->initialized()) {
    dynamically_allocated_reactor_ = true;
    return reactor;
  }
  QEL_Timer_Queue *const queue = impl->timer_queue();
  delete reactor;
  destroy_timer_queue(queue);
  return nullptr;
}

void ZOT_Default_Resource_Factory::reclaim_reactor(QEL_Reactor *reactor) {
  // The flag is one for the whole factory, set by the first get_reactor that succeeds, and says
  // nothing about this particular reactor. Only reactors obtained from get_reactor may be passed
  // in, since the pointer is deleted.
  if (!dynamically_allocated_reactor_ || reactor == nullptr)
    return;
  // The reactor never deletes a queue it was given.
  QEL_Timer_Queue *const queue = reactor->timer_queue();
  delete reactor;
  destroy_timer_queue(queue);
}

ZOT_Acceptor_Registry *ZOT_Default_Resource_Factory::get_acceptor_registry() {
  return new_or_enomem<ZOT_Acceptor_Registry>();
}

ZOT_Connector_Registry *ZOT_Default_Resource_Factory::get_connector_registry() {
  return new_or_enomem<ZOT_Connector_Registry>();
}

void ZOT_Default_Resource_Factory::use_local_memory_pool(bool flag) {
  // Every ORB's start-up passes its setting to this shared factory: only a
  // change is written, so ORBs starting at once with the same setting do
  // not race with each other's reads.
  QEL_Guard<QEL_Thread_Mutex> guard(start_up_lock_);
  if (use_local_memory_pool_ != flag)
    use_local_memory_pool_ = flag;
  if (output_cdr_allocator_type_ == DEFAULT)
    output_cdr_allocator_type_ = LOCAL_MEMORY_POOL;
}

// Creates a new allocator at each call, so two requests do not share one. The setting is read at
// that moment: changing it later does not affect allocators already handed out.
QEL_Allocator *ZOT_Default_Resource_Factory::make_allocator() const {
  if (use_local_memory_pool_)
    return new_or_enomem<Local_Pool_Allocator>();
  return new_or_enomem<QEL_New_Allocator>();
}

QEL_Allocator *ZOT_Default_Resource_Factory::input_cdr_dblock_allocator() {
  return make_allocator();
}

QEL_Allocator *ZOT_Default_Resource_Factory::input_cdr_buffer_allocator() {
  return make_allocator();
}

QEL_Allocator *ZOT_Default_Resource_Factory::input_cdr_msgblock_allocator() {
  return make_allocator();
}

int ZOT_Default_Resource_Factory::input_cdr_allocator_type_locked() {
  // Fixed: neither the choice of allocator nor the connection cache lock option changes this
  // answer.
  return 1;
}

QEL_Allocator *ZOT_Default_Resource_Factory::output_cdr_dblock_allocator() {
  return make_allocator();
}

QEL_Allocator *ZOT_Default_Resource_Factory::output_cdr_buffer_allocator() {
  // Of the output allocators only this one follows output_cdr_allocator_type_; the data block and
  // message block allocators go by use_local_memory_pool_ through make_allocator.
  switch (output_cdr_allocator_type_) {
  case LOCAL_MEMORY_POOL:
    return new_or_enomem<Local_Pool_Allocator>();
  case MMAP_ALLOCATOR:
    return new_or_enomem<ZOT_MMAP_Allocator>();
  default:
    return new_or_enomem<QEL_New_Allocator>();
  }
}

QEL_Allocator *ZOT_Default_Resource_Factory::output_cdr_msgblock_allocator() {
  return make_allocator();
}

QEL_Allocator *ZOT_Default_Resource_Factory::amh_response_handler_allocator() {
  return make_allocator();
}

QEL_Allocator *ZOT_Default_Resource_Factory::ami_response_handler_allocator() {
  return make_allocator();
}

ZOT_ProtocolFactorySet *ZOT_Default_Resource_Factory::get_protocol_factories() {
  // The set stays a member of the factory, so the pointer is good only while the factory lives and
  // must not be deleted.
  return &protocol_factories_;
}

int ZOT_Default_Resource_Factory::init_protocol_factories() {
  QEL_Guard<QEL_Thread_Mutex> guard(start_up_lock_);
  // Defaults come in only when the set is empty. If "-ORBProtocolFactory" put items there, that
  // list is used as it stands and IIOP is not added to it.
  if (protocol_factories_.is_empty())
    return load_default_protocols();
  for (ZOT_ProtocolFactorySet::iterator i = protocol_factories_.begin();
       i != protocol_factories_.end(); ++i) {
    ZOT_Protocol_Item *const item = *i;
    const char *const name = item->protocol_name().c_str();
    // The factory found here belongs to the service repository, so the item is given it with an
    // owner flag of 0 and must not delete it.
    ZOT_Protocol_Factory *const factory =
        QEL_Dynamic_Service<ZOT_Protocol_Factory>::instance(name);
    // Written once: later ORBs read the items while others start.
    if (item->factory() != factory)
      item->factory(factory, 0);
    // The first protocol that cannot be found ends the whole step with -1; items before it keep
    // the factories they were given, and those after it are not looked at.
    if (factory == nullptr) {
      ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - Unable to load protocol <%C>, %p\n",
                 name, "");
      return -1;
    }
    ZOTLIB_TRACE(0, LM_DEBUG, "ZOT (%P|%t) - Loaded protocol <%C>\n", name);
  }
  return 0;
}

// IIOP is the only default. new_builtin_protocol_factory is called just when the service
// repository has nothing under "IIOP_Factory".
int ZOT_Default_Resource_Factory::load_default_protocols() {
  return ZOT::details::load_protocol_factory(
             protocol_factories_, "IIOP_Factory",
             ZOT::new_builtin_protocol_factory) == -1
             ? -1
             : 0;
}

ZOT_Codeset_Manager *ZOT_Default_Resource_Factory::codeset_manager() {
  ZOT_Codeset_Manager_Factory_Base *const factory =
      QEL_Dynamic_Service<ZOT_Codeset_Manager_Factory_Base>::instance(
          "ZOT_Codeset");
  // Null is returned both when the service is absent and when it creates nothing. Either case
  // leaves only a trace message, so the caller has to decide what working without a manager means.
  if (factory == nullptr) {
    ZOTLIB_TRACE(1, LM_DEBUG,
                 "ZOT (%P|%t) - Default_Resource_Factory - unable "
                 "to find codeset manager factory.\n");
    return nullptr;
  }
  ZOT_Codeset_Manager *const manager = factory->create();
  if (manager == nullptr) {
    ZOTLIB_TRACE(1, LM_INFO,
                 "ZOT (%P|%t) - Default_Resource_Factory - unable "
                 "to create codeset manager.\n");
    return nullptr;
  }
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - Default_Resource_Factory - codeset manager=%@\n",
               static_cast<void *>(manager));
  // The configured names are applied to each manager as it is created, so options have to be
  // parsed before this call to have an effect on it.
  char_codeset_parameters_.apply_to(manager->char_descriptor());
  wchar_codeset_parameters_.apply_to(manager->wchar_descriptor());
  return manager;
}

// Unless an option sets it, this is half of QEL::max_handles(): 1024 handles give 512.
// create_purging_strategy passes the same number on.
int ZOT_Default_Resource_Factory::cache_maximum() const {
  return cache_maximum_;
}

int ZOT_Default_Resource_Factory::purge_percentage() const {
  return purge_percentage_;
}

int ZOT_Default_Resource_Factory::max_muxed_connections() const {
  return max_muxed_connections_;
}

bool ZOT_Default_Resource_Factory::refresh_IORTable() const {
  return refresh_IORTable_;
}

QEL_Lock *ZOT_Default_Resource_Factory::create_cached_connection_lock() {
  if (cached_connection_lock_type_ == NULL_LOCK)
    return new_or_enomem<QEL_Lock_Adapter<QEL_Null_Mutex>>();
  // Every setting other than NULL_LOCK ends up with the real mutex.
  return new_or_enomem<QEL_Lock_Adapter<QEL_Thread_Mutex>>();
}

int ZOT_Default_Resource_Factory::locked_transport_cache() {
  // Tests the same setting as create_cached_connection_lock, and the two must stay in step: 1 has
  // to mean that the lock made there is a thread mutex.
  return cached_connection_lock_type_ != NULL_LOCK ? 1 : 0;
}

ZOT_Flushing_Strategy *
ZOT_Default_Resource_Factory::create_flushing_strategy() {
  switch (flushing_strategy_type_) {
  case LEADER_FOLLOWER:
    return new_or_enomem<ZOT_Leader_Follower_Flushing_Strategy>();
  case REACTIVE:
    return new_or_enomem<ZOT_Reactive_Flushing_Strategy>();
  // BLOCKING is served here, along with any value that has no case of its own.
  default:
    return new_or_enomem<ZOT_Block_Flushing_Strategy>();
  }
}

ZOT_Connection_Purging_Strategy *
ZOT_Default_Resource_Factory::create_purging_strategy() {
  // Only LRU yields a strategy. The other settings the option accepts log an error and return
  // null, which is also the result when memory runs out.
  if (purging_strategy_type_ == LRU)
    return new_or_enomem<ZOT_LRU_Connection_Purging_Strategy>(cache_maximum());
  ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - no usable purging strategy was found.\n");
  return nullptr;
}

ZOT_LF_Strategy *ZOT_Default_Resource_Factory::create_lf_strategy() {
  return new_or_enomem<ZOT_LF_Strategy_Complete>();
}

ZOT_GIOP_Fragmentation_Strategy *
ZOT_Default_Resource_Factory::create_fragmentation_strategy(
    ZOT_Transport *transport, CORBA::ULong max_message_size) {
  return ZOT_GIOP_Fragmentation_Strategy::make(transport, max_message_size);
}

void ZOT_Default_Resource_Factory::disable_factory() {
  factory_disabled_ = 1;
  // The warning is given whichever comes first: here if options were already read, in init if they
  // arrive afterwards. Settings already parsed stay in their fields.
  if (options_processed_ != 0)
    ZOTLIB_LOG(LM_WARNING, "ZOT (%P|%t) - Warning: Resource_Factory options "
                           "ignored\nDefault Resource Factory is disabled\n");
}

int ZOT_Default_Resource_Factory::resource_usage_strategy() const {
  return resource_usage_strategy_;
}

bool ZOT_Default_Resource_Factory::drop_replies_during_shutdown() const {
  return drop_replies_during_shutdown_;
}

namespace ZOT {
namespace details {

int load_protocol_factory(ZOT_ProtocolFactorySet &set, const char *name,
                          ZOT_Protocol_Factory *(*make)()) {
  ZOT_Protocol_Factory *factory =
      QEL_Dynamic_Service<ZOT_Protocol_Factory>::instance(name);
  // Says who deletes the factory: 0 leaves it to the service repository, 1 makes the item
  // responsible because make created it just for this set.
  int owner = 0;
  if (factory == nullptr) {
    ZOTLIB_TRACE(0, LM_WARNING,
                 "(%P|%t) WARNING - No <%C> found in Service "
                 "Repository. Using default instance.\n",
                 name);
    factory = make();
    if (factory == nullptr)
      return -1;
    owner = 1;
  }
  ZOT_Protocol_Item *const item = new_or_enomem<ZOT_Protocol_Item>(name);
  if (item == nullptr) {
    // No item has taken the factory over yet, so one made here must be deleted here. One from the
    // repository is left alone, as others may be using it.
    if (owner != 0)
      delete factory;
    return -1;
  }
  // From here on the item carries the ownership, so the failure path below deletes the item and
  // must not delete the factory as well.
  item->factory(factory, owner);
  if (set.insert(item) == -1) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) Unable to add <%C> to protocol factory set.\n",
               name);
    delete item; // and a factory it owns
    return -1;
  }
  ZOTLIB_TRACE(0, LM_DEBUG, "ZOT (%P|%t) - Loaded default protocol <%C>\n",
               name);
  return 0;
}

} // namespace details
} // namespace ZOT

QEL_STATIC_SVC_DEFINE(ZOT_Default_Resource_Factory, "Resource_Factory",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Default_Resource_Factory)
