#ifndef ZOT_TEST_SUPPORT_ECHO_ARGUMENTS_H
#define ZOT_TEST_SUPPORT_ECHO_ARGUMENTS_H

// The argument objects the Echo stub hands to the invocation adapter, as
// an IDL compiler emits them for the types the interface uses: long and
// string parameters and return values.

#include "zot/requests/Argument.h"
#include "zot/types/CORBA_String.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"

namespace Demo_Args {

class In_Long : public ZOT::InArgument {
public:
  explicit In_Long(CORBA::Long value) : value_(value) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override { return cdr << value_; }

private:
  CORBA::Long value_;
};

class Ret_Long : public ZOT::RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    return cdr.read_long(value_) && cdr.good_bit();
  }
  CORBA::Long retn() const { return value_; }

private:
  CORBA::Long value_ = 0;
};

// Borrows the caller's string.
class In_String : public ZOT::InArgument {
public:
  explicit In_String(const char *value) : value_(value) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override { return cdr << value_; }

private:
  const char *value_;
};

class Ret_String : public ZOT::RetArgument {
public:
  ~Ret_String() override { CORBA::string_free(value_); }
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    CORBA::string_free(value_);
    value_ = nullptr;
    return cdr.read_string(value_) && cdr.good_bit();
  }
  // The string, now the caller's.
  char *retn() {
    char *const s = value_;
    value_ = nullptr;
    return s;
  }

private:
  char *value_ = nullptr;
};

} // namespace Demo_Args

#endif // ZOT_TEST_SUPPORT_ECHO_ARGUMENTS_H
