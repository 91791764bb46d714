#include "qel/Stack_Trace.h"

#include <cstdlib>
#include <cstring>
#include <execinfo.h>

const char QEL_Stack_Trace::UNABLE_TO_GET_TRACE[] = "<unable to get trace>";
const char QEL_Stack_Trace::UNSUPPORTED[] =
    "<stack traces unsupported platform>";

namespace {

// The frames of this constructor and of the capture itself, which the
// caller never wants to see.
constexpr long own_frames = 3;

} // namespace

QEL_Stack_Trace::QEL_Stack_Trace(long starting_frame_offset,
                                 size_t num_frames) {
  buf_[0] = '\0';
  void *frames[MAX_FRAMES];
  const int captured = backtrace(frames, MAX_FRAMES);
  char **symbols = captured > 0 ? backtrace_symbols(frames, captured) : nullptr;
  if (symbols == nullptr) {
    std::strcpy(buf_, UNABLE_TO_GET_TRACE);
    buflen_ = std::strlen(buf_);
    return;
  }

  long first = own_frames + starting_frame_offset;
  if (first < 0)
    first = 0;
  const size_t wanted =
      num_frames == 0 ? static_cast<size_t>(MAX_FRAMES) : num_frames;
  // A frame is copied while the text is below SYMBUFSIZ - 2 characters,
  // then ends with a newline; frames after that are dropped, so the text
  // and its NUL always fit.
  for (long i = first; i < captured && static_cast<size_t>(i - first) < wanted;
       ++i) {
    if (buflen_ >= SYMBUFSIZ - 2)
      break;
    for (const char *c = symbols[i]; *c != '\0' && buflen_ < SYMBUFSIZ - 2; ++c)
      buf_[buflen_++] = *c;
    buf_[buflen_++] = '\n';
  }
  buf_[buflen_] = '\0';
  std::free(symbols);
}
