#ifndef ZOT_PORTABLE_SERVER_IMPLICITACTIVATIONSTRATEGIES_H
#define ZOT_PORTABLE_SERVER_IMPLICITACTIVATIONSTRATEGIES_H

// The two implicit activation strategies, each shared by every POA of its
// value.

#include "zot/portable_server/ImplicitActivationStrategy.h"

namespace ZOT {
namespace Portable_Server {

class ImplicitActivationStrategyImplicit : public ImplicitActivationStrategy {
public:
  bool allow_implicit_activation() const override { return true; }
};

class ImplicitActivationStrategyExplicit : public ImplicitActivationStrategy {
public:
  bool allow_implicit_activation() const override { return false; }
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_IMPLICITACTIVATIONSTRATEGIES_H
