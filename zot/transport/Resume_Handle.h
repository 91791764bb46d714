#ifndef ZOT_RESUME_HANDLE_H
#define ZOT_RESUME_HANDLE_H

// The guard an input upcall carries: the reactor suspended the
// connection's handle for the upcall, and the handle is resumed once, by
// whoever is done with it first (the dispatch, before a servant runs, or
// the upcall's owner at its end) unless the input path asked to leave it
// suspended for a thread it notified.

class QEL_Reactor;

class ZOT_Resume_Handle {
public:
  enum {
    RESUME_ON_EXIT = 0, // the owner resumes the handle when it finishes
    RESUME_DONE = 1,    // already resumed
    KEEP_SUSPENDED = 2  // leave it suspended
  };

  // `reactor` is the ORB's (null: none to resume), `handle` the
  // connection's (-1: none).
  explicit ZOT_Resume_Handle(QEL_Reactor *reactor = nullptr, int handle = -1)
      : reactor_(reactor), handle_(handle) {}

  // The guard of input read by a thread that waits alone and found the
  // handle readable itself: the handle of `reactor` stays registered and
  // is not suspended, so resuming it only gives up the input, as a
  // resumption in the reactor does; suspend() makes it the reactor
  // upcall's guard before queued messages are handed to the reactor.
  static ZOT_Resume_Handle unsuspended(QEL_Reactor *reactor, int handle) {
    ZOT_Resume_Handle rh(reactor, handle);
    rh.unsuspended_ = true;
    return rh;
  }
  // Suspends an unsuspended guard's handle in the reactor, after which it
  // is an upcall's guard like any other: 0, or -1.
  int suspend();
  bool is_unsuspended() const { return unsuspended_; }

  void set_flag(int flag) { flag_ = flag; }
  int flag() const { return flag_; }
  // Resumes the handle when the flag says so and the reactor resumes
  // handlers at all; the flag is RESUME_DONE afterwards in every case, and
  // the lead is passed on (end_lead).
  void resume_handle();
  // Passes the reactor's lead on, if the upcall began with it (see
  // QEL_Reactor_Impl::lead_into_input_upcalls): before a message is
  // served, before a read that may take long and before any lock of the
  // connection is taken.
  void end_lead();
  // Whether this is the guard of a reactor's upcall that still holds the
  // suspended handle, which resume_handle() will give back.
  bool reactor_upcall() const {
    return flag_ == RESUME_ON_EXIT && !unsuspended_ && can_resume();
  }
  // Whether resume_handle() gave the handle back to the reactor: from then
  // on another thread may run the connection's input.
  bool resumed() const { return resumed_; }
  // The input path marked the connection used in the transport cache (a
  // request's before its servant ran): the upcall's end need not again.
  void marked_used() { marked_used_ = true; }
  bool was_marked_used() const { return marked_used_; }
  // Adjusts what handle_input returns to the reactor: 1 (call again) on a
  // handle already resumed becomes 0; -1 keeps the handle suspended.
  void handle_input_return_value_hook(int &return_value);

private:
  bool can_resume() const;

  QEL_Reactor *reactor_;
  int handle_;
  int flag_ = RESUME_ON_EXIT;
  bool resumed_ = false;
  bool unsuspended_ = false;
  bool marked_used_ = false;
};

#endif // ZOT_RESUME_HANDLE_H
