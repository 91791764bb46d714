#ifndef QEL_PARSE_NODE_H
#define QEL_PARSE_NODE_H

// The directives of the configuration language as small trees: a parse
// node says what to do with a named service; for a "dynamic" directive a
// service type factory holds a location node that says where the service's
// code is. Applying a node calls one operation of a gestalt; every failure
// adds one to the error count passed along. Nodes copy every text they are
// given and own what hangs below them.

#include <memory>

#include "qel/DLL.h"
#include "qel/Service_Object.h"
#include "qel/String_Base.h"

class QEL_Service_Gestalt;
class QEL_Service_Type;
class QEL_Service_Type_Factory;

class QEL_Parse_Node {
public:
  explicit QEL_Parse_Node(const char *name = nullptr);
  // Deletes the nodes linked behind this one too.
  virtual ~QEL_Parse_Node();

  QEL_Parse_Node(const QEL_Parse_Node &) = delete;
  QEL_Parse_Node &operator=(const QEL_Parse_Node &) = delete;

  // Applies the directive to `gestalt`, adding failures to `yyerrno`.
  virtual void apply(QEL_Service_Gestalt *gestalt, int &yyerrno) = 0;

  // Never null.
  const char *name() const;
  QEL_Parse_Node *link() const { return next_; }
  // Appends `node` at the end of this node's chain.
  void link(QEL_Parse_Node *node);
  // Logs "svc = <name>" for this node and each one behind it.
  void print() const;

private:
  char *name_;
  QEL_Parse_Node *next_;
};

// "suspend <name>", "resume <name>", "remove <name>".
class QEL_Suspend_Node : public QEL_Parse_Node {
public:
  using QEL_Parse_Node::QEL_Parse_Node;
  void apply(QEL_Service_Gestalt *gestalt, int &yyerrno) override;
};

class QEL_Resume_Node : public QEL_Parse_Node {
public:
  using QEL_Parse_Node::QEL_Parse_Node;
  void apply(QEL_Service_Gestalt *gestalt, int &yyerrno) override;
};

class QEL_Remove_Node : public QEL_Parse_Node {
public:
  using QEL_Parse_Node::QEL_Parse_Node;
  void apply(QEL_Service_Gestalt *gestalt, int &yyerrno) override;
};

// "static <name> [parameters]": initialises a statically registered
// service.
class QEL_Static_Node : public QEL_Parse_Node {
public:
  QEL_Static_Node(const char *name, const char *parameters = nullptr);
  ~QEL_Static_Node() override;

  void apply(QEL_Service_Gestalt *gestalt, int &yyerrno) override;

  // Null when none were given.
  const char *parameters() const { return parameters_; }
  // The active record of that name in the gestalt's repository, or null.
  virtual QEL_Service_Type *record(const QEL_Service_Gestalt *gestalt) const;

private:
  char *parameters_;
};

// "dynamic <name> <type> <location> [parameters]": makes the service
// through its factory and initialises it.
class QEL_Dynamic_Node : public QEL_Static_Node {
public:
  // Takes `factory` over; the node's name is the factory's.
  QEL_Dynamic_Node(QEL_Service_Type_Factory *factory,
                   const char *parameters = nullptr);
  ~QEL_Dynamic_Node() override;

  void apply(QEL_Service_Gestalt *gestalt, int &yyerrno) override;

private:
  std::unique_ptr<QEL_Service_Type_Factory> factory_;
};

// "stream <stream directive> { <module directives> }": makes the stream
// (unless it exists) and pushes its modules in the order of writing. The
// module chain runs newest first, as the parser links it.
class QEL_Stream_Node : public QEL_Parse_Node {
public:
  // Takes both over; the node's name is the stream's ("<unknown>" without
  // one).
  QEL_Stream_Node(QEL_Static_Node *stream_node, QEL_Parse_Node *modules);
  ~QEL_Stream_Node() override;

  void apply(QEL_Service_Gestalt *gestalt, int &yyerrno) override;

private:
  std::unique_ptr<QEL_Static_Node> stream_node_;
  std::unique_ptr<QEL_Parse_Node> modules_;
};

// "stream <name> { <module directives> }" on an existing stream: its
// module directives act while the body is read, so applying it does
// nothing more.
class QEL_Dummy_Node : public QEL_Parse_Node {
public:
  // Takes both over; the node's name is the stream's.
  QEL_Dummy_Node(QEL_Static_Node *stream_node, QEL_Parse_Node *modules);
  ~QEL_Dummy_Node() override;

  void apply(QEL_Service_Gestalt *gestalt, int &yyerrno) override;

private:
  std::unique_ptr<QEL_Static_Node> stream_node_;
  std::unique_ptr<QEL_Parse_Node> modules_;
};

// Where a service's code is: a library and a symbol in it, or a statically
// registered factory.
class QEL_Location_Node {
public:
  QEL_Location_Node(const char *pathname, bool delete_object);
  virtual ~QEL_Location_Node();

  QEL_Location_Node(const QEL_Location_Node &) = delete;
  QEL_Location_Node &operator=(const QEL_Location_Node &) = delete;

  virtual void set_symbol(void *symbol) { symbol_ = symbol; }
  // Finds (or makes) the service object; null after counting the failure.
  // A made object's destroy function goes into *gobbler.
  virtual void *symbol(QEL_Service_Gestalt *gestalt, int &yyerrno,
                       gobbler *gobbler = nullptr) = 0;

  QEL_DLL &dll() { return dll_; }
  const char *pathname() const { return pathname_; }
  void pathname(const char *pathname);
  // 1 when the object goes with the service, 0 when the library owns it.
  int dispose() const { return delete_object_; }
  // Opens the library (global, lazy binding): 0, or -1 after counting the
  // failure.
  int open_dll(int &yyerrno);

protected:
  char *pathname_;
  int delete_object_;
  QEL_DLL dll_;
  void *symbol_;
};

// An object exported by a library: "path:object".
class QEL_Object_Node : public QEL_Location_Node {
public:
  QEL_Object_Node(const char *pathname, const char *object_name);
  ~QEL_Object_Node() override;
  void *symbol(QEL_Service_Gestalt *gestalt, int &yyerrno,
               gobbler *gobbler = nullptr) override;

  const char *object_name() const { return object_name_; }

private:
  char *object_name_;
};

// A factory function exported by a library: "path:function()".
class QEL_Function_Node : public QEL_Location_Node {
public:
  QEL_Function_Node(const char *pathname, const char *function_name);
  ~QEL_Function_Node() override;
  void *symbol(QEL_Service_Gestalt *gestalt, int &yyerrno,
               gobbler *gobbler = nullptr) override;

  // A new[] copy of the name under which the function is looked up.
  static char *make_func_name(const char *function_name);

  const char *function_name() const { return function_name_; }

private:
  char *function_name_;
};

// The factory of a statically registered service of the gestalt.
class QEL_Static_Function_Node : public QEL_Location_Node {
public:
  explicit QEL_Static_Function_Node(const char *function_name);
  ~QEL_Static_Function_Node() override;
  void *symbol(QEL_Service_Gestalt *gestalt, int &yyerrno,
               gobbler *gobbler = nullptr) override;

  const char *function_name() const { return function_name_; }

private:
  char *function_name_;
};

// Makes the record of a "dynamic" directive's service.
class QEL_Service_Type_Factory {
public:
  // Takes `location` over. `type` is MODULE_T, STREAM_T or SVC_OBJ_T.
  QEL_Service_Type_Factory(const char *name, int type,
                           QEL_Location_Node *location, bool active);
  ~QEL_Service_Type_Factory();

  QEL_Service_Type_Factory(const QEL_Service_Type_Factory &) = delete;
  QEL_Service_Type_Factory &
  operator=(const QEL_Service_Type_Factory &) = delete;

  const char *name() const { return name_.c_str(); }
  // MODULE_T, STREAM_T or SVC_OBJ_T.
  int type() const { return type_; }
  QEL_Location_Node *location() const { return location_.get(); }
  // Whether the service starts active.
  bool active() const { return active_; }
  // A new record (the caller's) holding the service and a reference to its
  // library; null when the code or the record cannot be had.
  QEL_Service_Type *make_service_type(QEL_Service_Gestalt *gestalt) const;

private:
  QEL_String_Base<char> name_;
  int type_;
  std::unique_ptr<QEL_Location_Node> location_;
  bool active_;
};

#endif
