/*
 * Checks how notifications travel from a sending thread to the reactor's loop. A notification is
 * queued as a handler and a mask, and the first one into an empty queue also writes a record to a
 * pipe. The loop wakes on that record, and handle_input empties the queue and makes the upcall
 * that fits each mask. The tests climb in layers: the queue alone, the notifier over a fake
 * reactor, the pipe reads, then a real select reactor. Reference counts matter throughout, since a
 * pending notification keeps an ENABLED handler alive.
 */
#include "qel/Select_Reactor_Notify.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Handle_Set.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Log_Msg.h"
#include "qel/Null_Mutex.h"
#include "qel/QEL.h"
#include "qel/Select_Reactor.h"
#include "qel/Select_Reactor_Base.h"
#include "qel/Time_Value.h"
#include "support/Counting_Allocator.h"
#include "support/Log_Capture.h"
#include "support/Open_Handles.h"
#include "support/Socket_Pair.h"
#include "support/Recording_Reactor_Impl.h"

namespace {

typedef QEL_Event_Handler::Reference_Counting_Policy RC_Policy;
typedef QEL_Event_Handler EH;

// One record in the pipe is a whole notification buffer. It is an int so that it compares directly
// with byte counts from ioctl, read and write.
constexpr int record_size = static_cast<int>(sizeof(QEL_Notification_Buffer));

// The count, read through the handler's own operations.
long notify_count_of(QEL_Event_Handler *h) {
  // add_reference() returns the new count, so one less is the count before the call: with 2 held
  // it returns 3 and the result is 2. The caller must know that a reference is still held, or the
  // matching remove would delete the handler here.
  const long count = h->add_reference() - 1;
  h->remove_reference();
  return count;
}

// Writes down every upcall as "<name>:<upcall>" into a shared journal and
// answers with a settable status; counts its deletion.
class Journal_Handler : public QEL_Event_Handler {
public:
  // Handlers on the stack keep the default DISABLED, since a count that reached zero must not
  // delete them. Those made with new pass ENABLED and go with their last reference.
  Journal_Handler(std::string name, std::vector<std::string> *journal,
                  RC_Policy::Value policy = RC_Policy::DISABLED,
                  int *deleted = nullptr)
      : name_(std::move(name)), journal_(journal), deleted_(deleted) {
    reference_counting_policy().value(policy);
  }
  // The counter lives outside the handler, so a test can still read it once the handler is gone.
  ~Journal_Handler() override {
    if (deleted_ != nullptr)
      ++*deleted_;
  }

  int handle_input(int h) override { return note("input", h); }
  int handle_output(int h) override { return note("output", h); }
  int handle_exception(int h) override { return note("exception", h); }
  int handle_qos(int h) override { return note("qos", h); }
  int handle_group_qos(int h) override { return note("group_qos", h); }
  // Writes down the mask as well, because the notifier chooses it and it differs from the one that
  // was notified. The result does not follow status.
  int handle_close(int h, unsigned long mask) override {
    journal_->push_back(name_ + ":close(" + std::to_string(h) + "," +
                        std::to_string(mask) + ")");
    return 0;
  }

  // What the next upcalls return; -1 asks the notifier to close the handler.
  int status = 0;
  // Where an ENABLED handler stores its count from inside an upcall.
  long *count_in_upcall = nullptr;

private:
  int note(const char *upcall, int h) {
    // Notifications carry no handle and arrive with -1, which is left out of the entry: "h:input".
    // A real handle would show, as in "h:input(5)".
    journal_->push_back(name_ + ":" + upcall +
                        (h == -1 ? "" : "(" + std::to_string(h) + ")"));
    // Read during the upcall, when the application may already have let go and the notification's
    // reference is the last one.
    if (count_in_upcall != nullptr)
      *count_in_upcall = notify_count_of(this);
    return status;
  }

  std::string name_;
  std::vector<std::string> *journal_;
  int *deleted_;
};

// The least of a select-family reactor that the notifier needs: it records
// the registration and counts renewals; everything else fails.
class Fake_Select_Reactor : public QEL_Select_Reactor_Impl {
public:
  int registered_handle = -1;
  QEL_Event_Handler *registered_handler = nullptr;
  unsigned long registered_mask = 0;
  // Set to -1 before open() to play a reactor that refuses the registration.
  int register_result = 0;
  // Goes up once for each handle_input, including one that finds nothing to dispatch.
  int renewals = 0;

  int register_handler(int handle, QEL_Event_Handler *handler,
                       unsigned long mask) override {
    registered_handle = handle;
    registered_handler = handler;
    registered_mask = mask;
    // Gives the failure an errno of its own, so a test can see that the notifier's clean-up does
    // not replace it.
    if (register_result == -1)
      errno = EMFILE;
    return register_result;
  }
  int renew() override {
    ++renewals;
    return 0;
  }
  int is_suspended_i(int) override { return 0; }

  int open(size_t, bool, QEL_Sig_Handler *, QEL_Timer_Queue *, int,
           QEL_Reactor_Notify *) override {
    return -1;
  }
  int current_info(int, size_t &) override { return -1; }
  int set_sig_handler(QEL_Sig_Handler *) override { return -1; }
  int timer_queue(QEL_Timer_Queue *) override { return -1; }
  QEL_Timer_Queue *timer_queue() const override { return nullptr; }
  int close() override { return -1; }
  int work_pending(const QEL_Time_Value &) override { return -1; }
  int handle_events(QEL_Time_Value *) override { return -1; }
  int alertable_handle_events(QEL_Time_Value *) override { return -1; }
  int handle_events(QEL_Time_Value &) override { return -1; }
  int alertable_handle_events(QEL_Time_Value &) override { return -1; }
  int deactivated() override { return 0; }
  void deactivate(int) override {}
  int register_handler(QEL_Event_Handler *, unsigned long) override {
    return -1;
  }
  int register_handler(int, int, QEL_Event_Handler *, unsigned long) override {
    return -1;
  }
  int register_handler(const QEL_Handle_Set &, QEL_Event_Handler *,
                       unsigned long) override {
    return -1;
  }
  int register_handler(int, QEL_Event_Handler *, QEL_Sig_Action *,
                       QEL_Event_Handler **, QEL_Sig_Action *) override {
    return -1;
  }
  int register_handler(const QEL_Sig_Set &, QEL_Event_Handler *,
                       QEL_Sig_Action *) override {
    return -1;
  }
  int remove_handler(QEL_Event_Handler *, unsigned long) override { return -1; }
  int remove_handler(int, unsigned long) override { return -1; }
  int remove_handler(const QEL_Handle_Set &, unsigned long) override {
    return -1;
  }
  int remove_handler(int, QEL_Sig_Action *, QEL_Sig_Action *, int) override {
    return -1;
  }
  int remove_handler(const QEL_Sig_Set &) override { return -1; }
  int suspend_handler(QEL_Event_Handler *) override { return -1; }
  int suspend_handler(int) override { return -1; }
  int suspend_handler(const QEL_Handle_Set &) override { return -1; }
  int suspend_handlers() override { return -1; }
  int resume_handler(QEL_Event_Handler *) override { return -1; }
  int resume_handler(int) override { return -1; }
  int resume_handler(const QEL_Handle_Set &) override { return -1; }
  int resume_handlers() override { return -1; }
  int resumable_handler() override { return 0; }
  int uses_event_associations() override { return 0; }
  long schedule_timer(QEL_Event_Handler *, const void *, const QEL_Time_Value &,
                      const QEL_Time_Value &) override {
    return -1;
  }
  int reset_timer_interval(long, const QEL_Time_Value &) override { return -1; }
  int cancel_timer(QEL_Event_Handler *, int) override { return 0; }
  int cancel_timer(long, const void **, int) override { return 0; }
  int schedule_wakeup(QEL_Event_Handler *, unsigned long) override {
    return -1;
  }
  int schedule_wakeup(int, unsigned long) override { return -1; }
  int cancel_wakeup(QEL_Event_Handler *, unsigned long) override { return -1; }
  int cancel_wakeup(int, unsigned long) override { return -1; }
  int notify(QEL_Event_Handler *, unsigned long, QEL_Time_Value *) override {
    return -1;
  }
  void max_notify_iterations(int) override {}
  int max_notify_iterations() override { return -1; }
  int purge_pending_notifications(QEL_Event_Handler *, unsigned long) override {
    return 0;
  }
  QEL_Event_Handler *find_handler(int) override { return nullptr; }
  int handler(int, unsigned long, QEL_Event_Handler **) override { return -1; }
  int handler(int, QEL_Event_Handler **) override { return -1; }
  bool initialized() override { return true; }
  size_t size() const override { return 0; }
  // The interface wants a reference, so there has to be a lock object behind it even though
  // nothing here is shared between threads through it.
  QEL_Lock &lock() override { return lock_; }
  void wakeup_all_threads() override {}
  int owner(QEL_thread_t, QEL_thread_t *) override { return -1; }
  int owner(QEL_thread_t *) override { return -1; }
  bool restart() override { return false; }
  bool restart(bool) override { return false; }
  void requeue_position(int) override {}
  int requeue_position() override { return -1; }
  int mask_ops(QEL_Event_Handler *, unsigned long, int) override { return -1; }
  int mask_ops(int, unsigned long, int) override { return -1; }
  int ready_ops(QEL_Event_Handler *, unsigned long, int) override { return -1; }
  int ready_ops(int, unsigned long, int) override { return -1; }
  void dump() const override {}

private:
  QEL_Lock_Adapter<QEL_Null_Mutex> lock_;
};

// Asks the kernel for the number of unread bytes without taking them out, so a test can look at
// the pipe and still dispatch afterwards. A failed ioctl gives -1, which equals neither an empty
// pipe nor a record.
int bytes_waiting(int handle) {
  int n = -1;
  return ::ioctl(handle, FIONREAD, &n) == -1 ? -1 : n;
}

// ---- The queue ----------------------------------------------------------

TEST(Notification_Queue, KeepsOrderAndTellsFirstAndNext) {
  std::vector<std::string> journal;
  Journal_Handler a("a", &journal), b("b", &journal);
  QEL_Notification_Queue queue; // goes first: it still holds `a` at the end
  ASSERT_EQ(0, queue.open());
  // The result tells the sender whether to wake the loop: 1 for the first entry of an empty queue,
  // 0 when others are already pending and a wake-up is on its way, -1 on failure.
  EXPECT_EQ(1, queue.push_new_notification({&a, EH::READ_MASK}));
  EXPECT_EQ(0, queue.push_new_notification({&b, EH::WRITE_MASK}));
  EXPECT_EQ(0, queue.push_new_notification({nullptr, EH::EXCEPT_MASK}));

  const QEL_Notification_Buffer expected[] = {
      {&a, EH::READ_MASK}, {&b, EH::WRITE_MASK}, {nullptr, EH::EXCEPT_MASK}};
  for (size_t i = 0; i < 3; ++i) {
    QEL_Notification_Buffer current, next;
    // Starts as the opposite of the last expected answer, so the call has to write false itself.
    bool more = true;
    ASSERT_EQ(1, queue.pop_next_notification(current, more, next));
    EXPECT_EQ(expected[i].eh_, current.eh_);
    EXPECT_EQ(expected[i].mask_, current.mask_);
    EXPECT_EQ(i < 2, more);
    // `next` has a meaning only while more is true, so the last round does not look at it.
    if (i < 2) {
      EXPECT_EQ(expected[i + 1].eh_, next.eh_);
      EXPECT_EQ(expected[i + 1].mask_, next.mask_);
    }
  }
  QEL_Notification_Buffer current, next;
  bool more = true;
  EXPECT_EQ(0, queue.pop_next_notification(current, more, next));
  EXPECT_FALSE(more);
  // Empty again: the next push is the first of a burst.
  EXPECT_EQ(1, queue.push_new_notification({&a, EH::READ_MASK}));
}

// The first block holds 1024 nodes; the 1025th pending notification needs
// a second block, and failing to get it leaves the queue as it was.
TEST(Notification_Queue, GrowsByBlocksAndSurvivesRunningOut) {
  qel_test::Counting_Allocator alloc;
  // Must be in place before the queue is made, which takes its blocks from the global allocator.
  // The inner scope destroys the queue before the previous allocator is put back, so that its
  // blocks return to where they came from.
  QEL_Allocator *previous = QEL_Allocator::instance(&alloc);
  {
    QEL_Notification_Queue queue;
    ASSERT_EQ(0, queue.open());
    // open() has already taken the first block, so 1024 pushes succeed without another allocation.
    alloc.fail_after(0);
    // The mask serves as a serial number here, which lets the pops below check the order.
    for (size_t i = 0; i < QEL_Notification_Queue::BLOCK_SIZE; ++i)
      ASSERT_NE(-1, queue.push_new_notification(
                        {nullptr, static_cast<unsigned long>(i)}));
    errno = 0;
    EXPECT_EQ(-1, queue.push_new_notification({nullptr, 9999}));
    EXPECT_EQ(ENOMEM, errno);
    alloc.fail_after(-1);
    // Gives 0 and not 1, because the queue was not empty. The refused 9999 took no place: the
    // serial numbers run from 0 to 1024 without a gap.
    EXPECT_EQ(0, queue.push_new_notification({nullptr, 1024}));

    QEL_Notification_Buffer current, next;
    bool more = false;
    for (unsigned long i = 0; i <= 1024; ++i) {
      ASSERT_EQ(1, queue.pop_next_notification(current, more, next));
      ASSERT_EQ(i, current.mask_);
    }
    EXPECT_FALSE(more);
  }
  QEL_Allocator::instance(previous);
  EXPECT_EQ(0u, alloc.outstanding());
}

struct Purge_Case {
  const char *name;
  bool of_a; // purge a's notifications, else every handler's
  // The bits to take away. An entry goes when none of its bits are left; otherwise it stays with
  // the rest.
  unsigned long mask;
  int purged;
  std::vector<std::string> left;
};

TEST(Notification_Queue, PurgesByHandlerAndMask) {
  // For "a's reads", the entry a:1 loses its only bit and goes, so one is purged. The entry a:3
  // loses the read bit, stays as a:2 and is not counted. Entries without a handler are plain
  // wake-ups and outlast even a purge of everything.
  const Purge_Case cases[] = {
      {"a's reads", true, EH::READ_MASK, 1, {"a:2", "b:1", "-:4", "a:2"}},
      {"every read", false, EH::READ_MASK, 2, {"a:2", "-:4", "a:2"}},
      {"a's everything", true, EH::ALL_EVENTS_MASK, 3, {"b:1", "-:4"}},
      {"everything", false, EH::ALL_EVENTS_MASK, 4, {"-:4"}},
      {"nothing", false, EH::NULL_MASK, 0, {"a:1", "a:2", "b:1", "-:4", "a:3"}},
  };
  for (const Purge_Case &c : cases) {
    SCOPED_TRACE(c.name);
    QEL_Notification_Queue queue;
    ASSERT_EQ(0, queue.open());
    std::vector<std::string> journal;
    Journal_Handler a("a", &journal), b("b", &journal);
    queue.push_new_notification({&a, EH::READ_MASK});
    queue.push_new_notification({&a, EH::WRITE_MASK});
    queue.push_new_notification({&b, EH::READ_MASK});
    queue.push_new_notification({nullptr, EH::EXCEPT_MASK});
    queue.push_new_notification({&a, EH::READ_MASK | EH::WRITE_MASK});

    EXPECT_EQ(c.purged,
              queue.purge_pending_notifications(c.of_a ? &a : nullptr, c.mask));
    std::vector<std::string> left;
    QEL_Notification_Buffer current, next;
    bool more = false;
    // Pops until the queue is empty, which also leaves no pointer to a or b behind when they are
    // destroyed ahead of the queue.
    while (queue.pop_next_notification(current, more, next) == 1)
      left.push_back(std::string(current.eh_ == &a   ? "a"
                                 : current.eh_ == &b ? "b"
                                                     : "-") +
                     ":" + std::to_string(current.mask_));
    EXPECT_EQ(c.left, left);
  }
}

// Purging and resetting give back exactly the references the queue holds,
// and a handler that goes with its last one may purge from its destructor.
class Purging_Handler : public QEL_Event_Handler {
public:
  Purging_Handler(QEL_Notification_Queue *queue, int *deleted)
      : queue_(queue), deleted_(deleted) {
    reference_counting_policy().value(RC_Policy::ENABLED);
  }
  ~Purging_Handler() override {
    ++*deleted_;
    // Runs while the queue is dropping the handler's last reference, inside a purge or a reset.
    // The queue must therefore be whole and free to be entered again at that moment, and the entry
    // that held the reference must already be out of it.
    queue_->purge_pending_notifications(this, EH::ALL_EVENTS_MASK);
  }

private:
  QEL_Notification_Queue *queue_;
  int *deleted_;
};

TEST(Notification_Queue, PurgeAndResetDropTheQueuesReferences) {
  QEL_Notification_Queue queue;
  ASSERT_EQ(0, queue.open());
  int deleted = 0;
  QEL_Event_Handler *h = new Purging_Handler(&queue, &deleted);
  for (int i = 0; i < 3; ++i) {
    // The queue does not add references, it only gives them back, so the sender adds one before
    // each push. With the creator's own that makes 1 + 3 = 4.
    h->add_reference();
    queue.push_new_notification({h, EH::READ_MASK});
  }
  EXPECT_EQ(4, notify_count_of(h));
  h->remove_reference(); // only the queue's references are left
  EXPECT_EQ(0, deleted);
  // The third reference given back deletes the handler, whose destructor purges again. That inner
  // call must not change the 3 reported here.
  EXPECT_EQ(3, queue.purge_pending_notifications(h, EH::READ_MASK));
  EXPECT_EQ(1, deleted);

  h = new Purging_Handler(&queue, &deleted);
  h->add_reference();
  queue.push_new_notification({h, EH::WRITE_MASK});
  h->remove_reference();
  // A reset drops what is pending whatever its mask, and the handler's last reference with it.
  queue.reset();
  EXPECT_EQ(2, deleted);
  // The queue works after a reset: it allocates a fresh block.
  EXPECT_EQ(1, queue.push_new_notification({nullptr, EH::EXCEPT_MASK}));
}

TEST(Notification_Queue, WithdrawsOnlyWhatIsStillPending) {
  QEL_Notification_Queue queue;
  ASSERT_EQ(0, queue.open());
  std::vector<std::string> journal;
  Journal_Handler a("a", &journal), b("b", &journal);
  // A ticket stands for one push, so a sender can take back its own entry even when the same
  // handler and mask are pending more than once.
  QEL_Notification_Queue::Ticket ta = 0, tb = 0;
  ASSERT_EQ(1, queue.push_new_notification({&a, EH::READ_MASK}, &ta));
  ASSERT_EQ(0, queue.push_new_notification({&b, EH::READ_MASK}, &tb));
  EXPECT_NE(ta, tb);

  QEL_Event_Handler *handler = nullptr;
  bool more = false;
  // Hands the handler back, so the caller can return the reference that went in with the entry.
  // `more` tells whether others are still waiting and so still need a wake-up.
  EXPECT_EQ(1, queue.withdraw_notification(ta, handler, more));
  EXPECT_EQ(&a, handler);
  EXPECT_TRUE(more);
  // A second try finds nothing and clears the handler, so the reference cannot be given back
  // twice.
  EXPECT_EQ(0, queue.withdraw_notification(ta, handler, more));
  EXPECT_EQ(nullptr, handler);

  // A popped node that is reused by a later push has a new ticket.
  QEL_Notification_Buffer current, next;
  ASSERT_EQ(1, queue.pop_next_notification(current, more, next));
  EXPECT_EQ(&b, current.eh_);
  QEL_Notification_Queue::Ticket tc = 0;
  // The queue was emptied by the withdrawal of a and the pop of b, which makes this the first
  // entry again, hence 1.
  ASSERT_EQ(1, queue.push_new_notification({&b, EH::WRITE_MASK}, &tc));
  EXPECT_EQ(0, queue.withdraw_notification(tb, handler, more));
  EXPECT_EQ(1, queue.withdraw_notification(tc, handler, more));
  EXPECT_FALSE(more);
}

// ---- The notifier over a stand-in reactor ----------------------------

class Notifier : public ::testing::Test {
protected:
  void SetUp() override {
    // The notifier tells its read end but not its write end. The write end is found as the handle
    // that is open now, was not before, and is not the read end.
    const std::set<int> before = qel_test::open_handles();
    ASSERT_EQ(0, notifier.open(&reactor));
    for (int h : qel_test::open_handles())
      if (before.count(h) == 0 && h != notifier.notify_handle())
        write_handle = h;
    ASSERT_NE(-1, write_handle);
  }
  // Some tests have closed the notifier themselves, so this can be a second close.
  void TearDown() override { notifier.close(); }

  // Plays the part of the loop when the read end is ready. The result is the number of
  // notifications dispatched, and an empty pipe gives 0 without waiting.
  int dispatch() { return notifier.handle_input(notifier.notify_handle()); }

  // Declared ahead of the notifier, which is opened on it, so that it is destroyed after it.
  Fake_Select_Reactor reactor;
  QEL_Select_Reactor_Notify notifier;
  int write_handle = -1;
  std::vector<std::string> journal;
};

TEST_F(Notifier, OpensThePipeAndRegistersItsReadEnd) {
  const int read_handle = notifier.notify_handle();
  EXPECT_EQ(read_handle, reactor.registered_handle);
  EXPECT_EQ(&notifier, reactor.registered_handler);
  EXPECT_EQ(EH::READ_MASK, reactor.registered_mask);
  for (int h : {read_handle, write_handle})
    EXPECT_NE(0, ::fcntl(h, F_GETFD) & FD_CLOEXEC) << h;
  // The two ends differ on purpose. Reading must not stall the loop once the pipe is empty, while
  // a sender facing a full pipe may wait for room, as long as its timeout allows.
  EXPECT_NE(0, ::fcntl(read_handle, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(0, ::fcntl(write_handle, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(-1, notifier.max_notify_iterations());
  QEL_Notification_Buffer b;
  EXPECT_EQ(1, notifier.is_dispatchable(b));
  // Nothing queued: a wake-up finds nothing and still hands the token on.
  EXPECT_EQ(0, dispatch());
  EXPECT_EQ(1, reactor.renewals);
}

TEST(Notifier_Open, RefusesReactorsOutsideTheSelectFamily) {
  qel_test::Recording_Reactor_Impl other;
  QEL_Select_Reactor_Notify notifier;
  const std::set<int> before = qel_test::open_handles();
  errno = 0;
  // An implementation from another family is refused before a pipe is made, as the unchanged set
  // of handles shows; so is a null one.
  EXPECT_EQ(-1, notifier.open(&other));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, notifier.open(nullptr));
  EXPECT_EQ(before, qel_test::open_handles());
}

TEST(Notifier_Open, FailedRegistrationLeavesNoHandlesBehind) {
  Fake_Select_Reactor reactor;
  reactor.register_result = -1;
  QEL_Select_Reactor_Notify notifier;
  const std::set<int> before = qel_test::open_handles();
  errno = 0;
  EXPECT_EQ(-1, notifier.open(&reactor));
  // The handles are closed after the registration has failed, and errno must still be the one the
  // reactor set.
  EXPECT_EQ(EMFILE, errno);
  EXPECT_EQ(before, qel_test::open_handles());
  EXPECT_EQ(-1, notifier.notify_handle());
}

TEST(Notifier_Open, DisabledDropsEveryNotification) {
  Fake_Select_Reactor reactor;
  QEL_Select_Reactor_Notify notifier;
  const std::set<int> before = qel_test::open_handles();
  // The third argument switches notifications off: no pipe is made and nothing is registered.
  EXPECT_EQ(0, notifier.open(&reactor, nullptr, 1));
  EXPECT_EQ(before, qel_test::open_handles());
  EXPECT_EQ(nullptr, reactor.registered_handler);

  std::vector<std::string> journal;
  int deleted = 0;
  auto *h = new Journal_Handler("h", &journal, RC_Policy::ENABLED, &deleted);
  // Reports success although the notification is dropped, and keeps no reference: the count stays
  // at 1.
  EXPECT_EQ(0, notifier.notify(h, EH::READ_MASK));
  EXPECT_EQ(1, notify_count_of(h));
  EXPECT_EQ(0, notifier.purge_pending_notifications(nullptr));
  h->remove_reference();
  EXPECT_EQ(1, deleted);
  EXPECT_TRUE(journal.empty());
}

// Ten notifications before the loop runs cost one record in the pipe; one
// wake-up then dispatches all ten in order, each to its mask's upcall.
TEST_F(Notifier, BurstLeavesOneRecordThenDispatchesInOrder) {
  Journal_Handler h("h", &journal);
  // ACCEPT_MASK shares handle_input with READ_MASK, which is why the journal starts with two
  // inputs.
  const unsigned long masks[] = {
      EH::READ_MASK, EH::ACCEPT_MASK,    EH::WRITE_MASK, EH::EXCEPT_MASK,
      EH::QOS_MASK,  EH::GROUP_QOS_MASK, EH::READ_MASK,  EH::WRITE_MASK,
      EH::QOS_MASK,  EH::EXCEPT_MASK};
  for (unsigned long mask : masks)
    ASSERT_EQ(0, notifier.notify(&h, mask));
  // Ten records here would mean a pipe that fills up under load; the queue holds the notifications
  // and the pipe just the wake-up.
  EXPECT_EQ(record_size, bytes_waiting(notifier.notify_handle()));

  EXPECT_EQ(10, dispatch());
  const std::vector<std::string> expected = {
      "h:input",     "h:input", "h:output", "h:exception", "h:qos",
      "h:group_qos", "h:input", "h:output", "h:qos",       "h:exception"};
  EXPECT_EQ(expected, journal);
  EXPECT_EQ(0, bytes_waiting(notifier.notify_handle()));
  EXPECT_EQ(1, reactor.renewals);
}

TEST_F(Notifier, IterationLimitLeavesTheRestForLaterWakeUps) {
  // A limit of 0 would let a wake-up dispatch nothing and make no progress, so it is raised to 1.
  notifier.max_notify_iterations(0);
  EXPECT_EQ(1, notifier.max_notify_iterations());
  Journal_Handler a("a", &journal), b("b", &journal), c("c", &journal);
  for (Journal_Handler *h : {&a, &b, &c})
    ASSERT_EQ(0, notifier.notify(h, EH::READ_MASK));

  for (const char *expected : {"a:input", "b:input", "c:input"}) {
    // One notification per wake-up. While others are left the notifier keeps a record in the pipe,
    // or the loop would not wake for them: after a and b there is one, after c there is none.
    EXPECT_EQ(1, dispatch());
    EXPECT_EQ(expected, journal.back());
    const bool more = journal.size() < 3;
    EXPECT_EQ(more ? record_size : 0, bytes_waiting(notifier.notify_handle()));
  }
  EXPECT_EQ(0, dispatch());
  // Three wake-ups with work and the empty one above.
  EXPECT_EQ(4, reactor.renewals);

  // Goes back to no limit, which is also the state after open().
  notifier.max_notify_iterations(-1);
  EXPECT_EQ(-1, notifier.max_notify_iterations());
}

// A wake-up without a handler is dispatched (and counted) but calls no one.
TEST_F(Notifier, WakeUpsCountButCallNoOne) {
  Journal_Handler h("h", &journal);
  ASSERT_EQ(0, notifier.notify(nullptr, EH::EXCEPT_MASK));
  ASSERT_EQ(0, notifier.notify(&h, EH::WRITE_MASK));
  ASSERT_EQ(0, notifier.notify(nullptr, EH::NULL_MASK));
  // All three are counted, whatever their mask, but just the one with a handler reaches the
  // journal.
  EXPECT_EQ(3, dispatch());
  EXPECT_EQ(std::vector<std::string>{"h:output"}, journal);
}

TEST_F(Notifier, EnabledHandlerLivesUntilItsNotificationIsDone) {
  int deleted = 0;
  auto *h = new Journal_Handler("h", &journal, RC_Policy::ENABLED, &deleted);
  long count_in_upcall = -1;
  h->count_in_upcall = &count_in_upcall;
  ASSERT_EQ(0, notifier.notify(h, EH::READ_MASK));
  // One for the application and one taken by notify().
  EXPECT_EQ(2, notify_count_of(h));
  h->remove_reference(); // the application lets go
  EXPECT_EQ(0, deleted);

  EXPECT_EQ(1, dispatch());
  EXPECT_EQ(std::vector<std::string>{"h:input"}, journal);
  EXPECT_EQ(1, count_in_upcall); // the notification's own reference
  EXPECT_EQ(1, deleted);

  auto *g = new Journal_Handler("g", &journal, RC_Policy::ENABLED, &deleted);
  ASSERT_EQ(0, notifier.notify(g, EH::WRITE_MASK));
  g->remove_reference();
  // Purging gives back the last reference, so g must not be used after this line.
  EXPECT_EQ(1, notifier.purge_pending_notifications(g, EH::WRITE_MASK));
  EXPECT_EQ(2, deleted);
  // The record for the purged notification is still in the pipe. It wakes the loop for nothing,
  // which has to be harmless.
  EXPECT_EQ(0, dispatch());
  EXPECT_EQ(1u, journal.size());
}

TEST_F(Notifier, UpcallResultOfMinusOneClosesTheHandler) {
  // Only -1 closes; -2 and the non-negative results leave the handler alone. The close comes with
  // handle -1 and mask 4, which is EXCEPT_MASK, although the notification was made with
  // WRITE_MASK.
  const struct {
    int status;
    std::vector<std::string> expected;
  } cases[] = {
      {-1, {"h:output", "h:close(-1,4)"}},
      {-2, {"h:output"}},
      {0, {"h:output"}},
      {1, {"h:output"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    journal.clear();
    Journal_Handler h("h", &journal);
    h.status = c.status;
    ASSERT_EQ(0, notifier.notify(&h, EH::WRITE_MASK));
    EXPECT_EQ(1, dispatch());
    EXPECT_EQ(c.expected, journal);
  }
}

TEST_F(Notifier, InvalidMaskIsLoggedAndCallsNothing) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  int deleted = 0;
  auto *h = new Journal_Handler("h", &journal, RC_Policy::ENABLED, &deleted);
  // The mask is accepted here and judged at dispatch, since no notification upcall belongs to
  // timers. The entry still counts as dispatched and gives its reference back.
  ASSERT_EQ(0, notifier.notify(h, EH::TIMER_MASK));
  h->remove_reference();
  EXPECT_EQ(1, dispatch());
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(1, deleted); // the reference still went
  ASSERT_EQ(1u, capture.texts.size());
  EXPECT_EQ("invalid mask = 32\n", capture.texts[0]);
  EXPECT_EQ(static_cast<unsigned long>(LM_ERROR), capture.types[0]);
}

TEST_F(Notifier, PurgeLeavesOtherMasksAndHandlers) {
  Journal_Handler h("h", &journal), g("g", &journal);
  ASSERT_EQ(0, notifier.notify(&h, EH::READ_MASK));
  ASSERT_EQ(0, notifier.notify(&h, EH::WRITE_MASK));
  ASSERT_EQ(0, notifier.notify(&g, EH::READ_MASK));
  ASSERT_EQ(0, notifier.notify(&h, EH::READ_MASK));
  // Takes the first and the last of the four entries. What remains keeps its order: the write for
  // h, then the read for g.
  EXPECT_EQ(2, notifier.purge_pending_notifications(&h, EH::READ_MASK));
  EXPECT_EQ(2, dispatch());
  EXPECT_EQ((std::vector<std::string>{"h:output", "g:input"}), journal);
}

// A notification whose wake-up could not be written is reported as not
// made; it must not be dispatched later, and its reference goes back once.
TEST_F(Notifier, FailedWakeUpWithdrawsTheNotification) {
  // Fill the pipe with whole records so that it has no room.
  const QEL_Notification_Buffer filler;
  for (int i = 0; i < 100000; ++i) {
    // Goes around the queue and writes to the pipe directly. The write end is blocking, so
    // MSG_DONTWAIT is what makes a full pipe show up as EAGAIN instead of a hang.
    const ssize_t n = ::send(write_handle, &filler, record_size, MSG_DONTWAIT);
    if (n == -1 && errno == EAGAIN)
      break;
    ASSERT_EQ(record_size, n);
  }
  int deleted = 0;
  auto *h = new Journal_Handler("h", &journal, RC_Policy::ENABLED, &deleted);
  QEL_Time_Value zero = QEL_Time_Value::zero;
  errno = 0;
  // notify() queues the entry before it writes the record. With a full pipe and a zero timeout the
  // write fails with ETIME, and the entry has to be withdrawn again, or a later wake-up would
  // dispatch something the caller was told had failed.
  EXPECT_EQ(-1, notifier.notify(h, EH::READ_MASK, &zero));
  EXPECT_EQ(ETIME, errno);
  // Back to the application's own reference.
  EXPECT_EQ(1, notify_count_of(h));

  // The stale records wake the loop, but nothing is left to dispatch.
  EXPECT_EQ(0, dispatch());
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(1, notify_count_of(h));
  // The notifier is whole again.
  ASSERT_EQ(0, notifier.notify(h, EH::READ_MASK, &zero));
  EXPECT_EQ(1, dispatch());
  EXPECT_EQ(std::vector<std::string>{"h:input"}, journal);
  EXPECT_EQ(1, notify_count_of(h));

  // After close the pipe is gone: the same withdrawal.
  notifier.close();
  errno = 0;
  // The pipe is gone, so the write fails with EBADF at once and needs no timeout.
  EXPECT_EQ(-1, notifier.notify(h, EH::READ_MASK));
  EXPECT_EQ(EBADF, errno);
  EXPECT_EQ(1, notify_count_of(h));
  h->remove_reference();
  EXPECT_EQ(1, deleted);
}

TEST_F(Notifier, ClosingDropsPendingNotifications) {
  int deleted = 0;
  auto *h = new Journal_Handler("h", &journal, RC_Policy::ENABLED, &deleted);
  ASSERT_EQ(0, notifier.notify(h, EH::READ_MASK));
  ASSERT_EQ(0, notifier.notify(h, EH::WRITE_MASK));
  h->remove_reference();
  EXPECT_EQ(0, deleted);
  // Closing gives back both references without an upcall, and the second of them deletes the
  // handler.
  EXPECT_EQ(0, notifier.close());
  EXPECT_EQ(1, deleted);
  EXPECT_EQ(-1, notifier.notify_handle());
  EXPECT_TRUE(journal.empty());
}

TEST_F(Notifier, DispatchesOnlyWhenItsHandleIsReady) {
  Journal_Handler h("h", &journal);
  ASSERT_EQ(0, notifier.notify(&h, EH::READ_MASK));
  ASSERT_EQ(0, notifier.notify(&h, EH::WRITE_MASK));

  QEL_Handle_Set read_set;
  // The handle here need not be readable, as the set is just looked at and not waited on.
  read_set.set_bit(write_handle); // some other handle
  int active = 1;
  // With its own bit clear the notifier touches neither the count nor the queue, so the two
  // notifications stay for the next call.
  EXPECT_EQ(0, notifier.dispatch_notifications(active, read_set));
  EXPECT_EQ(1, active);
  EXPECT_TRUE(journal.empty());

  read_set.set_bit(notifier.notify_handle());
  active = 2;
  // The result counts notifications and `active` counts handles: two were dispatched, but just one
  // handle was used up. The notifier clears its own bit so that the reactor does not serve the
  // same handle again, and leaves the other bit set.
  EXPECT_EQ(2, notifier.dispatch_notifications(active, read_set));
  EXPECT_EQ(1, active);
  EXPECT_FALSE(read_set.is_set(notifier.notify_handle()));
  EXPECT_TRUE(read_set.is_set(write_handle));
  EXPECT_EQ((std::vector<std::string>{"h:input", "h:output"}), journal);
}

// Notifications from several threads all arrive once, each thread's in
// the order it sent them.
TEST_F(Notifier, ConcurrentNotifiersAllArriveOnceInOrder) {
  // Each thread cycles its handler through three upcalls; the handler
  // sees the cycle unbroken only if the thread's order is kept.
  struct Cycler : QEL_Event_Handler {
    // Needs no lock, because the upcalls run in the thread that calls dispatch(); the senders use
    // just the handler's address.
    std::vector<int> seen;
    int handle_input(int) override { return note(0); }
    int handle_output(int) override { return note(1); }
    int handle_exception(int) override { return note(2); }
    int note(int upcall) {
      seen.push_back(upcall);
      return 0;
    }
  };
  const unsigned long cycle[] = {EH::READ_MASK, EH::WRITE_MASK,
                                 EH::EXCEPT_MASK};
  const int threads = 4, per_thread = 3000;
  // Made at full size before the threads start, since queued notifications point at the elements
  // and the vector must not move them.
  std::vector<Cycler> cyclers(threads);
  std::vector<std::thread> senders;
  // One slot for each thread, read after the join, so the threads do not write to the same
  // element.
  std::vector<int> failures(threads, 0);
  for (int t = 0; t < threads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        if (notifier.notify(&cyclers[t], cycle[i % 3]) == -1)
          ++failures[t];
        // Mixes in plain wake-ups at i = 0, 500 and so on up to 2500, six for each thread.
        if (i % 500 == 0 && notifier.notify(nullptr, EH::NULL_MASK) == -1)
          ++failures[t];
      }
    });

  int dispatched = 0;
  const int wanted = threads * per_thread;
  const QEL_Time_Value patience(10);
  while (true) {
    int total = 0;
    for (const Cycler &c : cyclers)
      total += static_cast<int>(c.seen.size());
    if (total == wanted)
      break;
    // Waits up to ten seconds for the read end. If a sender wrongly left out its wake-up, this
    // ends as a failed wait and not as an endless loop.
    ASSERT_EQ(1,
              QEL::handle_ready(notifier.notify_handle(), &patience, 1, 0, 0));
    const int n = dispatch();
    ASSERT_GE(n, 0);
    dispatched += n;
  }
  for (std::thread &t : senders)
    t.join();
  // The loop above stops when the handlers have seen everything, but a sender may still have been
  // about to make its last calls. After the join nothing more can come.
  dispatched += dispatch(); // wake-ups sent after the last handler record
  // 4 * 3000 = 12000 for the handlers and 4 * 6 = 24 plain wake-ups, 12024 in all.
  EXPECT_EQ(wanted + threads * (per_thread / 500), dispatched);
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(0, failures[t]);
    const std::vector<int> &seen = cyclers[t].seen;
    ASSERT_EQ(per_thread, static_cast<int>(seen.size()));
    for (int i = 0; i < per_thread; ++i)
      ASSERT_EQ(i % 3, seen[i]) << "thread " << t << " item " << i;
  }
  // No record may be left over, or the loop would keep waking with an empty queue.
  EXPECT_EQ(0, bytes_waiting(notifier.notify_handle()));
}

// ---- Reading the pipe --------------------------------------------------

class Pipe_Reading : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pair.ok());
    // As in an opened notifier, just the read end is non-blocking.
    ASSERT_EQ(0, QEL::set_flags(fds[0], O_NONBLOCK));
  }
  void close_writer() { pair.close(1); }

  QEL_Select_Reactor_Notify notifier;
  qel_test::Socket_Pair pair;
  // Refers into `pair`, which has to be declared first.
  int (&fds)[2] = pair.fd;
  // The pointer is a recognisable value to compare after the trip through the pipe; it points to
  // no handler and must not be dispatched.
  QEL_Notification_Buffer record{reinterpret_cast<QEL_Event_Handler *>(&fds),
                                 77};
};

TEST_F(Pipe_Reading, TellsARecordFromNothingAndFromABrokenPipe) {
  QEL_Notification_Buffer b;
  errno = 0;
  // Nothing to read on an open pipe is the normal end of a drain and gives 0, not -1.
  EXPECT_EQ(0, notifier.read_notify_pipe(fds[0], b));

  ASSERT_EQ(record_size, ::write(fds[1], &record, record_size));
  EXPECT_EQ(1, notifier.read_notify_pipe(fds[0], b));
  EXPECT_EQ(record.eh_, b.eh_);
  EXPECT_EQ(record.mask_, b.mask_);

  // Half a record, then the writer goes: the rest never comes.
  ASSERT_EQ(5, ::write(fds[1], &record, 5));
  close_writer();
  EXPECT_EQ(-1, notifier.read_notify_pipe(fds[0], b));
  // The end of the stream is no empty pipe.
  EXPECT_EQ(-1, notifier.read_notify_pipe(fds[0], b));
  // A handle that is not open fails as well, and does not pass for an empty pipe.
  EXPECT_EQ(-1, notifier.read_notify_pipe(-1, b));
}

TEST_F(Pipe_Reading, CompletesAShortRecord) {
  const char *bytes = reinterpret_cast<const char *>(&record);
  ASSERT_EQ(3, ::write(fds[1], bytes, 3));
  QEL_Notification_Buffer b;
  int result = 0;
  // The reader may find three bytes or the whole record, depending on which thread is faster. With
  // three it has to wait for the others although the handle is non-blocking, because a record
  // given up half-way would shift all that follow.
  std::thread reader([&] { result = notifier.read_notify_pipe(fds[0], b); });
  ASSERT_EQ(record_size - 3, ::write(fds[1], bytes + 3, record_size - 3));
  // Both result and b are written by the reader, so they can be read only after the join.
  reader.join();
  EXPECT_EQ(1, result);
  EXPECT_EQ(record.eh_, b.eh_);
  EXPECT_EQ(record.mask_, b.mask_);
}

// ---- Through the select reactor ----------------------------------------

TEST(Notifier_In_Select_Reactor, LoopDispatchesBurstInOrderAndWakesUp) {
  QEL_Select_Reactor_Notify notifier; // outlives the reactor that closes it
  QEL_Select_Reactor reactor(nullptr, nullptr, 0, &notifier);
  ASSERT_TRUE(reactor.initialized());
  std::vector<std::string> journal;
  int deleted = 0;
  auto *h = new Journal_Handler("h", &journal, RC_Policy::ENABLED, &deleted);
  // Even rounds send a read and odd rounds a write, a pattern that shows the order in the journal.
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(0,
              reactor.notify(h, i % 2 == 0 ? EH::READ_MASK : EH::WRITE_MASK));
  EXPECT_EQ(record_size, bytes_waiting(notifier.notify_handle()));
  h->remove_reference();
  EXPECT_EQ(0, deleted);

  QEL_Time_Value tv(5);
  // Counts the ten notifications, not the one handle that was ready, and takes a single wake-up.
  EXPECT_EQ(10, reactor.handle_events(&tv));
  ASSERT_EQ(10u, journal.size());
  for (size_t i = 0; i < journal.size(); ++i)
    EXPECT_EQ(i % 2 == 0 ? "h:input" : "h:output", journal[i]);
  EXPECT_EQ(1, deleted);

  // A notification from another thread wakes a loop that waits without
  // limit.
  Journal_Handler g("g", &journal);
  std::thread other([&] { reactor.notify(&g, EH::EXCEPT_MASK); });
  // There is no timeout, so the other thread's record is what ends the wait. It makes no
  // difference whether that thread sends before or after the wait begins.
  EXPECT_EQ(1, reactor.handle_events());
  other.join();
  EXPECT_EQ("g:exception", journal.back());

  // Purged through the reactor: nothing is left to dispatch.
  ASSERT_EQ(0, reactor.notify(&g, EH::READ_MASK));
  EXPECT_EQ(1, reactor.purge_pending_notifications(&g, EH::READ_MASK));
  tv = QEL_Time_Value::zero;
  // The purged notification may have left its record in the pipe, so the loop can wake up here.
  // The zero timeout keeps it from waiting if it does not, and the result is left open for that
  // reason.
  reactor.handle_events(&tv);
  EXPECT_EQ("g:exception", journal.back());
}

} // namespace
