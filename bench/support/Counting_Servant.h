#ifndef QEL_BENCH_COUNTING_SERVANT_H
#define QEL_BENCH_COUNTING_SERVANT_H

// The skeleton end of the server road: counts its requests and answers
// nothing, so that a benchmark times the object adapter alone.

#include "zot/portable_server/Servant_Base.h"
#include "zot/requests/ServerRequest.h"

namespace qel_bench {

class Counting_Servant : public ZOT_ServantBase {
public:
  const char *_interface_repository_id() const override {
    return "IDL:Bench/Counting:1.0";
  }
  void _dispatch(ZOT_ServerRequest &, void *) override { ++calls; }
  long calls = 0;
};

} // namespace qel_bench

#endif // QEL_BENCH_COUNTING_SERVANT_H
