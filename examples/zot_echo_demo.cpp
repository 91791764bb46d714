// The broker's echo service and its client, in two processes on 127.0.0.1.
//
// The server (a child process) starts an ORB listening on
// "iiop://127.0.0.1:0", activates one Echo servant in the Root POA, hands
// its reference to the client as an "IOR:" string and as a corbaloc URL,
// and runs until a client calls shutdown(). The client starts its own ORB,
// reads the references, calls each operation and ends the server. Both
// sides use the stub and skeleton code of Echo.idl in this folder
// (Echo_Stub.*, Echo_Skeleton.*), written as an IDL compiler would
// generate it.
//
//   zot_echo_demo           server and client, as above
//   zot_echo_demo --serve   the server alone: prints the IOR, then the
//                           corbaloc URL, one per line, and runs until a
//                           client calls shutdown() (omniORB's client, say)

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "Echo_Skeleton.h"
#include "Echo_Stub.h"
#include "zot/orb/ORB.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace {

// The servant: the object's implementation, behind the skeleton.
class Echo_Servant : public POA_Demo::Echo {
public:
  Echo_Servant(CORBA::ORB_ptr orb, FILE *log) : orb_(orb), log_(log) {}
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    // Wraps around, as IDL's long does on any ORB.
    return static_cast<CORBA::Long>(static_cast<CORBA::ULong>(a) +
                                    static_cast<CORBA::ULong>(b));
  }
  void ping() override { std::fprintf(log_, "server: ping\n"); }
  // Ends orb->run(); waiting here would wait for this very request.
  void shutdown() override { orb_->shutdown(false); }

private:
  CORBA::ORB_ptr orb_;
  FILE *log_;
};

// The corbaloc form of `reference`'s first profile, with GIOP `version`
// ("1.0", "1.1" or "1.2") in place of the profile's own.
std::string corbaloc_of(CORBA::ORB_ptr orb, CORBA::Object_ptr reference,
                        const char *version) {
  orb->_use_omg_ior_format(false);
  CORBA::String_var url = orb->object_to_string(reference);
  orb->_use_omg_ior_format(true);
  std::string text(url.in());
  const std::string::size_type at = text.find('@');
  const std::string::size_type colon = text.rfind(':', at);
  if (at != std::string::npos && colon != std::string::npos)
    text.replace(colon + 1, at - colon - 1, version);
  return text;
}

// Serves one Echo object; `out` receives the IOR and the corbaloc URL,
// a line each, `log` what happens.
int run_server(FILE *out, FILE *log) {
  static char name[] = "echo_server", listen[] = "-ORBListenEndpoints",
              address[] = "iiop://127.0.0.1:0";
  char *argv[] = {name, listen, address, nullptr};
  int argc = 3;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "echo_server");
  // Declared after the ORB, so it outlives the POA that holds it: the
  // ORB's destroy() below deactivates it first.
  Echo_Servant servant(orb.in(), log);
  {
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(obj.in());
    PortableServer::ObjectId_var id = root->activate_object(&servant);
    CORBA::Object_var echo = root->id_to_reference(id.in());
    CORBA::String_var ior = orb->object_to_string(echo.in());
    const std::string corbaloc = corbaloc_of(orb.in(), echo.in(), "1.0");
    // The POA manager starts out holding requests: let them in.
    PortableServer::POAManager_var manager = root->the_POAManager();
    manager->activate();
    // The servant's own reference: a call on it stays in this process and
    // still passes through the POA.
    Demo::Echo_var self = servant._this();
    std::fprintf(log, "server: add(1, 2) on its own reference -> %d\n",
                 static_cast<int>(self->add(1, 2)));
    std::fprintf(out, "%s\n%s\n", ior.in(), corbaloc.c_str());
    std::fflush(out);
  }
  orb->run(); // until shutdown()
  orb->destroy();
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
  // The IOR names Demo::Echo: narrowing needs no call to the server.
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
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "echo_client");
  try {
    call_echo(orb.in(), ior, corbaloc);
  } catch (...) {
    orb->destroy();
    throw;
  }
  orb->destroy();
  return 0;
}

int serve_alone() {
  try {
    return run_server(stdout, stderr);
  } catch (const CORBA::Exception &ex) {
    std::fprintf(stderr, "server: %s\n", ex._info().c_str());
    return 1;
  }
}

} // namespace

int main(int argc, char *argv[]) {
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0)
    return serve_alone();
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
    FILE *const out = fdopen(fds[1], "w");
    try {
      if (out != nullptr)
        status = run_server(out, stdout);
    } catch (const CORBA::Exception &ex) {
      std::printf("server: %s\n", ex._info().c_str());
    }
    if (status == 0)
      std::printf("server: done\n");
    std::fflush(stdout);
    _exit(status);
  }
  close(fds[1]);
  const std::string ior = read_line(fds[0]);
  const std::string corbaloc = read_line(fds[0]);
  close(fds[0]);
  std::printf("server: serving %s\n", ior.c_str());
  std::printf("server: also reachable as %s\n", corbaloc.c_str());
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
