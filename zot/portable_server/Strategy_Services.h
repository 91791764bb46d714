/*
 * Keeps one list of class and service name pairs and expands it into declarations here and into
 * definitions in Strategy_Services.cpp, so the two cannot drift apart. The list mixes shared
 * strategies, top-level factories and per-value factories, which are all looked up by name at run
 * time. The names in it are the ones StrategyFactories.cpp returns from choose() and home(), so
 * renaming an entry means changing both places. A new service needs an entry in the list, and its
 * class header included where the definitions are expanded.
 */
#ifndef ZOT_PORTABLE_SERVER_STRATEGY_SERVICES_H
#define ZOT_PORTABLE_SERVER_STRATEGY_SERVICES_H

// The service descriptors of the POA strategies and their factories, in the
// order the POA initializer registers them, with their exported factory
// functions (_make_<class>, _gobble_<class>).

#include "qel/Static_Svc_Descriptor.h"

// X(class, service name): the 25 services, in registration order.
#define ZOT_POA_STRATEGY_SERVICES(X)                                           \
  X(IdAssignmentStrategySystem, "IdAssignmentStrategySystem")                  \
  X(IdAssignmentStrategyUser, "IdAssignmentStrategyUser")                      \
  X(IdUniquenessStrategyMultiple, "IdUniquenessStrategyMultiple")              \
  X(IdUniquenessStrategyUnique, "IdUniquenessStrategyUnique")                  \
  X(IdUniquenessStrategyUniqueFactoryImpl,                                     \
    "IdUniquenessStrategyUniqueFactory")                                       \
  X(ImplicitActivationStrategyExplicit, "ImplicitActivationStrategyExplicit")  \
  X(ImplicitActivationStrategyImplicit, "ImplicitActivationStrategyImplicit")  \
  X(ThreadStrategyFactoryImpl, "ThreadStrategyFactory")                        \
  X(ThreadStrategySingleFactoryImpl, "ThreadStrategySingleFactory")            \
  X(LifespanStrategyFactoryImpl, "LifespanStrategyFactory")                    \
  X(LifespanStrategyPersistentFactoryImpl,                                     \
    "LifespanStrategyPersistentFactory")                                       \
  X(LifespanStrategyTransientFactoryImpl, "LifespanStrategyTransientFactory")  \
  X(IdAssignmentStrategyFactoryImpl, "IdAssignmentStrategyFactory")            \
  X(IdUniquenessStrategyFactoryImpl, "IdUniquenessStrategyFactory")            \
  X(ImplicitActivationStrategyFactoryImpl,                                     \
    "ImplicitActivationStrategyFactory")                                       \
  X(RequestProcessingStrategyFactoryImpl, "RequestProcessingStrategyFactory")  \
  X(RequestProcessingStrategyAOMOnlyFactoryImpl,                               \
    "RequestProcessingStrategyAOMOnlyFactory")                                 \
  X(RequestProcessingStrategyDefaultServantFactoryImpl,                        \
    "RequestProcessingStrategyDefaultServantFactory")                          \
  X(RequestProcessingStrategyServantActivatorFactoryImpl,                      \
    "RequestProcessingStrategyServantActivatorFactory")                        \
  X(RequestProcessingStrategyServantLocatorFactoryImpl,                        \
    "RequestProcessingStrategyServantLocatorFactory")                          \
  X(ServantRetentionStrategyFactoryImpl, "ServantRetentionStrategyFactory")    \
  X(ServantRetentionStrategyRetainFactoryImpl,                                 \
    "ServantRetentionStrategyRetainFactory")                                   \
  X(ServantRetentionStrategyNonRetainFactoryImpl,                              \
    "ServantRetentionStrategyNonRetainFactory")                                \
  X(ThreadStrategyORBControl, "ThreadStrategyORBControl")                      \
  X(ThreadStrategySingle, "ThreadStrategySingle")

// Takes NAME only because the list passes two arguments to whatever macro it is given; a
// declaration needs just the class. The class headers are not included here, so CLS serves to form
// the declared names and not as a complete type.
#define ZOT_POA_STRATEGY_SERVICE_DECLARE(CLS, NAME)                            \
  QEL_FACTORY_DECLARE(CLS)                                                     \
  QEL_STATIC_SVC_DECLARE(CLS)
// Expands to one pair of declarations per entry: ThreadStrategySingle, for example, gets its
// factory functions and its descriptor declared. The list macro stays defined afterwards for other
// expansions, while the helper is removed.
ZOT_POA_STRATEGY_SERVICES(ZOT_POA_STRATEGY_SERVICE_DECLARE)
#undef ZOT_POA_STRATEGY_SERVICE_DECLARE

#endif // ZOT_PORTABLE_SERVER_STRATEGY_SERVICES_H
