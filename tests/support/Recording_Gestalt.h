#ifndef QEL_TEST_SUPPORT_RECORDING_GESTALT_H
#define QEL_TEST_SUPPORT_RECORDING_GESTALT_H

// A service gestalt that writes down the directives applied to it instead
// of loading anything, for tests of the configuration language and its
// fuzzer. Each directive adds one line to `log`:
//
//   dynamic NAME TYPE LOCATION active|inactive [PARAMETERS]
//   static NAME [PARAMETERS]    suspend NAME    resume NAME    remove NAME
//
// with TYPE one of Module, STREAM, Service_Object and LOCATION one of
// PATH:OBJECT, PATH:FUNCTION() and :FUNCTION(). A service whose name starts
// with "fail" fails. A dynamic stream that succeeds is registered, without
// an object, so that the module directives of its body reach a stream.

#include <cstring>
#include <new>
#include <string>

#include "qel/Parse_Node.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Svc_Conf_Tokens.h"

namespace qel_test {

class Recording_Gestalt : public QEL_Service_Gestalt {
public:
  Recording_Gestalt() : QEL_Service_Gestalt(16, true, true) {}

  int initialize(const QEL_Service_Type_Factory *factory,
                 const char *parameters) override {
    std::string line = std::string("dynamic ") + factory->name() + " " +
                       type_name(factory->type()) + " " +
                       location(factory->location()) +
                       (factory->active() ? " active" : " inactive");
    const int result = record(line, factory->name(), parameters);
    if (result == 0 && factory->type() == STREAM_T)
      register_stream(factory->name());
    return result;
  }
  int initialize(QEL_Service_Type *, const char *) override { return -1; }
  int initialize(const char *name, const char *parameters) override {
    return record(std::string("static ") + name, name, parameters);
  }
  int remove(const char *name) override {
    return record(std::string("remove ") + name, name, nullptr);
  }
  int suspend(const char *name) override {
    return record(std::string("suspend ") + name, name, nullptr);
  }
  int resume(const char *name) override {
    return record(std::string("resume ") + name, name, nullptr);
  }

  std::string log;

private:
  // A stream known by name only: finalising it must not reach for the
  // stream object it does not have.
  class Nameless_Stream : public QEL_Stream_Type {
  public:
    explicit Nameless_Stream(const char *name)
        : QEL_Stream_Type(nullptr, name, DELETE_SELF) {}
    int fini() const override { return QEL_Service_Type_Impl::fini(); }
  };

  static const char *type_name(int type) {
    return type == MODULE_T   ? "Module"
           : type == STREAM_T ? "STREAM"
                              : "Service_Object";
  }

  static std::string location(const QEL_Location_Node *node) {
    if (auto object = dynamic_cast<const QEL_Object_Node *>(node))
      return std::string(node->pathname()) + ":" + object->object_name();
    if (auto function = dynamic_cast<const QEL_Function_Node *>(node))
      return std::string(node->pathname()) + ":" + function->function_name() +
             "()";
    if (auto function = dynamic_cast<const QEL_Static_Function_Node *>(node))
      return std::string(":") + function->function_name() + "()";
    return "?";
  }

  int record(std::string line, const char *name, const char *parameters) {
    if (parameters != nullptr)
      line += std::string(" [") + parameters + "]";
    log += line + "\n";
    return std::strncmp(name, "fail", 4) == 0 ? -1 : 0;
  }

  void register_stream(const char *name) {
    const QEL_DLL no_library;
    current_service_repository()->insert(new QEL_Service_Type(
        name, new Nameless_Stream(name), no_library, true));
  }
};

} // namespace qel_test

#endif
