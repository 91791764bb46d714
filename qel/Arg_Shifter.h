#ifndef QEL_ARG_SHIFTER_H
#define QEL_ARG_SHIFTER_H

// Walks a program's argument vector and sorts each word into "kept for the
// application" or "consumed": kept words go back to the front of the vector
// in their order and count in argc; consumed words fill the vector from the
// end backwards. When the walk is over, argv[0 .. argc-1] are the words
// nobody took.
//
// Words not yet walked when the shifter is destroyed are kept, so an
// interrupted walk (an exception from an option handler) loses no word.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <strings.h>

template <class CHAR> class QEL_Arg_Shifter_T {
public:
  // Takes every word of argv into a scratch array and sets argc to 0. When
  // the array cannot be made: errno ENOMEM, argc and argv stay as they
  // are and nothing is left to walk.
  QEL_Arg_Shifter_T(int &argc, CHAR **argv)
      : argc_(argc),
        total_(argc > 0 && argv != nullptr ? static_cast<size_t>(argc) : 0),
        argv_(argv), temp_(new (std::nothrow) CHAR *[total_ + 1]),
        back_(total_) {
    if (temp_ == nullptr) {
      errno = ENOMEM;
      current_ = total_;
      return;
    }
    for (size_t i = 0; i < total_; ++i)
      temp_[i] = argv_[i];
    argc_ = 0;
  }
  ~QEL_Arg_Shifter_T() {
    if (temp_ == nullptr)
      return;
    while (is_anything_left())
      ignore_arg();
    delete[] temp_;
  }
  QEL_Arg_Shifter_T(const QEL_Arg_Shifter_T &) = delete;
  QEL_Arg_Shifter_T &operator=(const QEL_Arg_Shifter_T &) = delete;

  // The word being looked at, null when none is left.
  CHAR *get_current() const {
    return is_anything_left() ? temp_[current_] : nullptr;
  }
  bool is_anything_left() const { return current_ < total_; }
  // The current word exists and does not begin with '-'.
  bool is_parameter_next() const {
    const CHAR *const word = get_current();
    return word != nullptr && word[0] != '-';
  }
  bool is_option_next() const {
    const CHAR *const word = get_current();
    return word != nullptr && word[0] == '-';
  }

  // Compares the current word with `flag` without regard to case: 0 when
  // they are equal, -1 when the word does not begin with the flag, else
  // the offset of what follows the flag and the blanks after it.
  int cur_arg_strncasecmp(const CHAR *flag) const {
    const CHAR *const word = get_current();
    if (word == nullptr || flag == nullptr)
      return -1;
    const size_t length = std::strlen(flag);
    if (::strncasecmp(word, flag, length) != 0)
      return -1;
    size_t offset = length;
    if (word[offset] == '\0')
      return 0;
    while (word[offset] == ' ')
      ++offset;
    return static_cast<int>(offset);
  }

  // The value of the option `flag` at the current word, or null. A word
  // longer than the flag carries its value (what follows the flag and its
  // blanks) and stays current. A word equal to the flag is consumed; its
  // value is the next word, which becomes current, unless none is left or
  // it begins with '-' (then null).
  CHAR *get_the_parameter(const CHAR *flag) {
    const int offset = cur_arg_strncasecmp(flag);
    if (offset < 0)
      return nullptr;
    if (offset > 0)
      return get_current() + offset;
    consume_arg();
    return is_parameter_next() ? get_current() : nullptr;
  }

  // Moves up to `n` words to the consumed end of the vector.
  void consume_arg(int n = 1) {
    for (; n > 0 && is_anything_left(); --n)
      argv_[--back_] = temp_[current_++];
  }
  // Keeps up to `n` words for the application.
  void ignore_arg(int n = 1) {
    for (; n > 0 && is_anything_left(); --n) {
      argv_[argc_++] = temp_[current_++];
    }
  }
  // How many words were kept so far.
  int num_ignored_args() const { return argc_; }

private:
  int &argc_;
  const size_t total_;
  CHAR **argv_;
  CHAR **temp_;
  size_t current_ = 0;
  // One past the slot the next consumed word takes.
  size_t back_;
};

typedef QEL_Arg_Shifter_T<char> QEL_Arg_Shifter;

#endif // QEL_ARG_SHIFTER_H
