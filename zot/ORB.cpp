/*
 * Finds or makes the ORB core bound to a name and hands out counted ORB handles for it. ORB_init
 * checks the arguments, asks the table, and only when nothing is bound makes a core on the global
 * service configuration and binds it. Either way the caller gets a reference of its own, to be
 * given back through release.
 */
#include "zot/ORB.h"

#include <cerrno>

#include <new>

#include "qel/Service_Config.h"
#include "zot/ORB_Constants.h"
#include "zot/ORB_Core.h"
#include "zot/ORB_Core_Auto_Ptr.h"
#include "zot/ORB_Table.h"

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

ORB_ptr ORB::_zot_make_ORB(ZOT_ORB_Core *orb_core) {
  ORB_ptr const orb = new (std::nothrow) ORB(orb_core);
  if (orb == nullptr)
    errno = ENOMEM;
  return orb;
}

void ORB::_remove_ref() {
  // fetch_sub gives the count before the drop, so 1 means this was the last reference. acq_rel
  // makes the other threads' earlier writes visible before the delete.
  if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

void release(ORB_ptr orb) {
  if (orb != nullptr)
    orb->_remove_ref();
}

namespace {

// A count of 0 goes with no vector or an empty first word; any other
// count needs a vector with a first word.
void check_arguments(int argc, char **argv) {
  const bool named = argv != nullptr && argv[0] != nullptr;
  // With argc 0 a null vector passes and {"prog"} fails; with argc 2 a null vector or a null first
  // word fails.
  const bool bad = argc == 0 ? named && argv[0][0] != '\0' : !named;
  if (bad)
    throw BAD_PARAM(SystemException::_zot_minor_code(0, EINVAL), COMPLETED_NO);
}

} // namespace

ORB_ptr ORB_init(int &argc, char **argv, const char *orb_name) {
  check_arguments(argc, argv);
  const char *const orbid = orb_name != nullptr ? orb_name : "";
  ZOT::ORB_Table *const table = ZOT::ORB_Table::instance();
  if (table == nullptr)
    throw NO_MEMORY(SystemException::_zot_minor_code(0, ENOMEM), COMPLETED_NO);
  {
    ZOT_ORB_Core_Auto_Ptr found(table->find(orbid));
    // A core without an ORB object yields nil here, which _duplicate passes on unchanged.
    if (found.get() != nullptr)
      return ORB::_duplicate(found->orb());
  }
  ZOT_ORB_Core *const made = new (std::nothrow)
      ZOT_ORB_Core(orbid, QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt>(
                              QEL_Service_Config::global()));
  if (made == nullptr)
    throw NO_MEMORY(SystemException::_zot_minor_code(0, ENOMEM), COMPLETED_NO);
  ZOT_ORB_Core_Auto_Ptr core(made);
  if (table->bind(orbid, core.get()) != 0)
    throw INTERNAL(0, COMPLETED_NO);
  return ORB::_duplicate(core->orb());
}

} // namespace CORBA
