#ifndef QEL_BENCH_PEER_WORLD_H
#define QEL_BENCH_PEER_WORLD_H

// What a benchmark against servers in processes of their own makes once:
// our ORB, omniORB's server and ours (bench/ours/Our_Server.cpp, the
// README's server), each serving one object, and a reference to each.
// omniORB's server takes messages of up to 64 MiB, above the largest call;
// ours takes that much by default. A server is not ready when its program
// was not built (an empty path) or did not start; the benchmarks that need
// it then skip.
//
// QEL_BENCH_SERVER_CPUS (a list of processors, as "6,7") pins both servers
// there, so that they and the benchmark's client (pinned by whoever starts
// it) do not take each other's processors. QEL_BENCH_ORB_OPTIONS (words
// separated by spaces, as "-ORBSndSock 0 -ORBRcvSock 0") goes to our
// client's ORB_init and to our server's.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sched.h>
#include <sstream>
#include <string>
#include <vector>

#include "support/Arg_Vector.h"
#include "support/Echo_Peer_Process.h"
#include "zot/orb/ORB.h"

namespace qel_bench {

// The omniORB peers' message limit.
constexpr char omni_max_message[] = "67108864";

// The processors of a list like "6,7" or "4-7"; an empty set for none.
inline cpu_set_t cpus_of(const char *list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const char *p = list; p != nullptr && *p != '\0';) {
    char *end = nullptr;
    const long first = std::strtol(p, &end, 10);
    long last = first;
    if (end != nullptr && *end == '-')
      last = std::strtol(end + 1, &end, 10);
    for (long cpu = first; cpu >= 0 && cpu <= last && cpu < CPU_SETSIZE; ++cpu)
      CPU_SET(static_cast<int>(cpu), &set);
    if (end == p)
      break;
    p = *end == ',' ? end + 1 : end;
  }
  return set;
}

// The words of QEL_BENCH_ORB_OPTIONS; none without it.
inline std::vector<std::string> our_orb_options() {
  std::vector<std::string> words;
  const char *const text = std::getenv("QEL_BENCH_ORB_OPTIONS");
  std::istringstream in(text != nullptr ? text : "");
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

// Every thread of process `pid` onto the processors QEL_BENCH_SERVER_CPUS
// names (threads made later inherit it); nothing without the variable.
inline void pin_server(pid_t pid) {
  const cpu_set_t set = cpus_of(std::getenv("QEL_BENCH_SERVER_CPUS"));
  if (CPU_COUNT(&set) == 0)
    return;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *const dir = ::opendir(tasks.c_str());
  if (dir == nullptr)
    return;
  while (const dirent *entry = ::readdir(dir))
    if (entry->d_name[0] != '.')
      (void)::sched_setaffinity(std::atoi(entry->d_name), sizeof set, &set);
  ::closedir(dir);
}

template <class Interface> struct Peer_World {
  struct Server {
    std::unique_ptr<zot_test::Echo_Peer_Process> process;
    Interface *object = nullptr;

    bool ready() const { return object != nullptr; }
    pid_t pid() const { return process ? process->pid() : -1; }
    const std::string &ior() const { return process->ior(); }
  };

  CORBA::ORB_ptr orb = nullptr;
  Server omni;
  Server ours;

  // `omni_server` and `our_server` are the programs' paths (empty: not
  // built); `object` names the object our server serves ("echo",
  // "shapes"); `name` is the program's name and the ORB's id.
  Peer_World(const std::string &omni_server, const std::string &our_server,
             const char *object, const char *name)
      : argv_(command_line(name)) {
    int argc = argv_.argc();
    orb = CORBA::ORB_init(argc, argv_.argv(), name);
    start(omni, omni_server, {"-ORBgiopMaxMsgSize", omni_max_message});
    std::vector<std::string> args = our_orb_options();
    args.insert(args.begin(), object);
    start(ours, our_server, args);
  }
  Peer_World(const Peer_World &) = delete;
  Peer_World &operator=(const Peer_World &) = delete;

  // A new reference to the server's object, the caller's to release.
  Interface *reference(const Server &server) const {
    CORBA::Object_var obj = orb->string_to_object(server.ior().c_str());
    return Interface::_unchecked_narrow(obj.in());
  }

  // True (the benchmark marked skipped) when `server` is not there.
  static bool skip(benchmark::State &state, const Server &server) {
    if (server.ready())
      return false;
    state.SkipWithError("the server is not available");
    return true;
  }

  // Each server shut down by its own operation, then our ORB.
  void finish() {
    for (Server *server : {&omni, &ours}) {
      if (!server->ready())
        continue;
      try {
        server->object->shutdown();
      } catch (const CORBA::Exception &) {
        // The peer is ended with its holder anyway.
      }
      CORBA::release(server->object);
      server->object = nullptr;
      server->process->wait_exit();
    }
    orb->destroy();
  }

private:
  void start(Server &server, const std::string &program,
             const std::vector<std::string> &args) {
    if (program.empty())
      return;
    server.process.reset(new zot_test::Echo_Peer_Process(program, args));
    if (server.process->ior().empty())
      return;
    pin_server(server.pid());
    server.object = reference(server);
  }

  static std::vector<std::string> command_line(const char *name) {
    std::vector<std::string> words = our_orb_options();
    words.insert(words.begin(), name);
    return words;
  }

  qel_test::Arg_Vector argv_; // the command line ORB_init was given
};

} // namespace qel_bench

#endif // QEL_BENCH_PEER_WORLD_H
