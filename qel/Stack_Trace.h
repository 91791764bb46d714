#ifndef QEL_STACK_TRACE_H
#define QEL_STACK_TRACE_H

#include <cstddef>

// The calling thread's stack as text, one frame per line, captured when the
// object is made.
class QEL_Stack_Trace {
public:
  // Skips `starting_frame_offset` frames above the caller's (at least 0);
  // `num_frames` 0 takes all that were captured.
  explicit QEL_Stack_Trace(long starting_frame_offset = 0,
                           size_t num_frames = 0);

  const char *c_str() const { return buf_; }

  static const char UNABLE_TO_GET_TRACE[];
  static const char UNSUPPORTED[];

private:
  enum { SYMBUFSIZ = 4096, MAX_FRAMES = 128 };
  char buf_[SYMBUFSIZ];
  size_t buflen_ = 0;
};

#endif
