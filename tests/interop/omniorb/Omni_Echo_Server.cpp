// An omniORB Echo server, the independent peer our client calls.
//
//   omni_echo_server <port> [-ORB options...]
//
// Serves one Echo object under the object key "Echo" (the start-up,
// listening and exit codes are those of Omni_Server_Main.h).

#include "Echo.hh"
#include "Omni_Server_Main.h"

namespace {

class Echo_Impl : public POA_Demo::Echo {
public:
  explicit Echo_Impl(CORBA::ORB_ptr orb) : orb_(CORBA::ORB::_duplicate(orb)) {}

  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    // Wraps like two's complement, without signed overflow.
    return static_cast<CORBA::Long>(static_cast<CORBA::ULong>(a) +
                                    static_cast<CORBA::ULong>(b));
  }
  void ping() override { ++pings_; }
  void shutdown() override { orb_->shutdown(false); }

private:
  CORBA::ORB_var orb_;
  unsigned long pings_ = 0;
};

} // namespace

int main(int argc, char *argv[]) {
  return omni_serve(argc, argv, "Echo", [](CORBA::ORB_ptr orb) {
    return static_cast<PortableServer::ServantBase *>(new Echo_Impl(orb));
  });
}
