#ifndef ZOT_TEST_SUPPORT_RELAY_RING_H
#define ZOT_TEST_SUPPORT_RELAY_RING_H

// Servers in a ring whose servants relay each call to the next server,
// which calls on: Echo's add(depth, n) is n when depth is 0, else the next
// server's add(depth - 1, n + 1), so a call of depth d returns d. While a
// thread waits for the reply to its servant's call it serves what arrives
// on top of that upcall, its own chain's requests and unrelated ones. The
// servants measure how deep the upcalls of one thread nest and the stack
// each nested upcall takes. Each server is an ORB of its own on 127.0.0.1
// with threads of a chosen stack size in its run(); clients call the first
// server from threads of their own.
//
//   zot_test::Ring_Load load = {"name", 2, 1, 256 * 1024, 16, 2, 40, "1.2"};
//   const zot_test::Ring_Outcome out = zot_test::run_ring_load(load);

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "Echo_Skeleton.h"
#include "Echo_Stub.h"
#include "support/Loopback_IIOP.h"
#include "support/GIOP_Client.h"
#include "support/Key_Adapter.h"
#include "support/Own_ORB.h"
#include "support/Run_Until_Shutdown.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace zot_test {

// The deepest nesting of upcalls the servants of a process saw on one
// thread, and the stack per level at that depth (from the thread's
// outermost upcall to the deepest one).
class Nesting_Figures {
public:
  void record(int depth, uintptr_t outermost, uintptr_t here) {
    if (depth < 2 || outermost <= here)
      return;
    std::lock_guard<std::mutex> guard(lock_);
    if (depth <= deepest_)
      return;
    deepest_ = depth;
    bytes_per_level_ = static_cast<long>((outermost - here) / (depth - 1));
  }
  int deepest() {
    std::lock_guard<std::mutex> guard(lock_);
    return deepest_;
  }
  long bytes_per_level() {
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_per_level_;
  }

private:
  std::mutex lock_;
  int deepest_ = 0;
  long bytes_per_level_ = 0;
};

// Octets of stack a servant takes before its nested call, written from the
// top down a page at a time as a compiler's stack probes do: the guard
// page below the stack is met, not jumped over.
inline void take_stack(volatile char *buffer, size_t size) {
  for (size_t at = size; at > 0; at -= at < 4096 ? at : 4096)
    buffer[at - 1] = 1;
}

class Relay : public POA_Demo::Echo {
public:
  Relay(Nesting_Figures &figures, size_t frame)
      : figures_(figures), frame_(frame) {}
  void next(Demo::Echo_ptr next) { next_ = Demo::Echo::_duplicate(next); }

  CORBA::Long add(CORBA::Long depth, CORBA::Long n) override {
    const uintptr_t here =
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (nesting == 0)
      outermost = here;
    struct Level {
      Level() { ++nesting; }
      ~Level() { --nesting; }
    } level;
    figures_.record(nesting, outermost, here);
    if (depth <= 0)
      return n;
    if (frame_ == 0)
      return next_->add(depth - 1, n + 1);
    volatile char *const buffer =
        static_cast<volatile char *>(__builtin_alloca(frame_));
    take_stack(buffer, frame_);
    const CORBA::Long result = next_->add(depth - 1, n + 1);
    return result + buffer[frame_ - 1] - 1;
  }
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  void ping() override {}
  void shutdown() override {}

private:
  static inline thread_local int nesting = 0;
  static inline thread_local uintptr_t outermost = 0;
  Nesting_Figures &figures_;
  const size_t frame_; // taken by add() on the stack before its call
  Demo::Echo_var next_;
};

// One server of the ring: an ORB serving a Relay under "echo".
class Ring_Server {
public:
  Ring_Server(Nesting_Figures &figures, size_t servant_frame)
      : servant_(figures, servant_frame) {
    orb_ = own_orb("relay_ring_server",
                   {"-ORBGestalt", "LOCAL", "-ORBCollocation", "no"});
    ZOT_ORB_Core *const core = orb_->orb_core();
    adapter_ = new qel_test::Key_Adapter;
    adapter_->add("echo", &servant_);
    core->adapter_registry().insert(adapter_);
    port_ = listen_on_loopback(*core);
  }
  ~Ring_Server() {
    if (!shut_down_)
      orb_->shutdown(true);
    for (pthread_t thread : threads_)
      ::pthread_join(thread, nullptr);
    orb_->destroy();
    CORBA::release(orb_);
  }
  Ring_Server(const Ring_Server &) = delete;
  Ring_Server &operator=(const Ring_Server &) = delete;

  bool opened() const { return port_ != 0; }
  unsigned short port() const { return port_; }
  std::string url(const std::string &giop) const {
    return "corbaloc:iiop:" + giop + "@127.0.0.1:" + std::to_string(port_) +
           "/echo";
  }
  // The next server of the ring, reached through this server's ORB.
  void next(const Ring_Server &next, const std::string &giop) {
    CORBA::Object_var obj = orb_->string_to_object(next.url(giop).c_str());
    Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj.in());
    servant_.next(echo.in());
  }
  // `loops` threads in run(), of `stack` octets (0: the default size).
  bool run(int loops, size_t stack) {
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0)
      return false;
    bool started = stack == 0 || ::pthread_attr_setstacksize(&attr, stack) == 0;
    for (int i = 0; i < loops && started; ++i) {
      pthread_t thread;
      started = ::pthread_create(&thread, &attr, run_orb, orb_) == 0;
      if (started)
        threads_.push_back(thread);
    }
    ::pthread_attr_destroy(&attr);
    return started;
  }
  // run() on the calling thread until shutdown() is called.
  void run_here() { (void)run_until_shutdown(orb_); }
  void shutdown() {
    orb_->shutdown(false);
    shut_down_ = true;
  }

private:
  static void *run_orb(void *orb) {
    (void)run_until_shutdown(static_cast<CORBA::ORB_ptr>(orb));
    return nullptr;
  }

  Relay servant_;
  CORBA::ORB_ptr orb_ = nullptr;
  qel_test::Key_Adapter *adapter_ = nullptr; // the core's
  unsigned short port_ = 0;
  std::vector<pthread_t> threads_;
  std::atomic<bool> shut_down_{false};
};

struct Ring_Load {
  const char *name;
  int servers;  // in the ring
  int loops;    // threads in each server's run()
  size_t stack; // of each of those threads; 0: the default size
  int clients;  // calling at once
  int calls;    // one after the other, by each client
  int depth;
  const char *giop;
  // Whether the calls that raised TRANSIENT are sent again once the load
  // is over, one after the other.
  bool again_after = false;
  // Clients that vanish, one after the other beside the others: each sends
  // a call of the load's depth on a connection of its own (GIOP 1.2) and
  // resets it without waiting for the reply, as a killed process would.
  int vanishing = 0;
  // Octets of stack each servant takes before its nested call (a large
  // local buffer).
  size_t servant_frame = 0;
  // Whether the first server's run() is the calling thread's (the
  // process's main thread, on its stack of `ulimit -s`) instead of `loops`
  // threads of its own.
  bool first_on_calling_thread = false;
};

// What the clients got (-1 everywhere: the servers could not start), and
// the servers' figures.
struct Ring_Outcome {
  int returned = -1;
  int transient = -1; // TRANSIENT, the OMG's minor 1, COMPLETED_NO
  int other = -1;     // a wrong result or another exception
  int after = -1;     // 1: a chain of depth 4 once the load is over returned
  int again_returned = -1; // of the TRANSIENT calls sent again afterwards
  int deepest = -1;
  long bytes_per_level = -1;
};

// A client sends add(depth, 0) and resets its connection after `yields`
// turns of the processor.
inline void vanish(unsigned short port, CORBA::Long depth, int yields) {
  const int fd = qel_bench::connected(port);
  if (fd == -1)
    return;
  const qel_test::Bytes request = qel_bench::echo_request(
      "add", [depth](const qel_test::Giop_Writer &w, qel_test::Bytes &b) {
        w.ulong(b, static_cast<uint32_t>(depth));
        w.ulong(b, 0);
      });
  (void)qel_bench::send_all(fd, request.data(), request.size());
  for (int i = 0; i < yields; ++i)
    std::this_thread::yield();
  const linger reset = {1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

// The outcome of one call: 1 the right result, 0 TRANSIENT as the bound
// raises it, -1 anything else.
inline int relay_call(Demo::Echo_ptr first, CORBA::Long depth) {
  try {
    return first->add(depth, 0) == depth ? 1 : -1;
  } catch (const CORBA::TRANSIENT &ex) {
    return ex.minor() == (CORBA::OMGVMCID | 1) &&
                   ex.completed() == CORBA::COMPLETED_NO
               ? 0
               : -1;
  } catch (const CORBA::Exception &) {
    return -1;
  }
}

// The clients' calls, one after the other or `clients` at once, and the
// calls after them.
inline void call_the_ring(const Ring_Load &load, Demo::Echo_ptr first,
                          unsigned short first_port, Ring_Outcome &out) {
  std::atomic<int> returned{0}, transient{0}, other{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < load.clients; ++c)
    clients.emplace_back([&] {
      for (int i = 0; i < load.calls; ++i) {
        const int got = relay_call(first, load.depth);
        (got == 1 ? returned : got == 0 ? transient : other)++;
      }
    });
  if (load.vanishing > 0)
    clients.emplace_back([&] {
      for (int i = 0; i < load.vanishing; ++i)
        vanish(first_port, load.depth, i % 64);
    });
  for (std::thread &t : clients)
    t.join();
  out.returned = returned;
  out.transient = transient;
  out.other = other;
  out.after = relay_call(first, 4);
  if (load.again_after) {
    out.again_returned = 0;
    for (int i = 0; i < out.transient; ++i)
      if (relay_call(first, load.depth) == 1)
        ++out.again_returned;
  }
}

inline Ring_Outcome run_ring_load(const Ring_Load &load) {
  Nesting_Figures figures;
  Ring_Outcome out;
  std::vector<std::unique_ptr<Ring_Server>> ring;
  for (int i = 0; i < load.servers; ++i) {
    ring.push_back(std::make_unique<Ring_Server>(figures, load.servant_frame));
    if (!ring.back()->opened())
      return out;
  }
  for (int i = 0; i < load.servers; ++i)
    ring[i]->next(*ring[(i + 1) % load.servers], load.giop);
  for (int i = 0; i < load.servers; ++i)
    if (!ring[i]->run(i == 0 && load.first_on_calling_thread ? 0 : load.loops,
                      load.stack))
      return out;
  CORBA::ORB_var client =
      own_orb("relay_ring_client", {"-ORBGestalt", "LOCAL"});
  {
    CORBA::Object_var obj =
        client->string_to_object(ring[0]->url(load.giop).c_str());
    Demo::Echo_var first = Demo::Echo::_unchecked_narrow(obj.in());
    if (load.first_on_calling_thread) {
      std::thread calls([&] {
        call_the_ring(load, first.in(), ring[0]->port(), out);
        ring[0]->shutdown();
      });
      ring[0]->run_here();
      calls.join();
    } else {
      call_the_ring(load, first.in(), ring[0]->port(), out);
    }
  }
  client->destroy();
  ring.clear();
  out.deepest = figures.deepest();
  out.bytes_per_level = figures.bytes_per_level();
  return out;
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_RELAY_RING_H
