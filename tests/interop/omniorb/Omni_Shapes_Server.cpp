// An omniORB server of the Shapes interface (tests/interop/idl/Shapes.idl),
// the independent peer our client sends structs, long sequences of them,
// long long values and a user exception's members to.
//
//   omni_shapes_server <port> [-ORB options...]
//
// Serves one Shapes object under the object key "Shapes" (the start-up,
// listening and exit codes are those of Omni_Server_Main.h). reject()
// raises Rejected with the arguments it was given; echo_octets and
// echo_any return what they were given.

#include "Omni_Server_Main.h"
#include "Shapes.hh"

namespace {

class Shapes_Impl : public POA_Demo::Shapes {
public:
  explicit Shapes_Impl(CORBA::ORB_ptr orb)
      : orb_(CORBA::ORB::_duplicate(orb)) {}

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
  CORBA::ORB_var orb_;
};

} // namespace

int main(int argc, char *argv[]) {
  return omni_serve(argc, argv, "Shapes", [](CORBA::ORB_ptr orb) {
    return static_cast<PortableServer::ServantBase *>(new Shapes_Impl(orb));
  });
}
