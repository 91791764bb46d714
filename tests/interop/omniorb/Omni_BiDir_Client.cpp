// An omniORB client that offers bidirectional GIOP, the peer our server
// calls back:
//
//   omni_bidir_client <server reference> <seconds> [-ORB options...]
//
// Serves an Echo callback object in a POA under the BiDir policy BOTH,
// hands its IOR to the server's echo_string, then waits up to <seconds>
// for calls on it. Prints "callbacks <n> <last text>" and exits 0; 1 on
// a CORBA exception (its name printed).

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Echo.hh"
#include "Omni_BiDir_POA.h"

namespace {

class Callback : public POA_Demo::Echo {
public:
  char *echo_string(const char *s) override {
    std::lock_guard<std::mutex> guard(lock_);
    ++calls_;
    last_ = s;
    called_.notify_all();
    return CORBA::string_dup(s);
  }
  CORBA::Long add(CORBA::Long a, CORBA::Long) override { return a; }
  void ping() override {}
  void shutdown() override {}

  // The calls made by the time one came or `seconds` passed.
  int wait(int seconds, std::string &last) {
    std::unique_lock<std::mutex> lock(lock_);
    called_.wait_for(lock, std::chrono::seconds(seconds),
                     [this] { return calls_ > 0; });
    last = last_;
    return calls_;
  }

private:
  std::mutex lock_;
  std::condition_variable called_;
  int calls_ = 0;
  std::string last_;
};

} // namespace

int main(int argc, char *argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <reference> <seconds> [-ORB options]\n",
                 argv[0]);
    return 1;
  }
  std::vector<char *> args = {argv[0]};
  for (int i = 3; i < argc; ++i)
    args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(count, args.data());
    PortableServer::POA_var poa = omni_bidir_poa(orb.in());
    Callback *const callback = new Callback;
    PortableServer::ObjectId_var id = poa->activate_object(callback);
    CORBA::Object_var cb = poa->id_to_reference(id.in());
    CORBA::String_var cb_ior = orb->object_to_string(cb.in());
    CORBA::Object_var obj = orb->string_to_object(argv[1]);
    Demo::Echo_var server = Demo::Echo::_narrow(obj.in());
    CORBA::String_var answer = server->echo_string(cb_ior.in());
    std::string last;
    const int calls = callback->wait(std::atoi(argv[2]), last);
    std::printf("callbacks %d %s\n", calls, last.c_str());
    std::fflush(stdout);
    callback->_remove_ref();
    orb->destroy();
    return 0;
  } catch (const CORBA::Exception &ex) {
    std::printf("exception %s\n", ex._name());
    return 1;
  }
}
