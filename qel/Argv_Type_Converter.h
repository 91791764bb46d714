#ifndef QEL_ARGV_TYPE_CONVERTER_H
#define QEL_ARGV_TYPE_CONVERTER_H

// Hands an argument vector to code that wants it in the build's character
// type. This build is narrow throughout, so the caller's count and vector
// pass through unchanged: what is done through the converter is done to
// them.
class QEL_Argv_Type_Converter {
public:
  QEL_Argv_Type_Converter(int &argc, char **argv);
  ~QEL_Argv_Type_Converter();

  QEL_Argv_Type_Converter(const QEL_Argv_Type_Converter &) = delete;
  QEL_Argv_Type_Converter &operator=(const QEL_Argv_Type_Converter &) = delete;

  // The vector in the build's character type, and in narrow characters:
  // both the caller's own.
  char **get_TCHAR_argv() { return char_argv_; }
  char **get_ASCII_argv() { return char_argv_; }
  // The caller's count.
  int &get_argc() { return saved_argc_; }

private:
  int &saved_argc_;
  char **char_argv_;
};

#endif
