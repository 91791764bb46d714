#ifndef ZOT_PORTABLE_SERVER_STRATEGY_SERVICES_H
#define ZOT_PORTABLE_SERVER_STRATEGY_SERVICES_H

// The service descriptors of the POA strategies and their factories, in the
// order the POA initializer registers them, with their exported factory
// functions (_make_<class>, _gobble_<class>).

#include "qel/Static_Svc_Descriptor.h"

// X(class): the 25 services, in registration order.
#define ZOT_POA_STRATEGY_SERVICES(X)                                           \
  X(IdAssignmentStrategySystem)                                                \
  X(IdAssignmentStrategyUser)                                                  \
  X(IdUniquenessStrategyMultiple)                                              \
  X(IdUniquenessStrategyUnique)                                                \
  X(IdUniquenessStrategyUniqueFactoryImpl)                                     \
  X(ImplicitActivationStrategyExplicit)                                        \
  X(ImplicitActivationStrategyImplicit)                                        \
  X(ThreadStrategyFactoryImpl)                                                 \
  X(ThreadStrategySingleFactoryImpl)                                           \
  X(LifespanStrategyFactoryImpl)                                               \
  X(LifespanStrategyPersistentFactoryImpl)                                     \
  X(LifespanStrategyTransientFactoryImpl)                                      \
  X(IdAssignmentStrategyFactoryImpl)                                           \
  X(IdUniquenessStrategyFactoryImpl)                                           \
  X(ImplicitActivationStrategyFactoryImpl)                                     \
  X(RequestProcessingStrategyFactoryImpl)                                      \
  X(RequestProcessingStrategyAOMOnlyFactoryImpl)                               \
  X(RequestProcessingStrategyDefaultServantFactoryImpl)                        \
  X(RequestProcessingStrategyServantActivatorFactoryImpl)                      \
  X(RequestProcessingStrategyServantLocatorFactoryImpl)                        \
  X(ServantRetentionStrategyFactoryImpl)                                       \
  X(ServantRetentionStrategyRetainFactoryImpl)                                 \
  X(ServantRetentionStrategyNonRetainFactoryImpl)                              \
  X(ThreadStrategyORBControl)                                                  \
  X(ThreadStrategySingle)

#define ZOT_POA_STRATEGY_SERVICE_DECLARE(CLS)                                  \
  QEL_FACTORY_DECLARE(CLS)                                                     \
  QEL_STATIC_SVC_DECLARE(CLS)
ZOT_POA_STRATEGY_SERVICES(ZOT_POA_STRATEGY_SERVICE_DECLARE)
#undef ZOT_POA_STRATEGY_SERVICE_DECLARE

#endif // ZOT_PORTABLE_SERVER_STRATEGY_SERVICES_H
