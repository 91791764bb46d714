#ifndef QEL_TEST_SUPPORT_ARG_VECTOR_H
#define QEL_TEST_SUPPORT_ARG_VECTOR_H

// An argument vector as a program gets it (the program's name first, a
// null pointer last), whose words the code under test may permute and the
// test may overwrite afterwards.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qel_test {

class Arg_Vector {
public:
  Arg_Vector(std::initializer_list<std::string> words)
      : Arg_Vector(std::vector<std::string>(words)) {}
  explicit Arg_Vector(std::vector<std::string> words)
      : words(std::move(words)) {
    for (std::string &word : this->words)
      pointers_.push_back(&word[0]);
    pointers_.push_back(nullptr);
  }
  Arg_Vector(const Arg_Vector &) = delete;
  Arg_Vector &operator=(const Arg_Vector &) = delete;

  int argc() const { return static_cast<int>(words.size()); }
  char **argv() { return pointers_.data(); }

  // The words' storage, in their first order.
  std::vector<std::string> words;

private:
  std::vector<char *> pointers_;
};

} // namespace qel_test

#endif
