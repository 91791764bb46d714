#ifndef QEL_BENCH_OMNI_ECHO_SERVANT_H
#define QEL_BENCH_OMNI_ECHO_SERVANT_H

// The Echo servant of the omniORB programs: every operation answers at
// once, so that they time omniORB's own work.

#include "Echo.hh"

class Omni_Echo_Servant : public POA_Demo::Echo {
public:
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override { return a + b; }
  void ping() override {}
  void shutdown() override {}
};

#endif // QEL_BENCH_OMNI_ECHO_SERVANT_H
