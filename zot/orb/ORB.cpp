/*
 * Implements the application's handle on an ORB core, with most operations passing through
 * live_core() to the core or one of its registries. Event loop calls go through Run_Hold, which
 * counts them under core_lock_ so that destroy() can clear the core pointer and wait for them.
 * References are turned into text and back here, as hex of a CDR stream or, in URL form, by the
 * connectors and profiles. The dynamic interfaces and TypeCodes come instead from adapters looked
 * up by name, without using the core.
 */
#include "zot/orb/ORB.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <memory>
#include <new>

#include "qel/CDR_Base.h"
#include "qel/Dynamic_Service_T.h"
#include "qel/Guard_T.h"
#include "qel/Log_Msg.h"
#include "qel/Message_Block.h"
#include "qel/QEL.h"
#include "qel/Reactor.h"
#include "qel/Time_Value.h"
#include "zot/types/CORBA_String.h"
#include "zot/transport/Connector_Registry.h"
#include "zot/types/Debug.h"
#include "zot/policies/Dynamic_Adapter.h"
#include "zot/types/Environment.h"
#include "zot/orb/IFR_Client_Adapter.h"
#include "zot/orb/IOR_Parser.h"
#include "zot/orb/ORB_Table.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/NVList_Adapter.h"
#include "zot/policies/Object.h"
#include "zot/types/ORB_Constants.h"
#include "zot/orb/ORB_Core.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/policies/PolicyCurrent.h"
#include "zot/policies/PolicyFactory_Registry_Adapter.h"
#include "zot/policies/PolicyManager.h"
#include "zot/policies/Policy_Current.h"
#include "zot/policies/Policy_Manager.h"
#include "zot/policies/Stub_Slots.h"
#include "zot/types/SystemException.h"
#include "zot/orb/TypeCodeFactory_Adapter.h"

namespace CORBA {

ORB::InvalidName::InvalidName()
    : ZOT_User_Exception_T(ZOT_CORBA_PREFIX "ORB/InvalidName:1.0",
                           "InvalidName") {}

ORB::InvalidName::~InvalidName() = default;

bool operator<<(ZOT_OutputCDR &, const ORB::InvalidName &) {
  return false;
}
bool operator>>(ZOT_InputCDR &, ORB::InvalidName &) {
  return false;
}

ORB_ptr ORB::_duplicate(ORB_ptr orb) {
  if (orb != nullptr)
    orb->_add_ref();
  return orb;
}

// The new object starts with a count of one, which belongs to the caller; it stores the core's
// address without taking a reference to the core.
ORB_ptr ORB::_zot_make_ORB(ZOT_ORB_Core *orb_core) {
  ORB_ptr const orb = new (std::nothrow) ORB(orb_core);
  if (orb == nullptr)
    errno = ENOMEM;
  return orb;
}

void ORB::_remove_ref() {
  // Release ordering publishes this thread's writes to the object, and acquire lets the thread
  // that drops the last reference see those of all the others before it deletes.
  if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

ZOT_ORB_Core *ORB::live_core() const {
  // Loaded once, so the null test and the returned pointer agree even when destroy() clears the
  // member in between. No reference is taken; held_core() is for calls that need one.
  ZOT_ORB_Core *const core = orb_core();
  if (core == nullptr)
    throw OBJECT_NOT_EXIST(0, COMPLETED_NO);
  return core;
}

ZOT::ORB_Core_Ref_Counter ORB::held_core() const {
  // destroy() clears the pointer under the same lock while it still holds its own reference. A
  // core found here is therefore alive until the new reference is counted; without the lock it
  // could be freed between the load and the count.
  QEL_Guard<QEL_Thread_Mutex> guard(core_lock_);
  return ZOT::ORB_Core_Ref_Counter(live_core());
}

void ORB::check_shutdown() {
  live_core()->check_shutdown();
}

// A run() call's reference to the core, counted: destroy() waits until
// every call that found the core has let go of it, so that the core ends
// in destroy()'s thread (with that thread's per-thread record) and never in
// a loop thread that started as the ORB was being destroyed.
class ORB::Run_Hold {
public:
  explicit Run_Hold(ORB &orb) : orb_(orb) {
    QEL_Guard<QEL_Thread_Mutex> guard(orb_.core_lock_);
    core_ = ZOT::ORB_Core_Ref_Counter(orb_.live_core());
    // Counted last: if live_core() throws, the destructor does not run, and runs_ must not have
    // been raised or destroy() would wait for ever.
    ++orb_.runs_;
  }
  ~Run_Hold() {
    core_ = ZOT::ORB_Core_Ref_Counter(); // before the count drops
    // Taken after the reference is gone, so nothing the release sets off runs with core_lock_
    // held.
    QEL_Guard<QEL_Thread_Mutex> guard(orb_.core_lock_);
    // The broadcast is sent with the lock held, so destroy() cannot leave its wait before this
    // guard lets go of the mutex.
    if (--orb_.runs_ == 0)
      orb_.runs_left_.broadcast();
  }
  Run_Hold(const Run_Hold &) = delete;
  Run_Hold &operator=(const Run_Hold &) = delete;

  ZOT_ORB_Core &core() const { return *core_.core(); }

private:
  ORB &orb_;
  ZOT::ORB_Core_Ref_Counter core_;
};

// All run() and perform_work() forms end here; perform_work is 0 for the whole loop and 1 for a
// single pass. The shut-down test asks the held core rather than the ORB, whose pointer destroy()
// may have cleared since. The hold is given back on a throw as well.
int ORB::run_i(QEL_Time_Value *tv, int perform_work) {
  const Run_Hold hold(*this);
  hold.core().check_shutdown();
  return hold.core().run(tv, perform_work);
}

int ORB::run() {
  return run_i(nullptr, 0);
}
int ORB::run(QEL_Time_Value &tv) {
  return run_i(&tv, 0);
}
int ORB::run(QEL_Time_Value *tv) {
  return run_i(tv, 0);
}
int ORB::perform_work() {
  return run_i(nullptr, 1);
}
int ORB::perform_work(QEL_Time_Value &tv) {
  return run_i(&tv, 1);
}
int ORB::perform_work(QEL_Time_Value *tv) {
  return run_i(tv, 1);
}

Boolean ORB::work_pending(QEL_Time_Value &tv) {
  check_shutdown();
  const int result = live_core()->reactor()->work_pending(tv);
  // A time-out comes back as -1 with ETIME; it passes this test and yields false below, as -1 is
  // not greater than 0.
  if (result == -1 && errno != ETIME)
    throw INTERNAL(0, COMPLETED_NO);
  return result > 0;
}

Boolean ORB::work_pending() {
  check_shutdown();
  const int result = live_core()->reactor()->work_pending(QEL_Time_Value::zero);
  if (result == -1)
    throw INTERNAL(0, COMPLETED_NO);
  return result > 0;
}

void ORB::shutdown(Boolean wait_for_completion) {
  // The test comes first, so a repeated shutdown() raises CORBA::BAD_INV_ORDER instead of reaching
  // the core again.
  check_shutdown();
  live_core()->shutdown(wait_for_completion);
}

// Works in a fixed order: take a reference, end the core, clear the pointer, wait for the
// remaining run() calls. A later call finds the pointer null and gets CORBA::OBJECT_NOT_EXIST from
// held_core().
void ORB::destroy() {
  // Held to the end: this last reference finalises the core.
  const ZOT::ORB_Core_Ref_Counter core = held_core();
  ZOTLIB_TRACE(2, LM_DEBUG, "CORBA::ORB::destroy() called on ORB <%C>.\n",
               core.core()->orbid());
  core.core()->destroy();
  // Not held during the core's own destroy(), where it would block every Run_Hold trying to start
  // or finish. Declared after `core`, it is also released before that last reference goes.
  QEL_Guard<QEL_Thread_Mutex> guard(core_lock_);
  // Cleared under the lock, so a Run_Hold has either been counted in runs_ already or finds null
  // and throws; none can slip in after the wait. The wait itself gives up core_lock_, which the
  // leaving calls need.
  orb_core_.store(nullptr, std::memory_order_release);
  // Only loop threads that came too late are left (the core waited for
  // the others): they see the shut-down and return at once.
  while (runs_ > 0)
    runs_left_.wait();
}

char *ORB::id() {
  return string_dup(live_core()->orbid());
}

namespace {

const ULong einval_minor = SystemException::_zot_minor_code(0, EINVAL);

// The value of each hex digit, -1 for every other character: one load per
// character in the decoding loop.
struct Hex_Values {
  // Explicitly signed: plain char is unsigned on some platforms, where -1 would read as 255 and
  // pass for a digit. The 256 entries cover each value of an unsigned char.
  signed char value[256];
  constexpr Hex_Values() : value() {
    for (int c = 0; c < 256; ++c)
      value[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                        : -1;
  }
};
constexpr Hex_Values hex_values;

int hex_value(char c) {
  // A char above 0x7f may be negative; without the cast it would index before the table.
  return hex_values.value[static_cast<unsigned char>(c)];
}

// Decodes hex pairs of `text` into `out`; the digits may end only at the
// end of the text or at white space. The number of octets.
size_t decode_hex(const char *text, size_t length, char *out) {
  char *wr = out;
  size_t i = 0;
  // Written as i + 1 < length because length - 1 would wrap round for an empty text.
  for (; i + 1 < length; i += 2) {
    const int high = hex_value(text[i]);
    const int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0)
      break;
    *wr++ = static_cast<char>(high << 4 | low);
  }
  // After a break, i is still at the first character of the failed pair. "01 zz" stops at the
  // blank and gives one octet, the rest being ignored. "012" leaves the '2' over and "0 " stops at
  // its '0', so both raise CORBA::BAD_PARAM.
  if (i < length && !std::isspace(static_cast<unsigned char>(text[i])))
    throw BAD_PARAM(0, COMPLETED_NO);
  return static_cast<size_t>(wr - out);
}

} // namespace

Object_ptr ORB::string_to_object(const char *str) {
  check_shutdown();
  if (str == nullptr)
    throw INV_OBJREF(einval_minor, COMPLETED_NO);
  // The registered parsers are asked first, so one that matches takes the string whatever its
  // prefix. The "IOR:" test after it is case-sensitive; everything left is tried as a URL.
  ZOT_IOR_Parser *const parser =
      live_core()->parser_registry().match_parser(str);
  if (parser != nullptr)
    return parser->parse_string(str, this);
  if (std::strncmp(str, "IOR:", 4) == 0)
    return ior_string_to_object(str + 4);
  return url_ior_string_to_object(str);
}

Object_ptr ORB::ior_string_to_object(const char *str) {
  ZOT_ORB_Core *const core = live_core();
  const size_t length = std::strlen(str);
  // Most references fit the local buffer.
  alignas(QEL_CDR::MAX_ALIGNMENT) char local[512];
  std::unique_ptr<char[]> heap;
  char *octets = local;
  // 1024 digits make 512 octets and still fit; 1026 need the heap. The length counts trailing
  // white space too, so the size is an upper bound. The unique_ptr frees the memory on each way
  // out, throws included.
  if (length / 2 > sizeof local) {
    heap.reset(new (std::nothrow) char[length / 2]);
    if (heap == nullptr)
      throw NO_MEMORY(SystemException::_zot_minor_code(0, ENOMEM),
                      COMPLETED_NO);
    octets = heap.get();
  }
  // A reference that cannot be read is an error, never a nil reference:
  // the caller could not tell it from a real one.
  const size_t count = decode_hex(str, length, octets);
  // Nothing was decoded, for example from an empty text or one starting with a blank; octets[0]
  // below would then be uninitialised.
  if (count == 0)
    throw MARSHAL(0, COMPLETED_NO);
  // The stream aligns from its start: the byte-order octet is read from it.
  const int byte_order = static_cast<unsigned char>(octets[0]);
  ZOT_InputCDR stream(octets, count, byte_order, 1, 2, core);
  Octet order = 0;
  Object_ptr obj = Object::_nil();
  // The byte order was already handed to the stream, so this read only moves it past that octet to
  // where the reference begins.
  if (!stream.read_octet(order) || !(stream >> obj)) {
    // Still nil if the octet could not be read; otherwise whatever the failed extraction left is
    // given up before the throw.
    release(obj);
    throw MARSHAL(0, COMPLETED_NO);
  }
  return obj;
}

Object_ptr ORB::url_ior_string_to_object(const char *str) {
  ZOT_ORB_Core *const core = live_core();
  ZOT_Connector_Registry *const connectors = core->connector_registry();
  if (connectors == nullptr)
    throw INV_OBJREF(einval_minor, COMPLETED_NO);
  return ZOT::object_of_url(*core, *connectors, str, einval_minor);
}

char *ORB::url_string(Object_ptr obj) {
  // Nil is tested before _stubobj() is called on the object; a nil reference and an object without
  // a stub then share one error.
  ZOT_Stub *const stub = is_nil(obj) ? nullptr : obj->_stubobj();
  if (stub == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "Nil object reference or ZOT_Stub pointer is zero "
                 "when converting\nobject reference to URL IOR.\n");
    throw MARSHAL(einval_minor, COMPLETED_NO);
  }
  char *const url = ZOT::url_of(*stub);
  if (url != nullptr)
    return url;
  ZOTLIB_TRACE(0, LM_ERROR,
               "ZOT (%P|%t) - Cannot stringify given object. No or "
               "only unknown profiles.\n");
  throw MARSHAL(einval_minor, COMPLETED_NO);
}

char *ORB::object_to_string(Object_ptr obj) {
  check_shutdown();
  ZOT_ORB_Core *const core = live_core();
  // An object gets the chance to write itself before the general encoding; a null from
  // convert_to_ior() means it declines. A nil reference skips this: it is encoded like any other
  // in "IOR:" form, but url_string() refuses it with CORBA::MARSHAL.
  if (!is_nil(obj)) {
    if (!obj->can_convert_to_ior())
      throw MARSHAL(OMGVMCID | 4, COMPLETED_NO);
    char *const own = obj->convert_to_ior(use_omg_ior_format_, "IOR:");
    if (own != nullptr)
      return own;
  }
  if (!use_omg_ior_format_)
    return url_string(obj);
  // The stream starts in this local buffer and can grow into further blocks, hence the walk along
  // cont() below.
  char buffer[512] = {};
  ZOT_OutputCDR cdr(
      buffer, sizeof buffer, QEL_CDR::BYTE_ORDER_NATIVE,
      core->output_cdr_buffer_allocator(), core->output_cdr_dblock_allocator(),
      core->output_cdr_msgblock_allocator(),
      static_cast<size_t>(core->orb_params()->cdr_tradeoff()), 1, 2);
  if (!(cdr << static_cast<Octet>(1)) || !(cdr << obj))
    throw MARSHAL(0, COMPLETED_NO);
  const size_t total = cdr.total_length();
  // Two digits for each octet and four characters for "IOR:": 10 octets need 24. string_alloc()
  // itself adds the place for the closing null.
  char *const text = string_alloc(static_cast<ULong>(2 * total + 4));
  // Here lack of memory is told by a null result and errno, not by an exception, so callers have
  // to test for null.
  if (text == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(text, "IOR:", 4);
  char *out = text + 4;
  for (const QEL_Message_Block *b = cdr.begin(); b != nullptr; b = b->cont()) {
    // The end in a local: the stores through `out` could alias the block.
    const char *const end = b->wr_ptr();
    for (const char *p = b->rd_ptr(); p != end; ++p) {
      // Unsigned, so that the shift leaves 0 to 15: 0xa7 gives 10 and 7, written "a7". As a signed
      // char it would be -89, and -89 >> 4 is -6, which is no digit.
      const unsigned char byte = static_cast<unsigned char>(*p);
      *out++ = QEL::nibble2hex(byte >> 4);
      *out++ = QEL::nibble2hex(byte & 0x0f);
    }
  }
  *out = '\0';
  return text;
}

Policy_ptr ORB::create_policy(PolicyType type, const Any &value) {
  check_shutdown();
  ZOT::PolicyFactory_Registry_Adapter *const registry =
      live_core()->policy_factory_registry_locked();
  if (registry == nullptr)
    throw INTERNAL(0, COMPLETED_NO);
  return registry->create_policy(type, value);
}

Policy_ptr ORB::_create_policy(PolicyType type) {
  check_shutdown();
  ZOT::PolicyFactory_Registry_Adapter *const registry =
      live_core()->policy_factory_registry_locked();
  if (registry == nullptr)
    throw INTERNAL(0, COMPLETED_NO);
  return registry->_create_policy(type);
}

ValueFactoryBase *ORB::register_value_factory(const char *repository_id,
                                              ValueFactoryBase *factory) {
  // Only live_core() is asked here and in the next two methods, so on this level they refuse a
  // destroyed ORB but not one that was merely shut down.
  return live_core()->register_value_factory(repository_id, factory);
}

void ORB::unregister_value_factory(const char *repository_id) {
  live_core()->unregister_value_factory(repository_id);
}

ValueFactoryBase *ORB::lookup_value_factory(const char *repository_id) {
  return live_core()->lookup_value_factory(repository_id);
}

Object_ptr ORB::resolve_policy_manager() {
  ZOT_Policy_Manager *const manager = live_core()->policy_manager();
  // The extra reference is the caller's to release; without it that release would use up the one
  // the core relies on. The same goes for resolve_policy_current().
  return Object::_duplicate(manager);
}

Object_ptr ORB::resolve_policy_current() {
  ZOT_Policy_Current *const current = live_core()->policy_current();
  return Object::_duplicate(current);
}

void ORB::create_environment(Environment *&env) {
  // On failure `env` has already been overwritten with null when the exception leaves.
  env = new (std::nothrow) Environment;
  if (env == nullptr)
    throw NO_MEMORY(SystemException::_zot_minor_code(0, ENOMEM), COMPLETED_NO);
}

namespace {

// The adapter registered under `name`; `missing` raised without one.
template <class Adapter, class Missing>
Adapter *adapter(const char *name, Missing missing) {
  Adapter *const found = QEL_Dynamic_Service<Adapter>::instance(name);
  // `missing` has to throw: if it returned, the null would go on to callers that dereference the
  // result without a test.
  if (found == nullptr)
    missing();
  return found;
}

ZOT_NVList_Adapter *nvlist_adapter() {
  return adapter<ZOT_NVList_Adapter>("ZOT_NVList_Adapter", [] {
    ZOTLIB_LOG(LM_ERROR, "(%P|%t) %p\n",
               "ORB unable to find the NVList Adapter instance");
    throw INTERNAL(0, COMPLETED_NO);
  });
}

// Looked up afresh for each TypeCode, not kept here. The create_..._tc methods below all start
// with this call, so a missing factory raises before any argument is used.
ZOT_TypeCodeFactory_Adapter *tc_factory() {
  return adapter<ZOT_TypeCodeFactory_Adapter>(
      ZOT_ORB_Core::typecodefactory_adapter_name(),
      [] { throw INTERNAL(0, COMPLETED_NO); });
}

} // namespace

void ORB::create_list(Long count, NVList *&list) {
  // The core pointer is not read here, nor in the adapter-based methods that follow, so a
  // destroyed ORB is not noticed at this level.
  nvlist_adapter()->create_list(count, list);
}

void ORB::create_named_value(NamedValue *&nv) {
  nvlist_adapter()->create_named_value(nv);
}

void ORB::create_exception_list(ExceptionList *&list) {
  adapter<ZOT_Dynamic_Adapter>(ZOT_ORB_Core::dynamic_adapter_name(), [] {
    throw INTERNAL(0, COMPLETED_NO);
  })->create_exception_list(list);
}

void ORB::create_operation_list(OperationDef *def, NVList *&list) {
  adapter<ZOT_IFR_Client_Adapter>(ZOT_ORB_Core::ifr_client_adapter_name(), [] {
    // This adapter is also given the ORB itself, which the other adapters are not.
    throw INTF_REPOS(0, COMPLETED_NO);
  })->create_operation_list(this, def, list);
}

TypeCode_ptr ORB::create_struct_tc(const char *id, const char *name,
                                   const StructMemberSeq &members) {
  // As in the creators after it, the arguments go on unchecked and the factory's result is
  // returned as it is; limits and names are the factory's concern.
  return tc_factory()->create_struct_tc(id, name, members);
}
TypeCode_ptr ORB::create_union_tc(const char *id, const char *name,
                                  TypeCode_ptr discriminator_type,
                                  const UnionMemberSeq &members) {
  return tc_factory()->create_union_tc(id, name, discriminator_type, members);
}
TypeCode_ptr ORB::create_enum_tc(const char *id, const char *name,
                                 const EnumMemberSeq &members) {
  return tc_factory()->create_enum_tc(id, name, members);
}
TypeCode_ptr ORB::create_alias_tc(const char *id, const char *name,
                                  TypeCode_ptr original_type) {
  return tc_factory()->create_alias_tc(id, name, original_type);
}
TypeCode_ptr ORB::create_exception_tc(const char *id, const char *name,
                                      const StructMemberSeq &members) {
  return tc_factory()->create_exception_tc(id, name, members);
}
TypeCode_ptr ORB::create_interface_tc(const char *id, const char *name) {
  return tc_factory()->create_interface_tc(id, name);
}
TypeCode_ptr ORB::create_string_tc(ULong bound) {
  return tc_factory()->create_string_tc(bound);
}
TypeCode_ptr ORB::create_wstring_tc(ULong bound) {
  return tc_factory()->create_wstring_tc(bound);
}
TypeCode_ptr ORB::create_fixed_tc(UShort digits, UShort scale) {
  return tc_factory()->create_fixed_tc(digits, scale);
}
TypeCode_ptr ORB::create_sequence_tc(ULong bound, TypeCode_ptr element_type) {
  return tc_factory()->create_sequence_tc(bound, element_type);
}
TypeCode_ptr ORB::create_array_tc(ULong length, TypeCode_ptr element_type) {
  return tc_factory()->create_array_tc(length, element_type);
}
TypeCode_ptr ORB::create_value_tc(const char *id, const char *name,
                                  ValueModifier type_modifier,
                                  TypeCode_ptr concrete_base,
                                  const ValueMemberSeq &members) {
  return tc_factory()->create_value_tc(id, name, type_modifier, concrete_base,
                                       members);
}
TypeCode_ptr ORB::create_value_box_tc(const char *id, const char *name,
                                      TypeCode_ptr boxed_type) {
  return tc_factory()->create_value_box_tc(id, name, boxed_type);
}
TypeCode_ptr ORB::create_native_tc(const char *id, const char *name) {
  return tc_factory()->create_native_tc(id, name);
}
TypeCode_ptr ORB::create_recursive_tc(const char *id) {
  return tc_factory()->create_recursive_tc(id);
}
TypeCode_ptr ORB::create_abstract_interface_tc(const char *id,
                                               const char *name) {
  return tc_factory()->create_abstract_interface_tc(id, name);
}
TypeCode_ptr ORB::create_local_interface_tc(const char *id, const char *name) {
  return tc_factory()->create_local_interface_tc(id, name);
}
TypeCode_ptr ORB::create_component_tc(const char *id, const char *name) {
  return tc_factory()->create_component_tc(id, name);
}
TypeCode_ptr ORB::create_home_tc(const char *id, const char *name) {
  return tc_factory()->create_home_tc(id, name);
}
TypeCode_ptr ORB::create_event_tc(const char *id, const char *name,
                                  ValueModifier type_modifier,
                                  TypeCode_ptr concrete_base,
                                  const ValueMemberSeq &members) {
  return tc_factory()->create_event_tc(id, name, type_modifier, concrete_base,
                                       members);
}

namespace {

// Being [[noreturn]], it lets the Boolean methods below do without a return statement. Their
// reference parameters are left as the caller set them.
[[noreturn]] void not_offered() {
  throw NO_IMPLEMENT(SystemException::_zot_minor_code(0, ENOTSUP),
                     COMPLETED_NO);
}

} // namespace

Boolean ORB::get_service_information(UShort, ServiceInformation *&) {
  not_offered();
}
void ORB::create_context_list(ContextList *&) {
  not_offered();
}
void ORB::get_default_context(Context *&) {
  not_offered();
}
void ORB::send_multiple_requests_oneway(const RequestSeq &) {
  not_offered();
}
void ORB::send_multiple_requests_deferred(const RequestSeq &) {
  not_offered();
}
void ORB::get_next_response(Request *&) {
  not_offered();
}
Boolean ORB::poll_next_response() {
  not_offered();
}

// The counterpart of ORB::_duplicate(). Dropping the last reference deletes only the handle, whose
// destructor does nothing to the core; ending the core takes an explicit destroy() beforehand.
void release(ORB_ptr orb) {
  if (orb != nullptr)
    orb->_remove_ref();
}

} // namespace CORBA
