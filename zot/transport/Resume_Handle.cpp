/*
 * Ends an input upcall's hold on its connection's handle and passes the reactor's lead on, whether
 * or not anything was resumed. After resume_handle() the flag is RESUME_DONE, so a second call
 * resumes nothing unless set_flag() changed it.
 */
#include "zot/transport/Resume_Handle.h"

#include "qel/Reactor.h"
#include "qel/Reactor_Impl.h"
#include "zot/types/Debug.h"

bool ZOT_Resume_Handle::can_resume() const {
  return reactor_ != nullptr && reactor_->resumable_handler() != 0 &&
         handle_ != -1;
}

void ZOT_Resume_Handle::resume_handle() {
  // Such a handle stayed registered, so the reactor has nothing to do; resumed_ still turns true
  // because the input is given up.
  if (flag_ == RESUME_ON_EXIT && unsuspended_) {
    resumed_ = true;
  } else if (flag_ == RESUME_ON_EXIT && can_resume()) {
    reactor_->resume_handler(handle_);
    resumed_ = true;
  }
  flag_ = RESUME_DONE;
  end_lead();
}

void ZOT_Resume_Handle::end_lead() {
  if (reactor_ != nullptr && reactor_->implementation() != nullptr)
    reactor_->implementation()->end_upcall_lead();
}

int ZOT_Resume_Handle::suspend() {
  if (!unsuspended_)
    return 0;
  if (reactor_ == nullptr || handle_ == -1 ||
      reactor_->suspend_handler(handle_) == -1)
    return -1;
  unsuspended_ = false;
  return 0;
}

void ZOT_Resume_Handle::handle_input_return_value_hook(int &return_value) {
  // Once the handle is resumed another thread may run its input, so this one must not be called
  // again.
  if (return_value == 1 && flag_ == RESUME_DONE && can_resume()) {
    return_value = 0;
    ZOTLIB_TRACE(6, LM_DEBUG,
                 "ZOT (%P|%t) - Resume_Handle::"
                 "handle_input_return_value_hook, overriding return "
                 "value of 1 with retval = %d\n",
                 return_value);
  } else if (return_value == -1) {
    flag_ = KEEP_SUSPENDED;
    ZOTLIB_TRACE(6, LM_DEBUG,
                 "ZOT (%P|%t) - Resume_Handle::handle_input_return_value_hook, "
                 "handle_input returning -1, so handle is not resumed.\n");
  }
}
