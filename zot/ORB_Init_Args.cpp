/*
 * Sorts the words of an argument vector into kept and consumed ones in a single forward walk. A
 * caller loops while more() holds and settles each word with keep(), consume() or take(); finish()
 * then rebuilds the vector and lowers the count.
 */
#include "zot/ORB_Init_Args.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace ZOT {

ORB_Init_Args::ORB_Init_Args(int &argc, char **argv)
    : argc_(argc), argv_(argv), old_count_(argv == nullptr ? 0 : argc) {
  if (old_count_ < 0)
    old_count_ = 0;
  // A vector may end early with a null word: nothing beyond it is looked at.
  for (int i = 0; i < old_count_; ++i)
    if (argv_[i] == nullptr) {
      old_count_ = i;
      break;
    }
  if (old_count_ == 0)
    return;
  consumed_.reset(new (std::nothrow) char *[old_count_]);
  if (consumed_ == nullptr) {
    errno = ENOMEM;
    // With no words left to visit and the pass marked finished, finish() returns at once and
    // neither the vector nor the count changes.
    next_ = old_count_;
    finished_ = true;
  }
}

void ORB_Init_Args::keep() {
  // Writing in place loses nothing: kept_ never passes next_, so the slot written has already been
  // read.
  argv_[kept_++] = argv_[next_++];
}

void ORB_Init_Args::consume(int extra) {
  for (int i = 0; i <= extra && next_ < old_count_; ++i)
    consumed_[consumed_count_++] = argv_[next_++];
}

bool ORB_Init_Args::is(const char *name) const {
  return strcasecmp(word(), name) == 0;
}

bool ORB_Init_Args::take(const char *name, const char **value, bool joined) {
  const size_t length = std::strlen(name);
  if (strncasecmp(word(), name, length) != 0 ||
      (!joined && word()[length] != '\0'))
    return false;
  const char *rest = word() + length;
  if (*rest == '\0') {
    const char *const next = following();
    const bool has_value = next != nullptr && *next != '-';
    *value = has_value ? next : nullptr;
    consume(has_value ? 1 : 0);
    return true;
  }
  while (*rest == ' ')
    ++rest;
  *value = rest;
  consume();
  return true;
}

void ORB_Init_Args::finish() {
  if (finished_)
    return;
  finished_ = true;
  while (more())
    keep();
  // For a b c d with b and c consumed, the vector becomes a d c b and the count 2.
  for (int i = 0; i < consumed_count_; ++i)
    argv_[old_count_ - 1 - i] = consumed_[i];
  argc_ = kept_;
}

} // namespace ZOT
