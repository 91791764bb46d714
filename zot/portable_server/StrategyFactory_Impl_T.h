#ifndef ZOT_PORTABLE_SERVER_STRATEGYFACTORY_IMPL_T_H
#define ZOT_PORTABLE_SERVER_STRATEGYFACTORY_IMPL_T_H

// The two kinds of strategy factory, written once for every policy.
//
// A top-level factory maps the policy value(s) to a second-level service:
// either a strategy shared by all POAs of that value, or a per-value
// factory that makes one for each POA. SELF supplies
//   static Choice choose(VALUES...)   the service for the values;
//   static void unmapped()            values with no service;
//   static void missing(const char *) the service is not registered;
//   static const char *home(const S&) the per-value factory a strategy goes
//                                     back to (null: shared, kept).
//
// A per-value factory makes its own strategy class for its value and
// refuses the others. SELF supplies
//   static const char *const class_name;
//   static Verdict verdict(VALUES...).

#include <cerrno>
#include <new>
#include <type_traits>

#include "qel/Dynamic_Service_T.h"
#include "zot/types/Debug.h"

namespace ZOT {
namespace Portable_Server {

struct Choice {
  // Null when the values name no service.
  const char *service;
  // The service is the strategy itself rather than a factory.
  bool shared;
};

template <class SELF, class FACTORY, typename... VALUES>
class Top_Factory_T : public FACTORY {
public:
  typedef typename FACTORY::strategy_type Strategy;

  Strategy *create(VALUES... values) override {
    const Choice choice = SELF::choose(values...);
    if (choice.service == nullptr) {
      SELF::unmapped();
      return nullptr;
    }
    if (choice.shared) {
      Strategy *strategy =
          QEL_Dynamic_Service<Strategy>::instance(choice.service);
      if (strategy == nullptr)
        SELF::missing(choice.service);
      return strategy;
    }
    FACTORY *factory = QEL_Dynamic_Service<FACTORY>::instance(choice.service);
    if (factory == nullptr) {
      SELF::missing(choice.service);
      return nullptr;
    }
    return factory->create(values...);
  }

  // A strategy whose factory has gone is left as it is.
  void destroy(Strategy *strategy) override {
    const char *const home = SELF::home(*strategy);
    if (home == nullptr)
      return;
    if (FACTORY *factory = QEL_Dynamic_Service<FACTORY>::instance(home))
      factory->destroy(strategy);
  }
};

enum class Verdict { MAKE, WRONG_TYPE, NONE };

// The verdict of a factory of one value of a two-valued policy.
template <typename VALUE> Verdict verdict_for(VALUE own, VALUE value) {
  if (value == own)
    return Verdict::MAKE;
  return value <= 1 ? Verdict::WRONG_TYPE : Verdict::NONE;
}

// STRATEGY void: a factory of a strategy not built here, which makes
// nothing.
template <class SELF, class FACTORY, class STRATEGY, typename... VALUES>
class Value_Factory_T : public FACTORY {
public:
  typedef typename FACTORY::strategy_type Strategy;

  Strategy *create(VALUES... values) override {
    switch (SELF::verdict(values...)) {
    case Verdict::MAKE:
      return make();
    case Verdict::WRONG_TYPE:
      ZOTLIB_LOG(LM_ERROR, "Incorrect type in %C", SELF::class_name);
      return nullptr;
    case Verdict::NONE:
      break;
    }
    return nullptr;
  }

  void destroy(Strategy *strategy) override {
    strategy->strategy_cleanup();
    delete strategy;
  }

private:
  static Strategy *make() {
    if constexpr (std::is_void_v<STRATEGY>) {
      return nullptr;
    } else {
      Strategy *strategy = new (std::nothrow) STRATEGY;
      if (strategy == nullptr)
        errno = ENOMEM;
      return strategy;
    }
  }
};

// The two lines a top-level factory logs for a missing service.
void log_unable_to_get_p(const char *service);
void log_unable_to_get_s(const char *service);

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_STRATEGYFACTORY_IMPL_T_H
