// Reconfiguring on SIGHUP. The signal (or -s NUMBER) only marks a
// reconfiguration as pending; it is carried out by an event loop of the
// process's reactor that is given the hook QEL_Reactor::check_reconfiguration,
// which reads the configuration files again. Run it as
//
//   qel_reconfig -y -f examples/qel_reconfig.conf
//
// It configures its service, sends itself SIGHUP (as `kill -HUP <pid>`
// would), lets the loop's hook reconfigure, and ends.
#include "qel/Event_Handler.h"
#include "qel/Reactor.h"
#include "qel/Service_Config.h"
#include "qel/Static_Svc_Descriptor.h"
#include "qel/Time_Value.h"

#include <csignal>
#include <cstdio>

namespace {

int configured = 0;

} // namespace

// A service linked into the program: `static Greeter "parameters"` in the
// configuration initialises it (static services need -y). init() gets the
// parameters alone: the first is argv[0].
class Greeter : public QEL_Service_Object {
public:
  int init(int argc, char *argv[]) override {
    std::printf("Greeter configured (%d):", ++configured);
    for (int i = 0; i < argc; ++i)
      std::printf(" %s", argv[i]);
    std::printf("\n");
    std::fflush(stdout);
    return 0;
  }
};

QEL_FACTORY_DEFINE(Greeter)
QEL_STATIC_SVC_DEFINE(Greeter, "Greeter", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 1)
QEL_STATIC_SVC_REQUIRE(Greeter)

namespace {

// Sends SIGHUP once the loop runs.
struct Hang_Up : QEL_Event_Handler {
  int handle_timeout(const QEL_Time_Value &, const void *) override {
    std::printf("raising SIGHUP\n");
    std::fflush(stdout);
    std::raise(SIGHUP);
    return 0;
  }
};

// The loop's hook, after every round: a pending reconfiguration happens
// here. This example ends the loop after the first one.
int reconfigure_then_stop(QEL_Reactor *reactor) {
  const int reconfigured = QEL_Reactor::check_reconfiguration(reactor);
  if (reconfigured == 1)
    reactor->deactivate(1);
  return reconfigured;
}

} // namespace

int main(int argc, char *argv[]) {
  // The number of directives that failed, or -1; run with -d to see why.
  if (QEL_Service_Config::open(argc, argv) != 0) {
    std::fprintf(stderr, "configuration failed (run with -d to see why)\n");
    return 1;
  }
  QEL_Reactor *reactor = QEL_Reactor::instance();
  Hang_Up hang_up;
  if (reactor == nullptr ||
      reactor->schedule_timer(&hang_up, nullptr, QEL_Time_Value(0, 100000)) ==
          -1)
    return 1;
  reactor->run_reactor_event_loop(reconfigure_then_stop);
  return configured == 2 ? 0 : 1;
}
