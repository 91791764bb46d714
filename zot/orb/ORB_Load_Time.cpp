// The work libZOT does when it is loaded, in this order. It lives in one
// unit because C++ fixes no order between the initialisers of different
// units.

#include "qel/OS_NS_sys_time.h"
#include "zot/orb/Codeset_Manager_Factory_Base.h"
#include "zot/types/Debug.h"
#include "zot/orb/HR_Time_Policy_Strategy.h"
#include "zot/orb/ORB_Core_Static_Resources.h"
#include "zot/orb/ORB_Time_Policy.h"
#include "zot/orb/System_Time_Policy_Strategy.h"

namespace {

// A core that finds no real code-set factory finds the base, which tells
// the start-up to load the code-set library.
[[maybe_unused]] const int codeset_base_registered =
    ZOT_Codeset_Manager_Factory_Base::initialize();

// Every broker log line goes through this category.
[[maybe_unused]] QEL_Log_Category &broker_log_category = ZOT_log_category();

// The process's record of replaceable names, which every ORB's gestalt
// starts from.
[[maybe_unused]] ZOT_ORB_Core_Static_Resources *const orb_static_resources =
    ZOT_ORB_Core_Static_Resources::instance();

} // namespace

// The clocks (all constant-initialised: usable before any code runs).
QEL_Time_Policy_T<QEL_HR_Time_Policy> ZOT_HR_Time_Policy_Strategy::time_policy_;
QEL_Time_Policy_T<QEL_System_Time_Policy>
    ZOT_System_Time_Policy_Strategy::time_policy_;
QEL_Time_Policy_T<QEL_FPointer_Time_Policy>
    ZOT::ORB_Time_Policy::default_policy_;
