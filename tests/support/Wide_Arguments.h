#ifndef ZOT_TEST_SUPPORT_WIDE_ARGUMENTS_H
#define ZOT_TEST_SUPPORT_WIDE_ARGUMENTS_H

// The argument objects of the Wide interface, as an IDL compiler emits
// them: the stub's (Demo_Args), which a collocated call through the object
// adapter hands to the skeleton as they are (`arg()` is the value read or
// filled), and the skeleton's own (Demo_SArgs), which read the in values
// from a request and write the result into its reply.

#include "support/Wide_Stub.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/Argument.h"
#include "zot/types/CORBA_String.h"

namespace Demo_Args {

// Borrows the caller's string.
class In_WString : public ZOT::InArgument {
public:
  explicit In_WString(const CORBA::WChar *value) : value_(value) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override { return cdr << value_; }
  const CORBA::WChar *arg() const { return value_; }

private:
  const CORBA::WChar *value_;
};

class Ret_WString : public ZOT::RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    CORBA::WChar *read = nullptr;
    const bool good = cdr.read_wstring(read) && cdr.good_bit();
    value_ = read;
    return good;
  }
  CORBA::WString_var &arg() { return value_; }
  // The string, now the caller's.
  CORBA::WChar *retn() { return value_._retn(); }

private:
  CORBA::WString_var value_;
};

// Borrows the caller's sequence.
class In_WChars : public ZOT::InArgument {
public:
  explicit In_WChars(const Demo::WChars &value) : value_(value) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override { return cdr << value_; }
  const Demo::WChars &arg() const { return value_; }

private:
  const Demo::WChars &value_;
};

class Ret_WChars : public ZOT::RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    Demo::WChars *const seq = new Demo::WChars;
    value_ = seq;
    return cdr >> *seq;
  }
  Demo::WChars_var &arg() { return value_; }
  // The sequence, now the caller's.
  Demo::WChars *retn() { return value_._retn(); }

private:
  Demo::WChars_var value_;
};

} // namespace Demo_Args

namespace Demo_SArgs {

class In_WString : public ZOT::InArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    CORBA::WChar *read = nullptr;
    const bool good = cdr.read_wstring(read) && cdr.good_bit();
    value_ = read;
    return good;
  }
  const CORBA::WChar *arg() const { return value_.in(); }

private:
  CORBA::WString_var value_;
};

// A null result goes out as the empty string.
class Ret_WString : public ZOT::RetArgument {
public:
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    static const CORBA::WChar empty[] = {0};
    const CORBA::WChar *const s = value_.in() != nullptr ? value_.in() : empty;
    return (cdr << s) && cdr.good_bit();
  }
  CORBA::WString_var &arg() { return value_; }

private:
  CORBA::WString_var value_;
};

class In_WChars : public ZOT::InArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    return (cdr >> value_) && cdr.good_bit();
  }
  const Demo::WChars &arg() const { return value_; }

private:
  Demo::WChars value_;
};

// A null result goes out as the empty sequence.
class Ret_WChars : public ZOT::RetArgument {
public:
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    const Demo::WChars empty;
    const Demo::WChars &seq = value_.ptr() != nullptr ? *value_.ptr() : empty;
    return (cdr << seq) && cdr.good_bit();
  }
  Demo::WChars_var &arg() { return value_; }

private:
  Demo::WChars_var value_;
};

} // namespace Demo_SArgs

#endif // ZOT_TEST_SUPPORT_WIDE_ARGUMENTS_H
