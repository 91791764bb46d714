#ifndef ZOT_CONNECT_CREATION_STRATEGY_H
#define ZOT_CONNECT_CREATION_STRATEGY_H

// The connector's step that makes a broker connection handler: a new one
// is made with the ORB core (it makes its own transport), and every handler
// it is given or makes has its transport marked as opened by the client.
// The handler's reactor is not set here.

#include <cerrno>
#include <new>

#include "qel/Strategies_T.h"
#include "zot/orb/ORB_Core.h"
#include "zot/transport/Transport.h"

template <class SVC_HANDLER>
class ZOT_Connect_Creation_Strategy
    : public QEL_Creation_Strategy<SVC_HANDLER> {
public:
  explicit ZOT_Connect_Creation_Strategy(QEL_Thread_Manager *thr_mgr = nullptr,
                                         ZOT_ORB_Core *orb_core = nullptr)
      : QEL_Creation_Strategy<SVC_HANDLER>(
            thr_mgr, orb_core != nullptr ? orb_core->reactor() : nullptr),
        orb_core_(orb_core) {}

  // ENOMEM: -1 and `sh` null (also for a new handler that could not make
  // its transport; a given handler without one is refused the same way).
  int make_svc_handler(SVC_HANDLER *&sh) override {
    if (sh == nullptr) {
      sh = new (std::nothrow) SVC_HANDLER(orb_core_);
      if (sh == nullptr) {
        errno = ENOMEM;
        return -1;
      }
      if (sh->transport() == nullptr) {
        delete sh;
        sh = nullptr;
        errno = ENOMEM;
        return -1;
      }
    } else if (sh->transport() == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    sh->transport()->opened_as(ZOT_CLIENT_ROLE);
    return 0;
  }

  ZOT_ORB_Core *orb_core() const { return orb_core_; }

private:
  ZOT_ORB_Core *const orb_core_;
};

#endif // ZOT_CONNECT_CREATION_STRATEGY_H
