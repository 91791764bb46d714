// An omniORB Echo server, the independent peer our client calls.
//
//   omni_echo_server <port> [-ORB options...]
//
// Listens on 127.0.0.1:<port> only, serves one Echo object under the
// object key "Echo" (so "corbaloc:iiop:1.2@127.0.0.1:<port>/Echo" names
// it), prints its IOR on one line of standard output and runs until a
// client calls shutdown(). Exits 0 after an orderly shutdown, 2 when the
// port cannot be used (the caller may try another one), 1 otherwise.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Echo.hh"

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
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <port> [-ORB options]\n", argv[0]);
    return 1;
  }
  const std::string endpoint = std::string("giop:tcp:127.0.0.1:") + argv[1];
  std::vector<char *> args;
  args.push_back(argv[0]);
  for (int i = 2; i < argc; ++i)
    args.push_back(argv[i]);
  const char *options[][2] = {{"endPoint", endpoint.c_str()},
                              {"endPointPublish", "all(addr)"},
                              {nullptr, nullptr}};
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  try {
    CORBA::ORB_var orb =
        CORBA::ORB_init(count, args.data(), "omniORB4", options);
    CORBA::Object_var obj = orb->resolve_initial_references("omniINSPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
    PortableServer::ObjectId_var id =
        PortableServer::string_to_ObjectId("Echo");
    Echo_Impl *servant = new Echo_Impl(orb);
    poa->activate_object_with_id(id, servant);
    servant->_remove_ref();
    obj = poa->id_to_reference(id);
    CORBA::String_var ior = orb->object_to_string(obj);
    poa->the_POAManager()->activate();
    std::printf("%s\n", static_cast<const char *>(ior));
    std::fflush(stdout);
    orb->run();
    orb->destroy();
    return 0;
  } catch (const CORBA::INITIALIZE &) {
    std::fprintf(stderr, "omni_echo_server: cannot listen on %s\n",
                 endpoint.c_str());
    return 2;
  } catch (const CORBA::Exception &ex) {
    std::fprintf(stderr, "omni_echo_server: %s\n", ex._name());
    return 1;
  }
}
