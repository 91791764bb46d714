/*
 * Defines the factory functions and static descriptors for the whole service list; the class
 * headers are needed here because the definitions create real objects.
 */
#include "zot/portable_server/Strategy_Services.h"

#include "qel/Svc_Conf_Tokens.h"
#include "zot/portable_server/IdAssignmentStrategies.h"
#include "zot/portable_server/ImplicitActivationStrategies.h"
#include "zot/portable_server/StrategyFactories.h"
#include "zot/portable_server/ThreadStrategyORBControl.h"

// The exported names carry the bare class name.
using namespace ZOT::Portable_Server;

// NAME becomes the lookup key, so it must equal the string used in choose() or home().
#define ZOT_POA_STRATEGY_SERVICE_DEFINE(CLS, NAME)                             \
  QEL_FACTORY_DEFINE(CLS)                                                      \
  QEL_STATIC_SVC_DEFINE(CLS, NAME, SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)
ZOT_POA_STRATEGY_SERVICES(ZOT_POA_STRATEGY_SERVICE_DEFINE)
#undef ZOT_POA_STRATEGY_SERVICE_DEFINE
