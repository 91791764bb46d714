/*
 * Turns POA policy values into strategy service names, and strategies back into the factory that
 * must destroy them. Top_Factory_T::create calls a `choose` here, looks up the service it names,
 * and either hands out that shared strategy or calls create on the per-value factory, whose
 * `verdict` here decides whether it builds one. On destroy, `home` must name the same factory that
 * `choose` picked, or null for a shared strategy. The names are plain strings matched against the
 * registration list in Strategy_Services.h, so a misspelt one compiles and shows up only as a
 * failed lookup.
 */
#include "zot/portable_server/StrategyFactories.h"

#include <string>

namespace ZOT {
namespace Portable_Server {

void log_unable_to_get_p(const char *service) {
  // The whole phrase goes through %p as one argument, so it is joined first and held in a named
  // string that outlives the pointer from c_str().
  const std::string what = std::string("ERROR, Unable to get ") + service;
  ZOTLIB_LOG(LM_ERROR, "(%P|%t) %p\n", what.c_str());
}

void log_unable_to_get_s(const char *service) {
  ZOTLIB_LOG(LM_ERROR, "(%P|%t) ERROR, Unable to get %s\n", service);
}

namespace {
// Top_Factory_T tests the null service before it looks at the flag, so the false here is never
// acted on.
constexpr Choice no_service{nullptr, false};

// The flag decides whether the name is looked up as a strategy or as a factory, so it must match
// the kind of class registered under that name. Only the pointer is stored; the callers pass
// literals, which stay valid.
Choice shared(const char *service) {
  return Choice{service, true};
}
Choice factory(const char *service) {
  return Choice{service, false};
}
} // namespace

// ORB_CTRL_MODEL gives every such POA the one registered strategy, while SINGLE_THREAD_MODEL goes
// to a factory that makes a new ThreadStrategySingle for each create.
Choice ThreadStrategyFactoryImpl::choose(Thread_Value value) {
  switch (value) {
  case PortableServer::ORB_CTRL_MODEL:
    return shared("ThreadStrategyORBControl");
  case PortableServer::SINGLE_THREAD_MODEL:
    return factory("ThreadStrategySingleFactory");
  }
  // Reached by a value outside the two cases; create then returns null, and nothing is logged
  // because unmapped() is empty for this policy.
  return no_service;
}

// Null for the ORB-controlled strategy keeps destroy from deleting an object that other POAs still
// use.
const char *ThreadStrategyFactoryImpl::home(const ThreadStrategy &strategy) {
  return strategy.type() == PortableServer::SINGLE_THREAD_MODEL
             ? "ThreadStrategySingleFactory"
             : nullptr;
}

Choice IdAssignmentStrategyFactoryImpl::choose(Id_Assignment_Value value) {
  switch (value) {
  case PortableServer::USER_ID:
    return shared("IdAssignmentStrategyUser");
  case PortableServer::SYSTEM_ID:
    return shared("IdAssignmentStrategySystem");
  }
  return no_service;
}

// The two values differ in ownership: UNIQUE_ID yields a fresh strategy per create, MULTIPLE_ID
// the shared one. Making either case the other kind means changing home() with it.
Choice IdUniquenessStrategyFactoryImpl::choose(Id_Uniqueness_Value value) {
  switch (value) {
  case PortableServer::UNIQUE_ID:
    return factory("IdUniquenessStrategyUniqueFactory");
  case PortableServer::MULTIPLE_ID:
    return shared("IdUniquenessStrategyMultiple");
  }
  return no_service;
}

const char *
IdUniquenessStrategyFactoryImpl::home(const IdUniquenessStrategy &strategy) {
  return strategy.type() == PortableServer::UNIQUE_ID
             ? "IdUniquenessStrategyUniqueFactory"
             : nullptr;
}

Choice ImplicitActivationStrategyFactoryImpl::choose(Implicit_Value value) {
  switch (value) {
  case PortableServer::IMPLICIT_ACTIVATION:
    return shared("ImplicitActivationStrategyImplicit");
  case PortableServer::NO_IMPLICIT_ACTIVATION:
    return shared("ImplicitActivationStrategyExplicit");
  }
  return no_service;
}

// Neither value is shared. PERSISTENT, for example, finds LifespanStrategyPersistentFactory, whose
// verdict is MAKE, so create returns a new LifespanStrategyPersistent.
Choice LifespanStrategyFactoryImpl::choose(Lifespan_Value value) {
  switch (value) {
  case PortableServer::TRANSIENT:
    return factory("LifespanStrategyTransientFactory");
  case PortableServer::PERSISTENT:
    return factory("LifespanStrategyPersistentFactory");
  }
  return no_service;
}

const char *
LifespanStrategyFactoryImpl::home(const LifespanStrategy &strategy) {
  switch (strategy.type()) {
  case PortableServer::TRANSIENT:
    return "LifespanStrategyTransientFactory";
  case PortableServer::PERSISTENT:
    return "LifespanStrategyPersistentFactory";
  }
  // For a type matching neither case destroy does nothing, so the strategy is not deleted.
  return nullptr;
}

Choice ServantRetentionStrategyFactoryImpl::choose(Retention_Value value) {
  switch (value) {
  case PortableServer::RETAIN:
    return factory("ServantRetentionStrategyRetainFactory");
  case PortableServer::NON_RETAIN:
    return factory("ServantRetentionStrategyNonRetainFactory");
  }
  return no_service;
}

void ServantRetentionStrategyFactoryImpl::missing(const char *service) {
  // A missing factory still makes create return null at any trace level, so the caller has to
  // check the result rather than rely on the log.
  ZOTLIB_TRACE(1, LM_ERROR, "(%P|%t) ERROR, Unable to get %s\n", service);
}

const char *ServantRetentionStrategyFactoryImpl::home(
    const ServantRetentionStrategy &strategy) {
  switch (strategy.type()) {
  case PortableServer::RETAIN:
    return "ServantRetentionStrategyRetainFactory";
  case PortableServer::NON_RETAIN:
    return "ServantRetentionStrategyNonRetainFactory";
  }
  return nullptr;
}

// Retention counts only for USE_SERVANT_MANAGER: with RETAIN it selects the activator factory,
// with NON_RETAIN the locator factory. The other two values ignore it here, and their factories
// ignore it again in verdict().
Choice RequestProcessingStrategyFactoryImpl::choose(Processing_Value value,
                                                    Retention_Value retention) {
  switch (value) {
  case PortableServer::USE_ACTIVE_OBJECT_MAP_ONLY:
    return factory("RequestProcessingStrategyAOMOnlyFactory");
  case PortableServer::USE_DEFAULT_SERVANT:
    return factory("RequestProcessingStrategyDefaultServantFactory");
  case PortableServer::USE_SERVANT_MANAGER:
    if (retention == PortableServer::RETAIN)
      return factory("RequestProcessingStrategyServantActivatorFactory");
    if (retention == PortableServer::NON_RETAIN)
      return factory("RequestProcessingStrategyServantLocatorFactory");
    // A servant manager with some other retention value joins the unknown processing values and
    // ends in unmapped().
    break;
  }
  return no_service;
}

void RequestProcessingStrategyFactoryImpl::unmapped() {
  // Names the policy's factory rather than the per-value service that was looked up, so the log
  // line does not tell which one was absent.
  log_unable_to_get_p("RequestProcessingStrategyFactory");
}

const char *RequestProcessingStrategyFactoryImpl::home(
    const RequestProcessingStrategy &strategy) {
  switch (strategy.type()) {
  case PortableServer::USE_ACTIVE_OBJECT_MAP_ONLY:
    return "RequestProcessingStrategyAOMOnlyFactory";
  case PortableServer::USE_DEFAULT_SERVANT:
    return "RequestProcessingStrategyDefaultServantFactory";
  case PortableServer::USE_SERVANT_MANAGER:
    // Activator and locator strategies share one processing type, so the retention they report has
    // to tell them apart.
    if (strategy.sr_type() == PortableServer::RETAIN)
      return "RequestProcessingStrategyServantActivatorFactory";
    if (strategy.sr_type() == PortableServer::NON_RETAIN)
      return "RequestProcessingStrategyServantLocatorFactory";
    break;
  }
  return nullptr;
}

// Per-value factories.

#define ZOT_CLASS_NAME(CLS) const char *const CLS::class_name = #CLS;

// Defines class_name as the class's own name in text, which create logs when the verdict is
// WRONG_TYPE.
ZOT_CLASS_NAME(ThreadStrategySingleFactoryImpl)
Verdict ThreadStrategySingleFactoryImpl::verdict(Thread_Value value) {
  // ORB_CTRL_MODEL, which is 0, gives WRONG_TYPE and a log line; a value of 2 would give NONE and
  // a silent null.
  return verdict_for(PortableServer::SINGLE_THREAD_MODEL, value);
}

ZOT_CLASS_NAME(IdUniquenessStrategyUniqueFactoryImpl)
Verdict
IdUniquenessStrategyUniqueFactoryImpl::verdict(Id_Uniqueness_Value value) {
  return verdict_for(PortableServer::UNIQUE_ID, value);
}

ZOT_CLASS_NAME(LifespanStrategyTransientFactoryImpl)
Verdict LifespanStrategyTransientFactoryImpl::verdict(Lifespan_Value value) {
  return verdict_for(PortableServer::TRANSIENT, value);
}

ZOT_CLASS_NAME(LifespanStrategyPersistentFactoryImpl)
Verdict LifespanStrategyPersistentFactoryImpl::verdict(Lifespan_Value value) {
  return verdict_for(PortableServer::PERSISTENT, value);
}

ZOT_CLASS_NAME(ServantRetentionStrategyRetainFactoryImpl)
Verdict
ServantRetentionStrategyRetainFactoryImpl::verdict(Retention_Value value) {
  return verdict_for(PortableServer::RETAIN, value);
}

ZOT_CLASS_NAME(ServantRetentionStrategyNonRetainFactoryImpl)
Verdict
ServantRetentionStrategyNonRetainFactoryImpl::verdict(Retention_Value value) {
  return verdict_for(PortableServer::NON_RETAIN, value);
}

namespace {
// Retention does not matter to these two.
Verdict processing_verdict(Processing_Value own, Processing_Value value) {
  // verdict_for would not do here: it takes values above 1 as unknown, and USE_SERVANT_MANAGER is
  // 2, so that mismatch would pass unlogged.
  return value == own ? Verdict::MAKE : Verdict::WRONG_TYPE;
}

// A servant manager factory serves one retention value.
Verdict manager_verdict(Retention_Value own, Processing_Value value,
                        Retention_Value retention) {
  // The processing value is checked first, so retention is compared only for a servant manager.
  // The locator factory given USE_SERVANT_MANAGER with RETAIN passes this test and then gets
  // WRONG_TYPE from verdict_for.
  if (value != PortableServer::USE_SERVANT_MANAGER)
    return Verdict::WRONG_TYPE;
  return verdict_for(own, retention);
}
} // namespace

ZOT_CLASS_NAME(RequestProcessingStrategyAOMOnlyFactoryImpl)
Verdict
RequestProcessingStrategyAOMOnlyFactoryImpl::verdict(Processing_Value value,
                                                     Retention_Value) {
  return processing_verdict(PortableServer::USE_ACTIVE_OBJECT_MAP_ONLY, value);
}

ZOT_CLASS_NAME(RequestProcessingStrategyDefaultServantFactoryImpl)
Verdict RequestProcessingStrategyDefaultServantFactoryImpl::verdict(
    Processing_Value value, Retention_Value) {
  return processing_verdict(PortableServer::USE_DEFAULT_SERVANT, value);
}

ZOT_CLASS_NAME(RequestProcessingStrategyServantActivatorFactoryImpl)
Verdict RequestProcessingStrategyServantActivatorFactoryImpl::verdict(
    Processing_Value value, Retention_Value retention) {
  return manager_verdict(PortableServer::RETAIN, value, retention);
}

ZOT_CLASS_NAME(RequestProcessingStrategyServantLocatorFactoryImpl)
Verdict RequestProcessingStrategyServantLocatorFactoryImpl::verdict(
    Processing_Value value, Retention_Value retention) {
  return manager_verdict(PortableServer::NON_RETAIN, value, retention);
}

#undef ZOT_CLASS_NAME

} // namespace Portable_Server
} // namespace ZOT
