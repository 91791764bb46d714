/*
 * Keeps the list of ORB initializers and runs them in registration order, in two phases for an
 * ORB. A phase copies the list under the lock, then calls the copies with one shared Phase_Info,
 * whose slot counter collects what they allocate. The count of initializers and the slot count
 * that pre_init gives back must be passed to post_init, which ends by sizing the core's PICurrent.
 */
#include "zot/PI/ORBInitializer_Registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include "qel/Guard_T.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "zot/codec_factory/CodecFactory_Loader.h"
#include "zot/orb/ORB_Core.h"
#include "zot/PI/ClientRequestInterceptor_Adapter_Factory_Impl.h"
#include "zot/PI/ORBInitInfo_Impl.h"
#include "zot/PI/PICurrent.h"
#include "zot/PI/PI_Loaders.h"
#include "zot/PI/PI_ORBInitializer.h"
#include "zot/PI/PI_Raise.h"
#include "zot/types/Debug.h"

namespace {

// The calls are what matter, not the values: they run while this library's statics are
// initialised.
const int ZOT_Requires_CodecFactory_Initializer =
    ZOT_CodecFactory_Loader::Initializer();
const int ZOT_Requires_PolicyFactory_Initializer =
    ZOT_PolicyFactory_Loader::Initializer();

typedef ZOT_Objref_Var_T<ZOT_ORBInitInfo> Info_Var;

// An information object for one phase of one ORB: invalidated however the
// phase ends, so that a reference an initializer kept, even through an
// exception, never reaches the core afterwards.
class Phase_Info {
public:
  Phase_Info(ZOT_ORB_Core *orb_core, int argc, char *argv[],
             CORBA::ULong slot_id)
      : info_(new (std::nothrow)
                  ZOT_ORBInitInfo(orb_core, argc, argv, slot_id)) {
    if (info_.in() == nullptr)
      ZOT::PI::raise_no_memory();
  }
  // Needs no null test: if the constructor raised, this destructor does not run. The object itself
  // may live on through references an initializer kept.
  ~Phase_Info() { info_->invalidate(); }
  Phase_Info(const Phase_Info &) = delete;
  Phase_Info &operator=(const Phase_Info &) = delete;

  ZOT_ORBInitInfo *operator->() const { return info_.in(); }
  ZOT_ORBInitInfo *get() const { return info_.in(); }

private:
  Info_Var info_;
};

// Gives the core's PICurrent the slots the initializers allocated; made
// first when there are slots and none exists yet.
void initialize_picurrent(ZOT_ORB_Core &core, CORBA::ULong slots) {
  CORBA::Object_ptr current = nullptr;
  {
    // Held over both the test and the creation, so that two threads cannot each find no PICurrent
    // and make one. It is released before initialize() is called.
    QEL_Guard<QEL_Thread_Mutex> guard(core.lock());
    if (!guard.locked())
      return;
    current = core.pi_current();
    if (current == nullptr && slots != 0) {
      core.resolve_picurrent_i();
      current = core.pi_current();
    }
  }
  // The current may be absent or of another type; then there is nothing to size.
  ZOT::PICurrent *const pi_current = dynamic_cast<ZOT::PICurrent *>(current);
  if (pi_current != nullptr)
    pi_current->initialize(slots);
}

} // namespace

namespace ZOT {

ORBInitializer_Registry::ORBInitializer_Registry() = default;
ORBInitializer_Registry::~ORBInitializer_Registry() = default;

int ORBInitializer_Registry::init(int, char *[]) {
  QEL_Service_Gestalt *const gestalt = QEL_Service_Config::current();
  if (gestalt != nullptr) {
    // Both services are processed before this library's own initializer is registered.
    gestalt->process_directive(
        qel_svc_desc_ZOT_ClientRequestInterceptor_Adapter_Factory_Impl, false);
    gestalt->process_directive(qel_svc_desc_ZOT_PICurrent_Loader, false);
  }
  try {
    PortableInterceptor::ORBInitializer_var own =
        new (std::nothrow) ZOT_PI_ORBInitializer;
    if (CORBA::is_nil(own.in()))
      ZOT::PI::raise_no_memory();
    // The list takes a reference of its own; the one in `own` goes at the end of the block.
    register_orb_initializer(own.in());
  } catch (const CORBA::Exception &ex) {
    if (ZOT_debug_level != 0)
      ex._zot_print_exception("(%P|%t) Caught exception:");
    return -1;
  }
  return 0;
}

int ORBInitializer_Registry::fini() {
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;
  // The index is unsigned, so it is tested before being decremented: three entries are released as
  // 2, 1, 0, and the loop stops without wrapping below zero.
  for (size_t i = initializers_.size(); i-- > 0;) {
    ZOTLIB_TRACE(
        8, LM_DEBUG,
        "ZOT (%P|%t) - ORBInitializer_Registry::fini clearing %d @%@\n",
        static_cast<int>(i), static_cast<void *>(initializers_[i].in()));
    initializers_[i] = PortableInterceptor::ORBInitializer::_nil();
  }
  return 0;
}

void ORBInitializer_Registry::register_orb_initializer(
    PortableInterceptor::ORBInitializer_ptr initializer) {
  if (CORBA::is_nil(initializer))
    throw CORBA::INV_OBJREF(
        CORBA::SystemException::_zot_minor_code(UNKNOWN_LOCATION_CODE, EINVAL),
        CORBA::COMPLETED_NO);
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return;
  // Always appends, without looking for duplicates: an initializer registered twice is called
  // twice per phase. Earlier entries keep their positions, which post_init relies on.
  const size_t index = initializers_.size();
  if (initializers_.size(index + 1) != 0)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  ZOTLIB_TRACE(
      8, LM_DEBUG,
      "ZOT (%P|%t) - ORBInitializer_Registry::register_orb_initializer "
      "%d @%@\n",
      static_cast<int>(index), static_cast<void *>(initializer));
  initializers_[index] =
      PortableInterceptor::ORBInitializer::_duplicate(initializer);
}

bool ORBInitializer_Registry::copy(size_t count, Initializers &out) {
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return false;
  // With three registered, a count of 2 copies the first two, and SIZE_MAX copies all three.
  const size_t n = std::min(count, initializers_.size());
  // Reserved up front so that emplace_back need not allocate: an allocation failing there would
  // lose the reference just duplicated.
  out.reserve(n);
  for (size_t i = 0; i < n; ++i)
    out.emplace_back(
        PortableInterceptor::ORBInitializer::_duplicate(initializers_[i].in()));
  return true;
}

size_t ORBInitializer_Registry::pre_init(ZOT_ORB_Core *orb_core, int argc,
                                         char *argv[], CORBA::ULong &slot_id) {
  Initializers initializers;
  if (!copy(SIZE_MAX, initializers) || initializers.empty())
    return 0;
  // slot_id goes in as the starting count and is overwritten only after the loop, so an exception
  // leaves the caller's value as it was. From 0, two initializers allocating one slot each give 2.
  Phase_Info info(orb_core, argc, argv, slot_id);
  for (PortableInterceptor::ORBInitializer_var &initializer : initializers)
    initializer->pre_init(info.get());
  slot_id = info->slot_count();
  return initializers.size();
}

void ORBInitializer_Registry::post_init(size_t pre_init_count,
                                        ZOT_ORB_Core *orb_core, int argc,
                                        char *argv[], CORBA::ULong slot_id) {
  Initializers initializers;
  // Limits the phase to initializers that had pre_init: if it returned 2 and a third was
  // registered since, only the first two are called here.
  if (pre_init_count == 0 || !copy(pre_init_count, initializers))
    return;
  Phase_Info info(orb_core, argc, argv, slot_id);
  for (PortableInterceptor::ORBInitializer_var &initializer : initializers)
    initializer->post_init(info.get());
  // Must follow the loop, since post_init may allocate slots too: a count of 2 and one more gives
  // 3. PICurrent accepts only its first non-zero count, so sizing it earlier would shut out the
  // later slots.
  initialize_picurrent(*orb_core, info->slot_count());
}

} // namespace ZOT

// Gives the class a name at global scope for the service macros, which take it unqualified.
typedef ZOT::ORBInitializer_Registry ORBInitializer_Registry;
QEL_FACTORY_DEFINE(ORBInitializer_Registry)
QEL_STATIC_SVC_DEFINE(ORBInitializer_Registry, "ORBInitializer_Registry",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)
