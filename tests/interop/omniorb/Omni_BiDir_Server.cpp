// An omniORB server that accepts bidirectional GIOP, the peer that calls
// our client back:
//
//   omni_bidir_server <port> [-ORB options...]
//
// Serves a Callback_Server in a POA under the BiDir policy BOTH: its
// call_back(cb, text) answers what cb's echo_string(text) answered.
// Listens on 127.0.0.1:<port>, prints its IOR on one line and runs until
// it is ended; exits 2 when the port cannot be used, 1 on another failure.

#include <cstdio>
#include <string>
#include <vector>

#include "Callback.hh"
#include "Omni_BiDir_POA.h"

namespace {

class Callback_Server_Impl : public POA_Demo::Callback_Server {
public:
  char *call_back(Demo::Echo_ptr cb, const char *text) override {
    return cb->echo_string(text);
  }
};

} // namespace

int main(int argc, char *argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <port> [-ORB options]\n", argv[0]);
    return 1;
  }
  const std::string endpoint = std::string("giop:tcp:127.0.0.1:") + argv[1];
  std::vector<char *> args = {argv[0]};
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
    PortableServer::POA_var poa = omni_bidir_poa(orb.in());
    Callback_Server_Impl *const servant = new Callback_Server_Impl;
    PortableServer::ObjectId_var id = poa->activate_object(servant);
    servant->_remove_ref();
    CORBA::Object_var obj = poa->id_to_reference(id.in());
    CORBA::String_var ior = orb->object_to_string(obj.in());
    std::printf("%s\n", static_cast<const char *>(ior));
    std::fflush(stdout);
    orb->run();
    orb->destroy();
    return 0;
  } catch (const CORBA::INITIALIZE &) {
    std::fprintf(stderr, "%s: cannot listen on %s\n", argv[0],
                 endpoint.c_str());
    return 2;
  } catch (const CORBA::Exception &ex) {
    std::fprintf(stderr, "%s: %s\n", argv[0], ex._name());
    return 1;
  }
}
