#ifndef ZOT_ARGUMENT_H
#define ZOT_ARGUMENT_H

// The argument objects of an operation call: one per parameter and one for
// the return value, each marshalling and demarshalling its own value in
// its own direction. Typed arguments derive from the direction classes:
// an in argument writes its value into the request, a return or out
// argument reads its value from the reply.

#include "zot/standard/TCKind.h"

class ZOT_InputCDR;
class ZOT_OutputCDR;

namespace CORBA {
class Any;
}

namespace ZOT {

class Argument {
public:
  virtual ~Argument() = default;
  // Writes nothing by default.
  virtual CORBA::Boolean marshal(ZOT_OutputCDR &cdr);
  // Reads nothing by default.
  virtual CORBA::Boolean demarshal(ZOT_InputCDR &cdr);
  // A copy owned by the caller; null by default.
  virtual Argument *clone();
  // Lets request interceptors see the value as an Any; nothing by default.
  virtual void interceptor_value(CORBA::Any *any) const;
  virtual CORBA::ParameterMode mode() const = 0;
};

class InArgument : public Argument {
public:
  CORBA::ParameterMode mode() const override { return CORBA::PARAM_IN; }
};

class OutArgument : public Argument {
public:
  CORBA::ParameterMode mode() const override { return CORBA::PARAM_OUT; }
};

class InoutArgument : public Argument {
public:
  CORBA::ParameterMode mode() const override { return CORBA::PARAM_INOUT; }
};

class RetArgument : public Argument {
public:
  CORBA::ParameterMode mode() const override { return CORBA::PARAM_OUT; }
};

// The return value of a void operation: nothing to read.
class Void_Return_Argument : public RetArgument {
public:
  // A new one, or null with ENOMEM.
  Argument *clone() override;
};

} // namespace ZOT

#endif // ZOT_ARGUMENT_H
