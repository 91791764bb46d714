// Our side of the interoperability benchmarks' servers, the server the
// README writes, in a process of its own as omniORB's peers are:
//
//   our_bench_server <port> echo|shapes [-ORB options...]
//
// Starts an ORB listening on 127.0.0.1:<port>, activates an Echo servant
// in the Root POA (the examples' skeleton) and serves a Shapes servant
// (the tests' skeleton, which answers outside the POA) under the plain
// object key "shapes", prints the reference of the object named on one
// line of standard output and runs orb->run() until a client calls
// shutdown() on either. Exits 0 after an orderly shutdown, 1 otherwise (a
// port taken meanwhile among the causes: the caller may try another).

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/Arg_Vector.h"
#include "support/Key_Adapter.h"
#include "support/Root_POA.h"
#include "support/POA_Echo_Servant.h"
#include "support/Shapes_Skeleton.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace {

class Echo_Servant : public zot_test::POA_Echo_Servant {
public:
  explicit Echo_Servant(CORBA::ORB_ptr orb) : orb_(orb) {}
  void shutdown() override { orb_->shutdown(false); }

private:
  CORBA::ORB_ptr orb_;
};

class Shapes_Servant : public POA_Demo::Shapes {
public:
  explicit Shapes_Servant(CORBA::ORB_ptr orb) : orb_(orb) {}
  Demo::Points *echo_points(const Demo::Points &p) override {
    return new Demo::Points(p);
  }
  CORBA::LongLong last_of(const Demo::Points &, CORBA::LongLong v) override {
    return v;
  }
  CORBA::LongLong echo_longlong(CORBA::LongLong v) override { return v; }
  void reject(CORBA::Long code, const char *reason,
              const Demo::Point &where) override {
    throw Demo::Rejected(code, reason, where);
  }
  void shutdown() override { orb_->shutdown(false); }
  Demo::Octets *echo_octets(const Demo::Octets &data) override {
    return new Demo::Octets(data);
  }
  CORBA::Any *echo_any(const CORBA::Any &a) override {
    return new CORBA::Any(a);
  }

private:
  CORBA::ORB_ptr orb_;
};

int serve(CORBA::ORB_ptr orb, const std::string &port, const char *object) {
  Echo_Servant echo(orb);
  // The ORB's adapter registry owns the key adapter; the servant outlives
  // the ORB's destruction by a reference of its own.
  Shapes_Servant *const shapes = new Shapes_Servant(orb);
  qel_test::Key_Adapter *const keys = new qel_test::Key_Adapter;
  keys->add("shapes", shapes);
  orb->orb_core()->adapter_registry().insert(keys);
  zot_test::Root_POA root(orb);
  CORBA::Object_var reference = root.activate(&echo);
  CORBA::String_var ior = orb->object_to_string(reference.in());
  if (std::strcmp(object, "shapes") == 0)
    std::printf("corbaloc:iiop:1.2@127.0.0.1:%s/shapes\n", port.c_str());
  else
    std::printf("%s\n", ior.in());
  std::fflush(stdout);
  orb->run();
  root.reset();
  orb->destroy();
  shapes->_remove_ref();
  return 0;
}

} // namespace

int main(int argc, char *argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <port> echo|shapes [-ORB options]\n",
                 argv[0]);
    return 1;
  }
  const std::string port = argv[1];
  const char *const object = argv[2];
  std::vector<std::string> words = {argv[0], "-ORBListenEndpoints",
                                    "iiop://127.0.0.1:" + port};
  words.insert(words.end(), argv + 3, argv + argc);
  qel_test::Arg_Vector args(words);
  int count = args.argc();
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(count, args.argv());
    return serve(orb.in(), port, object);
  } catch (const CORBA::Exception &ex) {
    std::fprintf(stderr, "our_bench_server: %s\n", ex._info().c_str());
    return 1;
  }
}
