/*
 * Instantiates the strategy template for the system clock policy and registers the strategy as a
 * service under "ZOT_SYSTEM_TIME_POLICY".
 */
#include "zot/orb/System_Time_Policy_Strategy.h"

#include "zot/orb/Time_Policy_Strategy_T.h"

template class ZOT::details::Time_Policy_Strategy_T<QEL_System_Time_Policy>;

QEL_STATIC_SVC_DEFINE(ZOT_System_Time_Policy_Strategy, "ZOT_SYSTEM_TIME_POLICY",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_System_Time_Policy_Strategy)
