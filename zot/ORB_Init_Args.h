#ifndef ZOT_ORB_INIT_ARGS_H
#define ZOT_ORB_INIT_ARGS_H

// One pass over an argument vector during ORB start-up: each word is kept
// or consumed. When the pass ends, the kept words stand in their order at
// the front and the count covers only them; the consumed words fill the
// slots from the old end backwards, in the order met.

#include <memory>

namespace ZOT {

class ORB_Init_Args {
public:
  // The vector is rearranged when the pass ends (destructor or finish()).
  // `ok()` is false (ENOMEM) when the pass cannot be made; the vector is
  // then left alone.
  ORB_Init_Args(int &argc, char **argv);
  ~ORB_Init_Args() { finish(); }

  ORB_Init_Args(const ORB_Init_Args &) = delete;
  ORB_Init_Args &operator=(const ORB_Init_Args &) = delete;

  bool ok() const { return consumed_ != nullptr || old_count_ == 0; }
  bool more() const { return next_ < old_count_; }
  // The word under examination and the one after it (null at the end).
  const char *word() const { return argv_[next_]; }
  const char *following() const {
    return next_ + 1 < old_count_ ? argv_[next_ + 1] : nullptr;
  }

  void keep();
  // Consumes the word under examination and `extra` words after it.
  void consume(int extra = 0);

  // Whether the word is `name` (case ignored).
  bool is(const char *name) const;
  // For an option with a value: when the word is `name` (the value is the
  // following word unless that starts with '-') or, when `joined`, starts
  // with it (the value is the rest, blanks skipped), consumes the option
  // and its value and answers true; `value` is null when none was given.
  bool take(const char *name, const char **value, bool joined = true);

  void finish();

private:
  int &argc_;
  char **argv_;
  int old_count_;
  int next_ = 0;
  int kept_ = 0;
  int consumed_count_ = 0;
  std::unique_ptr<char *[]> consumed_;
  bool finished_ = false;
};

} // namespace ZOT

#endif // ZOT_ORB_INIT_ARGS_H
