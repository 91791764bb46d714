/*
 * A strategy whose time policy is one static object shared by its instances: get_time_policy()
 * returns that object's address, so the pointer does not depend on which strategy gave it or on
 * that strategy's lifetime.
 */
#ifndef ZOT_SYSTEM_TIME_POLICY_STRATEGY_H
#define ZOT_SYSTEM_TIME_POLICY_STRATEGY_H

// The calendar clock ("ZOT_SYSTEM_TIME_POLICY").

#include "qel/Static_Svc_Descriptor.h"
#include "qel/Time_Policy_T.h"
#include "zot/orb/Time_Policy_Strategy.h"

class ZOT_System_Time_Policy_Strategy
    : public ZOT::details::Time_Policy_Strategy_T<QEL_System_Time_Policy> {
public:
  QEL_Dynamic_Time_Policy_Base *get_time_policy() override {
    return &time_policy_;
  }

  static QEL_Time_Policy_T<QEL_System_Time_Policy> time_policy_;
};

QEL_STATIC_SVC_DECLARE(ZOT_System_Time_Policy_Strategy)
QEL_FACTORY_DECLARE(ZOT_System_Time_Policy_Strategy)

#endif // ZOT_SYSTEM_TIME_POLICY_STRATEGY_H
