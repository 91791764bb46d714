/*
 * Treats a stream as a chain of modules with two directions: writers link down from the head,
 * readers link up from the tail, and each module joins one of each. The reshaping tests compare
 * the chain with a list of names through wiring(), which also checks the links, so a stale pointer
 * fails even when the names are right. The message tests put a block in at one end, let tasks
 * pass, echo or refuse it, and look at what comes back. A block stays with the sender when a put
 * fails, so the sender then releases it. Tests with threads close or destroy the stream before
 * checking the final counts.
 */
#include "qel/Stream_T.h"

#include <cerrno>
#include <cstdint>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/OS_NS_sys_time.h"
#include "qel/QEL.h"
#include "qel/Thread_Manager.h"
#include "support/Child_Process.h"
#include "support/Counting_Allocator.h"
#include "support/Log_Capture.h"

namespace {

typedef QEL_Stream<QEL_MT_SYNCH> Stream;
typedef QEL_Module<QEL_MT_SYNCH> Module;
typedef QEL_Task<QEL_MT_SYNCH> Task;
typedef QEL_Thru_Task<QEL_MT_SYNCH> Thru_Task;

// The names of the stream's modules from the head, after checking every
// link of the wiring in both directions.
std::vector<std::string> wiring(Stream &stream) {
  std::vector<Module *> modules;
  // The cap of 64 ends the walk if the next() links form a cycle; the overlong list of names then
  // fails the caller's comparison.
  for (Module *mod = stream.head(); mod != nullptr && modules.size() < 64;
       mod = mod->next())
    modules.push_back(mod);
  // An EXPECT does not leave the function, so the check is repeated as an early return: front()
  // and back() below are undefined on an empty vector.
  EXPECT_FALSE(modules.empty());
  if (modules.empty())
    return {};
  EXPECT_EQ(stream.tail(), modules.back());

  std::vector<std::string> names;
  for (size_t i = 0; i < modules.size(); ++i) {
    Module *mod = modules[i];
    names.push_back(mod->name());
    // The last module's writer and the first module's reader must end in null. In {H, A, T}, A's
    // writer points to T's writer and A's reader to H's reader.
    Task *writer_below =
        i + 1 < modules.size() ? modules[i + 1]->writer() : nullptr;
    Task *reader_above = i > 0 ? modules[i - 1]->reader() : nullptr;
    EXPECT_EQ(writer_below, mod->writer()->next()) << mod->name();
    EXPECT_EQ(reader_above, mod->reader()->next()) << mod->name();
    EXPECT_EQ(mod, mod->writer()->module()) << mod->name();
    EXPECT_EQ(mod, mod->reader()->module()) << mod->name();
    EXPECT_TRUE(mod->writer()->is_writer()) << mod->name();
    EXPECT_TRUE(mod->reader()->is_reader()) << mod->name();
    EXPECT_EQ(mod->reader(), mod->writer()->sibling()) << mod->name();
  }
  // Down the writers from the head and up the readers from the tail.
  size_t down = 0, up = 0;
  // Each walk must meet one task per module, so {H, A, T} gives 3 in both directions.
  for (Task *t = modules.front()->writer(); t != nullptr; t = t->next())
    ++down;
  for (Task *t = modules.back()->reader(); t != nullptr; t = t->next())
    ++up;
  EXPECT_EQ(modules.size(), down);
  EXPECT_EQ(modules.size(), up);
  return names;
}

typedef std::vector<std::string> Names;
const char *const H = "QEL_Stream_Head";
const char *const T = "QEL_Stream_Tail";

// One reshaping step and what the stream looks like after it.
struct Step {
  const char *what;
  std::function<int(Stream &)> apply;
  // What apply must return: 0 when the stream was changed, -1 when it refused, in which case names
  // repeats the list of the step before.
  int result;
  Names names;
};

// The steps run in order on one stream and each expected list builds on the one before, so a step
// cannot be moved or dropped without rewriting those after it.
TEST(Stream, EveryReshapingKeepsTheWiring) {
  Stream stream;
  EXPECT_EQ((Names{H, T}), wiring(stream));
  Module *top = nullptr;
  // The two end modules do not count as a top: with nothing between them, both top() and pop()
  // fail.
  EXPECT_EQ(-1, stream.top(top));
  EXPECT_EQ(-1, stream.pop());

  // push() places a module directly below the head, so A then B gives B above A, while insert()
  // places it below the named one. The ends may be replaced but not removed or popped. That
  // depends on position and not on the name, as the refusal to remove "G" shows once G has become
  // the head.
  const Step steps[] = {
      {"push A",
       [](Stream &s) { return s.push(new Module("A")); },
       0,
       {H, "A", T}},
      {"push B",
       [](Stream &s) { return s.push(new Module("B")); },
       0,
       {H, "B", "A", T}},
      {"insert C below B",
       [](Stream &s) { return s.insert("B", new Module("C")); },
       0,
       {H, "B", "C", "A", T}},
      {"insert below the head",
       [](Stream &s) { return s.insert(H, new Module("D")); },
       0,
       {H, "D", "B", "C", "A", T}},
      {"replace C by E",
       [](Stream &s) { return s.replace("C", new Module("E")); },
       0,
       {H, "D", "B", "E", "A", T}},
      {"remove B",
       [](Stream &s) { return s.remove("B"); },
       0,
       {H, "D", "E", "A", T}},
      {"pop", [](Stream &s) { return s.pop(); }, 0, {H, "E", "A", T}},
      {"replace the tail",
       [](Stream &s) { return s.replace(T, new Module("F")); },
       0,
       {H, "E", "A", "F"}},
      {"replace the head",
       [](Stream &s) { return s.replace(H, new Module("G")); },
       0,
       {"G", "E", "A", "F"}},
      {"remove the head end",
       [](Stream &s) { return s.remove("G"); },
       -1,
       {"G", "E", "A", "F"}},
      {"pop", [](Stream &s) { return s.pop(); }, 0, {"G", "A", "F"}},
      {"pop", [](Stream &s) { return s.pop(); }, 0, {"G", "F"}},
      {"pop with only the ends left",
       [](Stream &s) { return s.pop(); },
       -1,
       {"G", "F"}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.result, step.apply(stream));
    EXPECT_EQ(step.names, wiring(stream));
  }
}

TEST(Stream, LookupsAndTheIteratorFollowTheModules) {
  Stream stream;
  Module *a = new Module("A");
  Module *b = new Module("B");
  ASSERT_EQ(0, stream.push(a));
  ASSERT_EQ(0, stream.push(b));
  Module *top = nullptr;
  EXPECT_EQ(0, stream.top(top));
  // The last module pushed is the top one.
  EXPECT_EQ(b, top);
  EXPECT_EQ(a, stream.find("A"));
  EXPECT_EQ(nullptr, stream.find("none"));

  Names seen;
  QEL_Stream_Iterator<QEL_MT_SYNCH> it(stream);
  // next() hands out the current module without moving, so advance() has to follow each step or
  // the loop would stay on the head. Unlike top(), the iterator also visits both ends.
  for (const Module *mod = nullptr; it.next(mod) != 0; it.advance())
    seen.push_back(mod->name());
  EXPECT_EQ((Names{H, "B", "A", T}), seen);
  EXPECT_EQ(1, it.done());
}

// A task whose open() fails.
class Refusing_Task : public Thru_Task {
public:
  int open(void *) override { return -1; }
};

struct Failing_Case {
  // Also used as the suffix of the test's name, so it must be unique and made of letters and
  // digits.
  const char *name;
  std::function<int(Stream &, Module *)> apply;
};

class Failing_Step_Test : public ::testing::TestWithParam<Failing_Case> {};

// Runs once per case. Each call must fail because of the refusing writer or the place asked for,
// and must undo whatever it had done by then.
TEST_P(Failing_Step_Test, LeavesTheStreamAsItWas) {
  Stream stream;
  ASSERT_EQ(0, stream.push(new Module("A")));
  // Its reader opens, its writer refuses.
  Module refused("R", new Refusing_Task, nullptr);
  // The refused module is a local declared after the stream and so is destroyed first. A link to
  // it left in the chain would dangle by the time the stream goes, hence the checks on both the
  // chain and the module's own three pointers.
  EXPECT_EQ(-1, GetParam().apply(stream, &refused));
  EXPECT_EQ((Names{H, "A", T}), wiring(stream));
  EXPECT_EQ(nullptr, refused.next());
  EXPECT_EQ(nullptr, refused.reader()->next());
  EXPECT_EQ(nullptr, refused.writer()->next());
}

// The cases that name "A" rely on the module the test pushes first; the others aim at the ends.
INSTANTIATE_TEST_SUITE_P(
    Stream, Failing_Step_Test,
    ::testing::Values(
        Failing_Case{"Push", [](Stream &s, Module *m) { return s.push(m); }},
        Failing_Case{"Insert",
                     [](Stream &s, Module *m) { return s.insert("A", m); }},
        Failing_Case{"ReplaceAModule",
                     [](Stream &s, Module *m) { return s.replace("A", m); }},
        Failing_Case{"ReplaceTheHead",
                     [](Stream &s, Module *m) { return s.replace(H, m); }},
        Failing_Case{"ReplaceTheTail",
                     [](Stream &s, Module *m) { return s.replace(T, m); }},
        Failing_Case{"InsertBelowTheTail",
                     [](Stream &s, Module *m) { return s.insert(T, m); }}),
    [](const ::testing::TestParamInfo<Failing_Case> &info) {
      return std::string(info.param.name);
    });

TEST(Stream, ReplacingWithoutDeletingGivesTheModuleBackUnlinked) {
  Stream stream;
  Module *a = new Module("A");
  ASSERT_EQ(0, stream.push(a));
  // With DELETE_NONE the replaced module goes back to the caller, who deletes it below. Its own
  // link and those of both its tasks must be cleared, or they would still point into the live
  // stream.
  ASSERT_EQ(0, stream.replace("A", new Module("B"), Module::DELETE_NONE));
  EXPECT_EQ((Names{H, "B", T}), wiring(stream));
  EXPECT_EQ(nullptr, a->next());
  EXPECT_EQ(nullptr, a->writer()->next());
  EXPECT_EQ(nullptr, a->reader()->next());
  delete a;
}

TEST(Stream, RemoveReportsAMissingName) {
  Stream stream;
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  EXPECT_EQ(-1, stream.remove("none"));
  // Just the failure itself is logged here, in contrast to the next test, where the comparisons
  // are logged too.
  ASSERT_EQ(1u, capture.texts.size());
  EXPECT_NE(std::string::npos,
            capture.last().find("failed to find module with name none"));
}

TEST(Stream, WithTheDebugFlagRemoveLogsEveryComparison) {
  // The debug flag is process-wide: in a child.
  const pid_t pid = qel_test::spawn([] {
    Stream stream;
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    QEL::debug(true);
    // The child reports through its return value, since a failed expectation there would not reach
    // the parent: 1 for a wrong result or count, 2 for a wrong text. On a stream with just its two
    // ends, three texts are expected: a comparison with each end and then the failure.
    if (stream.remove("none") != -1 || capture.texts.size() != 3)
      return 1;
    return capture.texts[1].find(":QEL_Stream_Tail: with :none:") ==
                   std::string::npos
               ? 2
               : 0;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// The marks of the queues of both end modules' tasks.
std::vector<size_t> marks(Stream &stream, bool high) {
  // Filled in the order head writer, head reader, tail writer, tail reader, so the result has four
  // entries.
  std::vector<size_t> found;
  for (Module *mod : {stream.head(), stream.tail()})
    for (Task *task : {mod->writer(), mod->reader()})
      found.push_back(high ? task->msg_queue()->high_water_mark()
                           : task->msg_queue()->low_water_mark());
  return found;
}

// One control call has to reach both tasks of both end modules. The low mark is set second and
// stays below the high one.
TEST(Stream, WaterMarkControlsReachAllFourEndQueues) {
  Stream stream;
  uint32_t high = 5000, low = 1000;
  EXPECT_EQ(0, stream.control(QEL_IO_Cntl_Msg::SET_HIGH_WATER_MARK, &high));
  EXPECT_EQ((std::vector<size_t>(4, 5000)), marks(stream, true));
  EXPECT_EQ(0, stream.control(QEL_IO_Cntl_Msg::SET_LOW_WATER_MARK, &low));
  EXPECT_EQ((std::vector<size_t>(4, 1000)), marks(stream, false));
}

TEST(Stream, AnUnknownControlIsRefusedAndChangesNothing) {
  Stream stream;
  uint32_t value = 7;
  // control() returns 0 although the command is unknown: a request that was answered counts as
  // done, even when the answer is a refusal. The refusal itself shows in the type of the reply,
  // which is why the second half sends a request by hand.
  EXPECT_EQ(0, stream.control(99, &value));
  EXPECT_EQ(0, stream.control(99, nullptr));
  EXPECT_EQ((std::vector<size_t>(4, QEL_Message_Queue_Base::DEFAULT_HWM)),
            marks(stream, true));

  // What comes back is the request itself, marked as refused.
  QEL_Message_Block *arg =
      new QEL_Message_Block(sizeof value, QEL_Message_Block::MSG_CONTROL,
                            nullptr, reinterpret_cast<const char *>(&value));
  // This block is not filled through copy(), so its write pointer is moved by hand over the bytes
  // handed to the constructor.
  arg->wr_ptr(sizeof value);
  QEL_Message_Block *request = new QEL_Message_Block(
      sizeof(QEL_IO_Cntl_Msg), QEL_Message_Block::MSG_CONTROL, arg);
  const QEL_IO_Cntl_Msg record(42);
  request->copy(reinterpret_cast<const char *>(&record), sizeof record);
  ASSERT_NE(-1, stream.put(request));
  QEL_Message_Block *reply = nullptr;
  ASSERT_NE(-1, stream.get(reply));
  // The reply is the same block as the request, so one release at the end is right and releasing
  // both would free it twice.
  EXPECT_EQ(request, reply);
  EXPECT_EQ(QEL_Message_Block::MSG_CONTROL_NAK, reply->type());
  reply->release();
}

// Writes down the type of every message its writer passes down.
class Recording_Task : public Thru_Task {
public:
  explicit Recording_Task(std::vector<int> &types) : types_(types) {}
  int put(QEL_Message_Block *mb, QEL_Time_Value *timeout) override {
    // Noted before the message is passed on: a flush is released at the tail, so mb may be gone
    // once pass_on() returns.
    types_.push_back(mb->type());
    return pass_on(mb, timeout);
  }

private:
  std::vector<int> &types_;
};

// Builds a flush whose one byte of data holds the flags saying which sides to empty. When an
// allocator is given, its count shows whether the message was released.
QEL_Message_Block *flush_message(uint8_t flags,
                                 QEL_Allocator *allocator = nullptr) {
  QEL_Message_Block *mb = new QEL_Message_Block(1, QEL_Message_Block::MSG_FLUSH,
                                                nullptr, nullptr, allocator);
  mb->copy(reinterpret_cast<const char *>(&flags), 1);
  return mb;
}

TEST(Stream, AFlushTravelsToTheTailAndEndsThere) {
  qel_test::Counting_Allocator allocator;
  Stream stream;
  std::vector<int> passed;
  ASSERT_EQ(0, stream.push(new Module("recorder", new Recording_Task(passed))));

  EXPECT_EQ(0, stream.put(flush_message(FLUSH_WRITE_SIDE, &allocator)));
  // One entry shows that the flush passed the recorder once, and the zero count below that the
  // tail released it.
  EXPECT_EQ((std::vector<int>{QEL_Message_Block::MSG_FLUSH}), passed);
  EXPECT_EQ(0u, allocator.outstanding());
  QEL_Time_Value passed_deadline = QEL_OS::gettimeofday();
  passed_deadline -= 1;
  QEL_Message_Block *nothing = nullptr;
  // The deadline is an absolute time already in the past, so get() fails at once with EAGAIN
  // instead of waiting. That proves the tail sent nothing back up.
  EXPECT_EQ(-1, stream.get(nothing, &passed_deadline));
  EXPECT_EQ(EAGAIN, errno);
}

TEST(Stream, AFlushComingUpEmptiesTheHeadAndGoesDownWhenAsked) {
  qel_test::Counting_Allocator allocator;
  Stream stream;
  std::vector<int> passed;
  ASSERT_EQ(0, stream.push(new Module("recorder", new Recording_Task(passed))));
  Task *head_reader = stream.head()->reader();
  // Put straight into the head's reader, this message waits in its queue and gives the flush
  // something to drop.
  ASSERT_NE(-1,
            head_reader->put(new QEL_Message_Block(
                8, QEL_Message_Block::MSG_DATA, nullptr, nullptr, &allocator)));
  EXPECT_EQ(1u, head_reader->msg_queue()->message_count());

  // Both flags are set: the read flag empties the head's queue, and the write flag sends the same
  // flush down through the recorder to the tail. The zero count at the end covers the data message
  // and the flush.
  EXPECT_EQ(0, head_reader->put(flush_message(
                   FLUSH_READ_SIDE | FLUSH_WRITE_SIDE, &allocator)));
  EXPECT_EQ(0u, head_reader->msg_queue()->message_count());
  EXPECT_EQ((std::vector<int>{QEL_Message_Block::MSG_FLUSH}), passed);
  EXPECT_EQ(0u, allocator.outstanding());
}

// A module at the bottom whose writer threads turn every message back up,
// noting its sequence number.
class Echo_Task : public Task {
public:
  Echo_Task(QEL_Thread_Manager *manager, std::multiset<int> &seen,
            std::mutex &lock)
      : Task(manager), seen_(seen), lock_(lock) {}
  // Two threads share one queue, so messages may come back in another order than they went down,
  // and seen_ needs the lock.
  int open(void *) override { return activate(THR_NEW_LWP | THR_JOINABLE, 2); }
  int put(QEL_Message_Block *mb, QEL_Time_Value *timeout) override {
    return put_on_queue(mb, timeout);
  }
  int svc() override {
    QEL_Message_Block *mb = nullptr;
    // Closing the stream makes get_from_queue() return -1, which is how each thread leaves the
    // loop.
    while (get_from_queue(mb) != -1) {
      int sequence;
      // Read before the message is sent up: after that the receiver may already have released it.
      std::memcpy(&sequence, mb->rd_ptr(), sizeof sequence);
      {
        // The lock covers just the insert, so the other thread is not held up while this one sends
        // its message.
        std::lock_guard<std::mutex> guard(lock_);
        seen_.insert(sequence);
      }
      // A failed put leaves the message here, so it has to be released or it would leak.
      if (sibling()->put(mb) == -1)
        mb->release();
    }
    return 0;
  }

private:
  std::multiset<int> &seen_;
  std::mutex &lock_;
};

TEST(Stream, MessagesGoDownThroughTaskThreadsAndComeBackWhole) {
  // The manager, the set and the lock are declared outside the inner scope because the echo
  // threads use them until the stream is destroyed.
  QEL_Thread_Manager manager;
  std::multiset<int> echoed;
  std::mutex lock;
  constexpr int count = 2000;
  {
    Stream stream;
    // Pushed first, the echo module ends up below "middle", so each message crosses the middle
    // module on its way down and again on its way up.
    ASSERT_EQ(0, stream.push(new Module(
                     "echo", new Echo_Task(&manager, echoed, lock))));
    ASSERT_EQ(0, stream.push(new Module("middle")));
    for (int i = 0; i < count; ++i) {
      QEL_Message_Block *mb = new QEL_Message_Block(sizeof i);
      mb->copy(reinterpret_cast<const char *>(&i), sizeof i);
      ASSERT_NE(-1, stream.put(mb));
    }
    // Counts arrivals per sequence number instead of expecting an order. A lost message leaves a 0
    // and a doubled one a 2.
    std::vector<int> back(count, 0);
    for (int i = 0; i < count; ++i) {
      QEL_Message_Block *mb = nullptr;
      ASSERT_NE(-1, stream.get(mb));
      int sequence;
      std::memcpy(&sequence, mb->rd_ptr(), sizeof sequence);
      // Checked before the number is used as an index, since a damaged message would otherwise
      // write outside the vector.
      ASSERT_GE(sequence, 0);
      ASSERT_LT(sequence, count);
      ++back[sequence];
      mb->release();
    }
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(1, back[i]) << i;
    // Closing the stream stops the echo threads and waits for them.
  }
  EXPECT_EQ(0u, manager.count_threads());
  std::lock_guard<std::mutex> guard(lock);
  // The multiset keeps duplicates, so a message echoed twice would raise this size above 2000.
  EXPECT_EQ(static_cast<size_t>(count), echoed.size());
}

TEST(Stream, LinkedStreamsPassMessagesAcross) {
  Stream near_stream, far_stream;
  // Linking joins the down side of each stream to the up side of the other, so what is put into
  // the near one comes out of get() on the far one. The block itself is handed over, not a copy.
  ASSERT_EQ(0, near_stream.link(far_stream));
  const int value = 17;
  QEL_Message_Block *mb = new QEL_Message_Block(sizeof value);
  mb->copy(reinterpret_cast<const char *>(&value), sizeof value);
  ASSERT_NE(-1, near_stream.put(mb));
  QEL_Message_Block *across = nullptr;
  ASSERT_NE(-1, far_stream.get(across));
  EXPECT_EQ(mb, across);
  across->release();

  // Unlinking from one side undoes both, so the second call finds no link and fails. Both streams
  // must then have their own ends back, wired as before.
  EXPECT_EQ(0, far_stream.unlink());
  EXPECT_EQ(-1, near_stream.unlink());
  EXPECT_EQ((Names{H, T}), wiring(near_stream));
  EXPECT_EQ((Names{H, T}), wiring(far_stream));
}

TEST(Stream, CloseTakesEverythingDown) {
  Stream stream;
  ASSERT_EQ(0, stream.push(new Module("A")));
  Module *kept = new Module("B");
  ASSERT_EQ(0, stream.push(kept));
  // Taken out before the close, B belongs to the test again and is deleted here; A stays for
  // close() to deal with.
  ASSERT_EQ(0, stream.remove("B", Module::DELETE_NONE));
  EXPECT_EQ(nullptr, kept->next());
  delete kept;
  EXPECT_EQ(0, stream.close());
  EXPECT_EQ(nullptr, stream.head());
  // Closing twice is allowed and succeeds again. A get() on the closed stream fails instead of
  // waiting for a message.
  EXPECT_EQ(0, stream.close());
  QEL_Message_Block *mb = nullptr;
  EXPECT_EQ(-1, stream.get(mb));
}

// Counts the data blocks of messages, from any thread.
class Shared_Counting_Allocator : public QEL_New_Allocator {
public:
  void *malloc(size_t nbytes) override {
    void *p = QEL_New_Allocator::malloc(nbytes);
    // Null results are not counted here, nor null pointers in free(), so a failed allocation does
    // not upset the balance.
    if (p != nullptr)
      ++live_;
    return p;
  }
  void free(void *ptr) override {
    if (ptr != nullptr)
      --live_;
    QEL_New_Allocator::free(ptr);
  }
  // While threads still pass messages this is just a momentary value; it is exact once they have
  // ended.
  long outstanding() const { return live_; }

private:
  std::atomic<long> live_{0};
};

// Carries every message on from a thread of its own; the writer at the
// bottom turns them back up. A message that cannot go on is released.
class Relay_Task : public Task {
public:
  Relay_Task(QEL_Thread_Manager *manager, bool turn_back)
      : Task(manager), turn_back_(turn_back) {}
  int open(void *) override { return activate(THR_NEW_LWP | THR_JOINABLE); }
  int put(QEL_Message_Block *mb, QEL_Time_Value *timeout) override {
    return put_on_queue(mb, timeout);
  }
  int svc() override {
    QEL_Message_Block *mb = nullptr;
    // The message is released here only when it could not go on, since a successful put hands it
    // to the next task.
    while (get_from_queue(mb) != -1)
      if ((turn_back_ ? sibling()->put(mb) : pass_on(mb)) == -1)
        mb->release();
    return 0;
  }

private:
  // Fixed before open() starts the thread, so svc() reads it without a lock.
  const bool turn_back_;
};

// Closes the stream on another thread. A close still running after a
// generous wait is a hang: reported, and the process ends, since the stuck
// threads can never be freed.
void close_or_die(Stream &stream) {
  std::packaged_task<int()> closing([&stream] { return stream.close(); });
  // Taken before the task is moved into the thread, because the moved-from task no longer has a
  // future to give.
  std::future<int> closed = closing.get_future();
  std::thread closer(std::move(closing));
  if (closed.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "QEL_Stream::close() hangs";
    // Written straight to stderr as well, because abort() cuts off the normal end of the test run.
    std::fprintf(stderr, "QEL_Stream::close() hangs\n");
    std::abort();
  }
  // The thread refers to the caller's stream, so it is joined before this function returns.
  closer.join();
  EXPECT_EQ(0, closed.get());
}

// Three modules, the outer two with a thread per task, the middle one
// passing through; the head's queue holds only a few messages and nobody
// reads it. Closed while messages are in flight (every other round once
// the head's queue is full, so a thread waits to put into it): close ends
// every thread and releases every message.
TEST(Stream, ClosingAnActivePipelineMidFlightEndsEveryThread) {
  constexpr int rounds = 40;
  constexpr int messages = 64;
  // Shared by all rounds, so the zero counts at the end of each round also give the next one a
  // clean start.
  QEL_Thread_Manager manager;
  Shared_Counting_Allocator allocator;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    Stream stream;
    // Pushed bottom first, giving A, B, C from the head. A message goes down through the writers
    // of A, B and C, is turned back by C's writer, and climbs through the readers to the head's
    // queue.
    ASSERT_EQ(0, stream.push(new Module("C", new Relay_Task(&manager, true),
                                        new Relay_Task(&manager, false))));
    ASSERT_EQ(0, stream.push(new Module("B")));
    ASSERT_EQ(0, stream.push(new Module("A", new Relay_Task(&manager, false),
                                        new Relay_Task(&manager, false))));
    // Room for about four messages. The control reaches only the end modules, so the relay tasks
    // keep their own marks.
    uint32_t few = 4 * sizeof(int);
    ASSERT_EQ(0, stream.control(QEL_IO_Cntl_Msg::SET_HIGH_WATER_MARK, &few));
    for (int i = 0; i < messages; ++i) {
      QEL_Message_Block *mb = new QEL_Message_Block(
          sizeof i, QEL_Message_Block::MSG_DATA, nullptr, nullptr, &allocator);
      mb->copy(reinterpret_cast<const char *>(&i), sizeof i);
      ASSERT_NE(-1, stream.put(mb));
    }
    // This wait ends because 64 messages are sent, the mark is reached after about four, and
    // nobody reads them.
    if (round % 2 == 1)
      while (!stream.head()->reader()->msg_queue()->is_full())
        std::this_thread::yield();
    close_or_die(stream);
    EXPECT_EQ(0u, manager.count_threads());
    EXPECT_EQ(0, allocator.outstanding());
  }
}

// A task that keeps the base's put().
class Silent_Task : public Task {};

TEST(Stream, ATaskWithoutItsOwnPutRefusesMessagesAndKeepsNone) {
  Shared_Counting_Allocator allocator;
  Stream stream;
  ASSERT_EQ(0, stream.push(new Module("silent", new Silent_Task)));
  for (int i = 0; i < 400; ++i) {
    QEL_Message_Block *mb = new QEL_Message_Block(
        8, QEL_Message_Block::MSG_DATA, nullptr, nullptr, &allocator);
    // Cleared first, so that the value checked below comes from this put and not from an earlier
    // round.
    errno = 0;
    ASSERT_EQ(-1, stream.put(mb));
    EXPECT_EQ(EOPNOTSUPP, errno);
    // A failed put leaves the message with the caller.
    mb->release();
  }
  EXPECT_EQ(0, allocator.outstanding());
  // So does a control request that cannot go down (released once).
  uint32_t high = 100;
  // Fails here, unlike the unknown control earlier: that request was answered, while this one is
  // refused by the writer on its way down.
  EXPECT_EQ(-1, stream.control(QEL_IO_Cntl_Msg::SET_HIGH_WATER_MARK, &high));
}

} // namespace
