#ifndef QEL_BENCH_SUPPORT_README_SERVER_H
#define QEL_BENCH_SUPPORT_README_SERVER_H

// The Echo server as README.md writes it (bench/servers/
// Readme_Echo_Server.cpp: ORB_init, the Root POA, orb->run()) as a child
// process on 127.0.0.1, run by `threads` threads: what the server
// benchmarks measure first, beside the tests' server that runs its own
// loop. Its reference, its port, the object key a raw GIOP client writes
// and the child's CPU time. The child is ended when the holder goes.
//
// Needs QEL_README_ECHO_SERVER, the program's path (bench/CMakeLists.txt).

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "support/Arg_Vector.h"
#include "support/Echo_Peer_Process.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/standard/ObjectKey.h"

namespace qel_bench {

// User and system time so far of the process `pid`, from /proc (in clock
// ticks: use windows of a few hundred milliseconds); 0 when unknown.
inline double process_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) // state .. cmajflt: fields 3 to 13
    fields >> skip;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The object key in the first profile of the reference `ior`, as a raw
// client writes it; empty when it cannot be read.
inline std::string object_key_of(const std::string &ior) {
  static CORBA::ORB_ptr const reader = [] {
    qel_test::Arg_Vector args{"key-reader"};
    int argc = args.argc();
    return CORBA::ORB_init(argc, args.argv(), "key-reader");
  }();
  try {
    CORBA::Object_var obj = reader->string_to_object(ior.c_str());
    if (CORBA::is_nil(obj.in()))
      return std::string();
    const std::unique_ptr<ZOT::ObjectKey> key(obj->_stubobj()->object_key());
    return std::string(reinterpret_cast<const char *>(key->get_buffer()),
                       key->length());
  } catch (const CORBA::Exception &) {
    return std::string();
  }
}

class Readme_Server {
public:
  explicit Readme_Server(unsigned threads = 1)
      : peer_(QEL_README_ECHO_SERVER, {std::to_string(threads)}),
        key_(object_key_of(peer_.ior())) {}

  bool opened() const { return !peer_.ior().empty() && !key_.empty(); }
  const std::string &ior() const { return peer_.ior(); }
  unsigned short port() const { return opened() ? peer_.port() : 0; }
  const std::string &key() const { return key_; }
  pid_t pid() const { return peer_.pid(); }
  double cpu_seconds() const { return process_cpu_seconds(peer_.pid()); }

private:
  zot_test::Echo_Peer_Process peer_;
  std::string key_;
};

} // namespace qel_bench

#endif // QEL_BENCH_SUPPORT_README_SERVER_H
