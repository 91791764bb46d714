// The broker's echo service and its client, in two processes on 127.0.0.1.
//
// The server (a child process) starts an ORB listening on
// "iiop://127.0.0.1:0", serves one Echo object under the key "echo", hands
// its reference to the client as an "IOR:" string and runs until a client
// calls shutdown(). The client starts its own ORB, reads the reference,
// calls each operation and ends the server. Both sides use the stub and
// skeleton code of the tests (tests/support/Echo_*), written as an IDL
// compiler would generate it from
//
//   module Demo { interface Echo {
//     string echo_string(in string s);
//     long add(in long a, in long b);
//     oneway void ping();
//     void shutdown();
//   }; };
//
// The object adapter is the tests' key adapter, which stands where the POA
// will. An omniORB client reaches the same server with
// "corbaloc:iiop:1.2@127.0.0.1:PORT/echo".

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Echo_Skeleton.h"
#include "support/Echo_Stub.h"
#include "support/Key_Adapter.h"
#include "zot/transport/Acceptor.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/types/CORBA_String.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"
#include "zot/standard/ObjectKey.h"
#include "zot/policies/Policy.h"
#include "zot/types/SystemException.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/orb/Thread_Lane_Resources_Manager.h"

namespace {

class Echo_Servant : public POA_Demo::Echo {
public:
  explicit Echo_Servant(CORBA::ORB_ptr orb) : orb_(orb) {}
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override { return a + b; }
  void ping() override { std::printf("server: ping\n"); }
  void shutdown() override { orb_->shutdown(false); }

private:
  CORBA::ORB_ptr orb_;
};

// A reference to the object under `key`, with one profile per endpoint the
// ORB listens on.
CORBA::Object_ptr make_reference(ZOT_ORB_Core &core, const char *key) {
  ZOT::ObjectKey octets;
  const std::string text(key);
  octets.length(static_cast<CORBA::ULong>(text.size()));
  for (CORBA::ULong i = 0; i < octets.length(); ++i)
    octets[i] = static_cast<CORBA::Octet>(text[i]);
  ZOT_Acceptor_Registry *const registry =
      core.lane_resources()->acceptor_registry();
  ZOT_MProfile profiles(static_cast<CORBA::ULong>(registry->endpoint_count()));
  for (ZOT_Acceptor *acceptor : *registry)
    if (acceptor->create_profile(octets, profiles, -1) != 0)
      return CORBA::Object::_nil();
  // The stub's profiles take the (empty) policy list over.
  ZOT_Stub *const stub = core.create_stub_object(
      profiles, Demo::Echo::repository_id, new CORBA::PolicyList);
  return core.create_object(stub);
}

int run_server(int ior_pipe) {
  static char name[] = "echo_server", listen[] = "-ORBListenEndpoints",
              address[] = "iiop://127.0.0.1:0",
              dotted[] = "-ORBDottedDecimalAddresses", one[] = "1";
  char *argv[] = {name, listen, address, dotted, one, nullptr};
  int argc = 5;
  CORBA::ORB_ptr orb = CORBA::ORB_init(argc, argv, "echo_server");
  ZOT_ORB_Core &core = *orb->orb_core();

  Echo_Servant servant(orb);
  auto *const adapter = new qel_test::Key_Adapter;
  adapter->add("echo", &servant);
  core.adapter_registry().insert(adapter);
  // Opening the object adapter opens the ORB's listening endpoints.
  if (core.thread_lane_resources_manager()->open_default_resources() != 0) {
    std::perror("server: cannot listen");
    return 1;
  }
  CORBA::String_var ior;
  {
    CORBA::Object_var echo = make_reference(core, "echo");
    ior = orb->object_to_string(echo.in());
  }
  const auto *const iiop = dynamic_cast<ZOT_IIOP_Acceptor *>(
      core.lane_resources()->acceptor_registry()->get_acceptor(
          IOP::TAG_INTERNET_IOP));
  const std::string corbaloc =
      "corbaloc:iiop:1.0@127.0.0.1:" +
      std::to_string(iiop->default_address().get_port_number()) + "/echo";
  std::printf("server: serving %s\n", ior.in());
  std::printf("server: also reachable as %s (GIOP 1.0; 1.1@ and 1.2@ too)\n",
              corbaloc.c_str());
  const std::string line = std::string(ior.in()) + "\n" + corbaloc + "\n";
  if (write(ior_pipe, line.data(), line.size()) !=
      static_cast<ssize_t>(line.size()))
    return 1;
  close(ior_pipe);
  orb->run();
  orb->destroy();
  CORBA::release(orb);
  std::printf("server: done\n");
  return 0;
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

void call_echo(CORBA::ORB_ptr orb, const std::string &ior,
               const std::string &corbaloc) {
  CORBA::Object_var obj = orb->string_to_object(ior.c_str());
  Demo::Echo_var echo = Demo::Echo::_narrow(obj.in());
  if (CORBA::is_nil(echo.in())) {
    std::printf("client: the reference is no Echo\n");
    return;
  }
  CORBA::String_var back = echo->echo_string("hello over GIOP 1.2");
  std::printf("client: echo_string -> \"%s\"\n", back.in());
  echo->ping();
  std::printf("client: ping sent (oneway)\n");
  CORBA::Object_var old = orb->string_to_object(corbaloc.c_str());
  Demo::Echo_var echo10 = Demo::Echo::_unchecked_narrow(old.in());
  std::printf("client: add(40, 2) over GIOP 1.0 -> %d\n",
              static_cast<int>(echo10->add(40, 2)));
  echo->shutdown();
  std::printf("client: shutdown done\n");
}

int run_client(const std::string &ior, const std::string &corbaloc) {
  static char name[] = "echo_client";
  char *argv[] = {name, nullptr};
  int argc = 1;
  CORBA::ORB_ptr orb = CORBA::ORB_init(argc, argv, "echo_client");
  try {
    call_echo(orb, ior, corbaloc);
  } catch (...) {
    orb->destroy();
    CORBA::release(orb);
    throw;
  }
  orb->destroy();
  CORBA::release(orb);
  return 0;
}

} // namespace

int main() {
  // One line at a time, so that the two processes' lines interleave in order.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int fds[2];
  if (pipe(fds) != 0)
    return 1;
  const pid_t server = fork();
  if (server < 0)
    return 1;
  if (server == 0) {
    close(fds[0]);
    int status = 1;
    try {
      status = run_server(fds[1]);
    } catch (const CORBA::Exception &ex) {
      std::printf("server: %s\n", ex._info().c_str());
    }
    std::fflush(stdout);
    _exit(status);
  }
  close(fds[1]);
  const std::string ior = read_line(fds[0]);
  const std::string corbaloc = read_line(fds[0]);
  close(fds[0]);
  int result = 1;
  if (ior.compare(0, 4, "IOR:") == 0) {
    try {
      result = run_client(ior, corbaloc);
    } catch (const CORBA::Exception &ex) {
      std::printf("client: %s\n", ex._info().c_str());
    }
  }
  int status = 0;
  waitpid(server, &status, 0);
  return result == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
