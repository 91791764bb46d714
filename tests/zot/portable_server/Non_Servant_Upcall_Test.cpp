// An adapter activator runs as a non-servant upcall, with the adapter lock
// released: its own thread re-enters the POAs (nested upcalls included)
// while another thread's POA_Guard waits until the outermost upcall ends.
// Run under TSan for the adapter's upcall bookkeeping.

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/POA_ORB.h"

namespace {

using zot_test::POA_ORB;
namespace PS = PortableServer;

// Whether thread `tid` of this process is blocked (sleeping).
bool blocked(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  const std::string::size_type end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() &&
         text[end + 2] == 'S';
}

struct Waiter {
  std::atomic<bool> start{false}; // set by the activator once it runs
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::atomic<bool> saw_upcall_over{false};
  CORBA::ULong children = 0;
};

class Reentering_Activator : public virtual PS::AdapterActivator,
                             public virtual CORBA::LocalObject {
public:
  explicit Reentering_Activator(Waiter &waiter) : waiter_(waiter) {}

  CORBA::Boolean unknown_adapter(PS::POA_ptr parent,
                                 const char *name) override {
    const int depth = ++depth_;
    if (depth == 1) {
      waiter_.start = true;
      // Until the other thread blocks or (wrongly) gets through.
      while (!waiter_.done && (waiter_.tid == 0 || !blocked(waiter_.tid)))
        std::this_thread::yield();
      got_through_during_upcall_ = waiter_.done.load();
    }
    PS::POAManager_var manager = parent->the_POAManager();
    PS::POA_var made =
        parent->create_POA(name, manager.in(), CORBA::PolicyList());
    if (depth == 1) {
      // A nested upcall of the same thread.
      made->the_activator(this);
      PS::POA_var inner = made->find_POA("inner", true);
    }
    if (--depth_ == 0)
      upcall_over_ = true;
    return true;
  }

  std::atomic<bool> upcall_over_{false};
  bool got_through_during_upcall_ = false;

private:
  Waiter &waiter_;
  int depth_ = 0;
};

TEST(Non_Servant_Upcall, ActivatorReentersWhileAnotherThreadsGuardWaits) {
  POA_ORB orb;
  ASSERT_TRUE(orb.ready());
  PS::POAManager_var manager = orb.root().the_POAManager();
  manager->activate();

  Waiter waiter;
  Reentering_Activator *activator = new Reentering_Activator(waiter);
  PS::AdapterActivator_var holder = activator;
  orb.root().the_activator(activator);

  std::thread other([&] {
    while (!waiter.start)
      std::this_thread::yield();
    waiter.tid = static_cast<pid_t>(::syscall(SYS_gettid));
    // POA_Guard: waits for the activator's upcall to end.
    std::unique_ptr<PS::POAList> children(orb.root().the_children());
    waiter.saw_upcall_over = activator->upcall_over_.load();
    waiter.children = children->length();
    waiter.done = true;
  });

  PS::POA_var outer = orb.root().find_POA("outer", true);
  other.join();

  EXPECT_FALSE(activator->got_through_during_upcall_);
  EXPECT_TRUE(waiter.saw_upcall_over);
  EXPECT_EQ(1U, waiter.children);
  PS::POA_var inner = outer->find_POA("inner", false);
  EXPECT_FALSE(CORBA::is_nil(inner.in()));
  // Nothing left recorded: the adapter is idle again.
  EXPECT_EQ(nullptr, orb.adapter().non_servant_upcall_in_progress());
  EXPECT_EQ(0U, orb.adapter().non_servant_upcall_nesting_level());
}

} // namespace
