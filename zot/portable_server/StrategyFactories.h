/*
 * Declares the static hooks that the Top_Factory_T and Value_Factory_T templates call through
 * their SELF parameter; creation and destruction themselves live in those templates. A top-level
 * factory runs `choose`, then `unmapped` or `missing` if that leads nowhere, and later `home` when
 * the strategy is given back. A per-value factory answers only through `verdict`, and builds its
 * strategy when that says MAKE. None of these classes holds data of its own, so the link between a
 * strategy and its factory is worked out afresh from the strategy's type on destroy.
 */
#ifndef ZOT_PORTABLE_SERVER_STRATEGYFACTORIES_H
#define ZOT_PORTABLE_SERVER_STRATEGYFACTORIES_H

// The factory services of the seven POA policies: one top-level factory per
// policy, found by the POA, and the per-value factories it delegates to.

#include "zot/portable_server/IdAssignmentStrategyFactory.h"
#include "zot/portable_server/IdUniquenessStrategies.h"
#include "zot/portable_server/IdUniquenessStrategyFactory.h"
#include "zot/portable_server/ImplicitActivationStrategyFactory.h"
#include "zot/portable_server/LifespanStrategyFactory.h"
#include "zot/portable_server/LifespanStrategyPersistent.h"
#include "zot/portable_server/LifespanStrategyTransient.h"
#include "zot/portable_server/RequestProcessingStrategyAOMOnly.h"
#include "zot/portable_server/RequestProcessingStrategyDefaultServant.h"
#include "zot/portable_server/RequestProcessingStrategyFactory.h"
#include "zot/portable_server/RequestProcessingStrategyServantActivator.h"
#include "zot/portable_server/RequestProcessingStrategyServantLocator.h"
#include "zot/portable_server/ServantRetentionStrategyFactory.h"
#include "zot/portable_server/ServantRetentionStrategyRetain.h"
#include "zot/portable_server/StrategyFactory_Impl_T.h"
#include "zot/portable_server/ThreadStrategyFactory.h"
#include "zot/portable_server/ThreadStrategySingle.h"

namespace ZOT {
namespace Portable_Server {

// These short names serve as the VALUES arguments of the templates, and so fix the parameter types
// of create, choose and verdict alike.
typedef PortableServer::ThreadPolicyValue Thread_Value;
typedef PortableServer::IdAssignmentPolicyValue Id_Assignment_Value;
typedef PortableServer::IdUniquenessPolicyValue Id_Uniqueness_Value;
typedef PortableServer::ImplicitActivationPolicyValue Implicit_Value;
typedef PortableServer::LifespanPolicyValue Lifespan_Value;
// Also the second argument throughout request processing, where a servant manager's kind depends
// on it.
typedef PortableServer::ServantRetentionPolicyValue Retention_Value;
// The one policy here with three values, which is why its factories do not pass it to verdict_for.
typedef PortableServer::RequestProcessingPolicyValue Processing_Value;

// Top-level factories.

class ThreadStrategyFactoryImpl
    : public Top_Factory_T<ThreadStrategyFactoryImpl, ThreadStrategyFactory,
                           Thread_Value> {
public:
  // Static, as the hooks are called as SELF::choose(...) without virtual dispatch; a class lacking
  // one fails to compile once the template member that uses it is instantiated.
  static Choice choose(Thread_Value value);
  // An unknown value makes create return null without a word.
  static void unmapped() {}
  static void missing(const char *service) { log_unable_to_get_p(service); }
  static const char *home(const ThreadStrategy &strategy);
};

// Both values map to shared strategies, so this factory hands out registered objects and never
// reaches a per-value factory.
class IdAssignmentStrategyFactoryImpl
    : public Top_Factory_T<IdAssignmentStrategyFactoryImpl,
                           IdAssignmentStrategyFactory, Id_Assignment_Value> {
public:
  static Choice choose(Id_Assignment_Value value);
  static void unmapped() {}
  static void missing(const char *service) { log_unable_to_get_s(service); }
  // Null for any strategy, which makes destroy a no-op. If a value were moved to a per-value
  // factory, this would have to name it, or its strategies would leak.
  static const char *home(const IdAssignmentStrategy &) { return nullptr; }
};

// Mixed ownership: one value is shared and the other made per create, so home() has to look at the
// strategy's type.
class IdUniquenessStrategyFactoryImpl
    : public Top_Factory_T<IdUniquenessStrategyFactoryImpl,
                           IdUniquenessStrategyFactory, Id_Uniqueness_Value> {
public:
  static Choice choose(Id_Uniqueness_Value value);
  static void unmapped() {}
  static void missing(const char *service) { log_unable_to_get_p(service); }
  static const char *home(const IdUniquenessStrategy &strategy);
};

// Shared for both values, like id assignment; the caller may pass the result to destroy in the
// same way as an owned strategy, and it is kept.
class ImplicitActivationStrategyFactoryImpl
    : public Top_Factory_T<ImplicitActivationStrategyFactoryImpl,
                           ImplicitActivationStrategyFactory, Implicit_Value> {
public:
  static Choice choose(Implicit_Value value);
  static void unmapped() {}
  static void missing(const char *service) { log_unable_to_get_s(service); }
  static const char *home(const ImplicitActivationStrategy &) {
    return nullptr;
  }
};

// Each known lifespan has its own factory, so home() must name one for both types for the
// strategies to be freed.
class LifespanStrategyFactoryImpl
    : public Top_Factory_T<LifespanStrategyFactoryImpl, LifespanStrategyFactory,
                           Lifespan_Value> {
public:
  static Choice choose(Lifespan_Value value);
  static void unmapped() {}
  static void missing(const char *service) { log_unable_to_get_s(service); }
  static const char *home(const LifespanStrategy &strategy);
};

class ServantRetentionStrategyFactoryImpl
    : public Top_Factory_T<ServantRetentionStrategyFactoryImpl,
                           ServantRetentionStrategyFactory, Retention_Value> {
public:
  static Choice choose(Retention_Value value);
  static void unmapped() {}
  // Said only when the broker is talkative.
  static void missing(const char *service);
  // Relies on the strategy's type() giving the value it was created for; a wrong answer would send
  // it to another factory or leave it undeleted.
  static const char *home(const ServantRetentionStrategy &strategy);
};

// Takes two values, so create, choose and the per-value verdicts all carry the retention along
// with the processing value.
class RequestProcessingStrategyFactoryImpl
    : public Top_Factory_T<RequestProcessingStrategyFactoryImpl,
                           RequestProcessingStrategyFactory, Processing_Value,
                           Retention_Value> {
public:
  static Choice choose(Processing_Value value, Retention_Value retention);
  // Both say the same, whatever the service.
  static void unmapped();
  // The service name is dropped, so a failed lookup and an unmapped pair of values look alike in
  // the log.
  static void missing(const char *) { unmapped(); }
  // Reads the strategy's processing type and, for a servant manager, its retention; both must
  // still be valid when destroy is called.
  static const char *home(const RequestProcessingStrategy &strategy);
};

// Per-value factories.

#define ZOT_VALUE_FACTORY(CLS, FACTORY, STRATEGY, ...)                         \
  class CLS : public Value_Factory_T<CLS, FACTORY, STRATEGY, __VA_ARGS__> {    \
  public:                                                                      \
    static const char *const class_name;                                       \
    static Verdict verdict(__VA_ARGS__);                                       \
  };

// The types after STRATEGY become both the template's VALUES and the parameters of verdict(), so
// the definitions in the .cpp must take the same list. STRATEGY must derive from the strategy_type
// of FACTORY, because make() returns it as that base. The request processing entries list two
// types, which gives create(value, retention).
ZOT_VALUE_FACTORY(ThreadStrategySingleFactoryImpl, ThreadStrategyFactory,
                  ThreadStrategySingle, Thread_Value)
ZOT_VALUE_FACTORY(IdUniquenessStrategyUniqueFactoryImpl,
                  IdUniquenessStrategyFactory, IdUniquenessStrategyUnique,
                  Id_Uniqueness_Value)
ZOT_VALUE_FACTORY(LifespanStrategyTransientFactoryImpl, LifespanStrategyFactory,
                  LifespanStrategyTransient, Lifespan_Value)
ZOT_VALUE_FACTORY(LifespanStrategyPersistentFactoryImpl,
                  LifespanStrategyFactory, LifespanStrategyPersistent,
                  Lifespan_Value)
ZOT_VALUE_FACTORY(ServantRetentionStrategyRetainFactoryImpl,
                  ServantRetentionStrategyFactory,
                  ServantRetentionStrategyRetain, Retention_Value)
ZOT_VALUE_FACTORY(ServantRetentionStrategyNonRetainFactoryImpl,
                  ServantRetentionStrategyFactory,
                  ServantRetentionStrategyNonRetain, Retention_Value)
ZOT_VALUE_FACTORY(RequestProcessingStrategyAOMOnlyFactoryImpl,
                  RequestProcessingStrategyFactory,
                  RequestProcessingStrategyAOMOnly, Processing_Value,
                  Retention_Value)
ZOT_VALUE_FACTORY(RequestProcessingStrategyDefaultServantFactoryImpl,
                  RequestProcessingStrategyFactory,
                  RequestProcessingStrategyDefaultServant, Processing_Value,
                  Retention_Value)
ZOT_VALUE_FACTORY(RequestProcessingStrategyServantActivatorFactoryImpl,
                  RequestProcessingStrategyFactory,
                  RequestProcessingStrategyServantActivator, Processing_Value,
                  Retention_Value)
ZOT_VALUE_FACTORY(RequestProcessingStrategyServantLocatorFactoryImpl,
                  RequestProcessingStrategyFactory,
                  RequestProcessingStrategyServantLocator, Processing_Value,
                  Retention_Value)

#undef ZOT_VALUE_FACTORY

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_STRATEGYFACTORIES_H
