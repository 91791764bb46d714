#ifndef ZOT_PI_INTERCEPTION_GATE_H
#define ZOT_PI_INTERCEPTION_GATE_H

// The way into an adapter's interception points, closed when its
// interceptors are destroyed: closing waits until no other thread is in a
// point, and no point gets through afterwards, so that an interceptor's
// destroy() never runs beside one of its points nor before a later one. A
// point pays two atomic additions; the gate's lock (a leaf) is taken only
// once it is closed.

#include <atomic>

#include "qel/Condition_T.h"
#include "qel/Thread_Mutex.h"

namespace ZOT {

class Interception_Gate {
public:
  // A thread's way through the gate for one point (nested points pass
  // again).
  class Passage {
  public:
    explicit Passage(Interception_Gate &gate);
    ~Passage();
    Passage(const Passage &) = delete;
    Passage &operator=(const Passage &) = delete;

    // False once the gate was closed: the point calls no interceptor.
    bool open() const { return open_; }

  private:
    friend class Interception_Gate;
    Interception_Gate &gate_;
    // The thread's passage this one is nested in (through any gate).
    const Passage *const outer_;
    bool open_;
  };

  Interception_Gate() = default;
  Interception_Gate(const Interception_Gate &) = delete;
  Interception_Gate &operator=(const Interception_Gate &) = delete;

  // Closes the gate and returns true once the other threads' passages
  // have ended (the calling thread's own, when it closes from inside a
  // point, are not waited for); false when it was closed before.
  bool close();

private:
  void leave();
  int own_passages() const;

  // One word, so that a passage and the closing are ordered by it alone:
  // the lowest bit is set once the gate is closed, the rest counts the
  // passages in progress.
  static constexpr unsigned closed = 1;
  static constexpr unsigned passage = 2;
  std::atomic<unsigned> state_{0};
  QEL_Thread_Mutex lock_;
  QEL_Condition<QEL_Thread_Mutex> left_{lock_};
};

} // namespace ZOT

#endif // ZOT_PI_INTERCEPTION_GATE_H
