/*
 * Runs the directives of a parsed configuration. Suspend, resume, remove, static and dynamic nodes
 * hand their name or factory to the gestalt and turn a -1 into one more error in a counter shared
 * by the whole parse. For a dynamic service, make_service_type asks a location node for the
 * object, wraps it in an implementation and then in a record tied to the library. A stream node
 * applies its inner directives itself and finds their results by name in the gestalt's repository.
 */
#include "qel/Parse_Node.h"

#include <cerrno>
#include <dlfcn.h>
#include <new>

#include "qel/Log_Macros.h"
#include "qel/QEL.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Static_Svc_Descriptor.h"

namespace {

// Symbols looked up in a library and factories of static descriptors are both called through this
// type. The library case is a bare cast, so nothing detects a function exported with another
// signature.
typedef void *(*Service_Factory)(gobbler *out);

const char *text_or(const char *text, const char *otherwise) {
  return text != nullptr ? text : otherwise;
}

// Calls a service factory; a null object is counted and logged.
void *make_object(Service_Factory factory, const char *function_name,
                  int &yyerrno, gobbler *destroy) {
  void *object = factory(destroy);
  if (object == nullptr) {
    ++yyerrno;
    if (QEL::debug())
      QELIB_LOG(LM_ERROR, "%p\n", function_name);
  }
  return object;
}

} // namespace

// -------------------------------------------------------------- parse nodes

QEL_Parse_Node::QEL_Parse_Node(const char *name)
    : name_(QEL::strnew(name)), next_(nullptr) {}

QEL_Parse_Node::~QEL_Parse_Node() {
  delete[] name_;
  // Iteratively, so that a long chain cannot exhaust the stack.
  QEL_Parse_Node *node = next_;
  while (node != nullptr) {
    QEL_Parse_Node *after = node->next_;
    // The link is cut before the delete, so each node dies with next_ null and its own destructor
    // walks nothing. Deleting A of a chain A, B, C frees B and C from this one loop.
    node->next_ = nullptr;
    delete node;
    node = after;
  }
}

const char *QEL_Parse_Node::name() const {
  return text_or(name_, "");
}

// The chain owns `node` and whatever already hangs behind it from here on. A node that is already
// in this chain must not be linked again: that would close a loop which the walks here and in
// print never leave.
void QEL_Parse_Node::link(QEL_Parse_Node *node) {
  QEL_Parse_Node *last = this;
  while (last->next_ != nullptr)
    last = last->next_;
  last->next_ = node;
}

void QEL_Parse_Node::print() const {
  for (const QEL_Parse_Node *node = this; node != nullptr; node = node->next_)
    QELIB_LOG(LM_DEBUG, "svc = %s\n", node->name());
}

// The message shows the total of the parse so far, not the result of this call, so it can be above
// zero after a suspend that worked.
void QEL_Suspend_Node::apply(QEL_Service_Gestalt *gestalt, int &yyerrno) {
  if (gestalt->suspend(name()) == -1)
    ++yyerrno;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "did suspend on %s, error = %d\n", name(), yyerrno);
}

void QEL_Resume_Node::apply(QEL_Service_Gestalt *gestalt, int &yyerrno) {
  if (gestalt->resume(name()) == -1)
    ++yyerrno;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "did resume on %s, error = %d\n", name(), yyerrno);
}

void QEL_Remove_Node::apply(QEL_Service_Gestalt *gestalt, int &yyerrno) {
  if (gestalt->remove(name()) == -1)
    ++yyerrno;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) Remove_Node::apply - did remove on %s, error = %d\n",
              name(), yyerrno);
}

QEL_Static_Node::QEL_Static_Node(const char *name, const char *parameters)
    : QEL_Parse_Node(name), parameters_(QEL::strnew(parameters)) {}

QEL_Static_Node::~QEL_Static_Node() {
  delete[] parameters_;
}

// Looks the name up anew on each call, so asking again after apply finds a record that apply has
// just made. Without a gestalt or a repository the answer is null.
QEL_Service_Type *
QEL_Static_Node::record(const QEL_Service_Gestalt *gestalt) const {
  const QEL_Service_Repository *repository =
      gestalt != nullptr ? gestalt->current_service_repository() : nullptr;
  QEL_Service_Type *found = nullptr;
  if (repository == nullptr || repository->find(name(), &found, true) == -1)
    return nullptr;
  return found;
}

void QEL_Static_Node::apply(QEL_Service_Gestalt *gestalt, int &yyerrno) {
  if (gestalt->initialize(name(), parameters()) == -1)
    ++yyerrno;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) Static_Node::apply - Did static on %s "
              "(yyerrno=%d)\n",
              name(), yyerrno);
}

// The base copies the factory's name before factory_ takes the pointer over. Without a factory the
// node can still be built, and apply counts the lack as an error.
QEL_Dynamic_Node::QEL_Dynamic_Node(QEL_Service_Type_Factory *factory,
                                   const char *parameters)
    : QEL_Static_Node(factory != nullptr ? factory->name() : nullptr,
                      parameters),
      factory_(factory) {}

QEL_Dynamic_Node::~QEL_Dynamic_Node() = default;

void QEL_Dynamic_Node::apply(QEL_Service_Gestalt *gestalt, int &yyerrno) {
  if (factory_ == nullptr ||
      gestalt->initialize(factory_.get(), parameters()) == -1)
    ++yyerrno;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) Dynamic_Node::apply - Did dynamic on %s "
              "(yyerrno=%d)\n",
              name(), yyerrno);
}

// ------------------------------------------------------------ stream nodes

namespace {

// The type implementation of a record, viewed as one kind; null when it is
// of another kind or there is none.
template <class TYPE> TYPE *implementation(const QEL_Service_Type *record) {
  return record != nullptr ? dynamic_cast<TYPE *>(record->type()) : nullptr;
}

// The `index`th node of a chain (0 is the head).
QEL_Parse_Node *nth(QEL_Parse_Node *node, size_t index) {
  for (; index > 0 && node != nullptr; --index)
    node = node->link();
  return node;
}

} // namespace

QEL_Stream_Node::QEL_Stream_Node(QEL_Static_Node *stream_node,
                                 QEL_Parse_Node *modules)
    : QEL_Parse_Node(stream_node != nullptr ? stream_node->name()
                                            : "<unknown>"),
      stream_node_(stream_node), modules_(modules) {}

QEL_Stream_Node::~QEL_Stream_Node() = default;

// The stream's own directive runs even when earlier directives of the parse have failed; the check
// after it stops the rest. Then the leading module directives are counted, applied where needed
// and pushed.
void QEL_Stream_Node::apply(QEL_Service_Gestalt *gestalt, int &yyerrno) {
  if (stream_node_ == nullptr) {
    ++yyerrno;
    return;
  }
  if (stream_node_->record(gestalt) == nullptr)
    stream_node_->apply(gestalt, yyerrno);
  // Any error of this parse so far leaves the stream unbuilt.
  if (yyerrno != 0)
    return;

  // Looked up again because the apply above may have made the record. The name may also belong to
  // another kind of service, which the cast turns into null.
  QEL_Stream_Type *stream =
      implementation<QEL_Stream_Type>(stream_node_->record(gestalt));
  if (stream == nullptr) {
    QELIB_LOG(LM_ERROR, "QEL (%P|%t) %s is not a stream\n", name());
    ++yyerrno;
    return;
  }

  // The module directives lead the chain, newest first; a suspend, resume
  // or remove ends them.
  size_t count = 0;
  for (QEL_Parse_Node *m = modules_.get();
       m != nullptr && dynamic_cast<QEL_Static_Node *>(m) != nullptr;
       m = m->link())
    ++count;

  // Counts down to undo the reversed order: modules written A, B, C are linked C, B, A, so with
  // count 3 the index runs 2, 1, 0 and yields A, B, C. Testing before the decrement keeps the
  // unsigned index from wrapping inside the loop.
  for (size_t i = count; i-- > 0;) {
    QEL_Static_Node *module =
        static_cast<QEL_Static_Node *>(nth(modules_.get(), i));
    // A module that already has a record is pushed as it is; this directive's parameters are then
    // not used.
    if (module->record(gestalt) == nullptr)
      module->apply(gestalt, yyerrno);
    // The counter was zero before the loop, so a nonzero value means that this module or an
    // earlier one failed. Nothing is pushed after the first failure, yet each later module still
    // adds one: if A fails with one error, the count is 2 after A, 3 after B and 4 after C, even
    // when B and C initialise.
    if (yyerrno != 0) {
      if (QEL::debug())
        QELIB_LOG(LM_ERROR, "dynamic initialization failed for Module %s\n",
                  module->name());
      ++yyerrno;
      continue;
    }
    // A record that is not a module reaches push as null. A -1 from push also ends the pushing,
    // through the check above.
    if (stream->push(
            implementation<QEL_Module_Type>(module->record(gestalt))) == -1) {
      if (QEL::debug())
        QELIB_LOG(LM_ERROR, "dynamic initialization failed for Stream %s\n",
                  name());
      ++yyerrno;
    }
  }
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "(%P|%t) Did stream on %s, error = %d\n", name(),
              yyerrno);
}

QEL_Dummy_Node::QEL_Dummy_Node(QEL_Static_Node *stream_node,
                               QEL_Parse_Node *modules)
    : QEL_Parse_Node(stream_node != nullptr ? stream_node->name() : nullptr),
      stream_node_(stream_node), modules_(modules) {}

QEL_Dummy_Node::~QEL_Dummy_Node() = default;

void QEL_Dummy_Node::apply(QEL_Service_Gestalt *, int &yyerrno) {
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "did operations on stream %s, error = %d\n", name(),
              yyerrno);
}

// ----------------------------------------------------------- location nodes

QEL_Location_Node::QEL_Location_Node(const char *pathname, bool delete_object)
    : pathname_(QEL::strnew(pathname)), delete_object_(delete_object ? 1 : 0),
      dll_(true), symbol_(nullptr) {}

QEL_Location_Node::~QEL_Location_Node() {
  delete[] pathname_;
}

// Copying before freeing lets a caller pass the node's own pathname(). An open library is not
// reopened; the new path counts from the next open_dll.
void QEL_Location_Node::pathname(const char *pathname) {
  char *copy = QEL::strnew(pathname);
  delete[] pathname_;
  pathname_ = copy;
}

int QEL_Location_Node::open_dll(int &yyerrno) {
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) LN::open_dll - path=%s\n",
              text_or(pathname_, "(null)"));
  if (dll_.open(pathname_, RTLD_GLOBAL | RTLD_LAZY, true) == 0)
    return 0;
  ++yyerrno;
  if (QEL::debug())
    QELIB_LOG(LM_ERROR, "QEL (%P|%t) LN::open_dll - Failed to open %s: %s\n",
              text_or(pathname_, "(null)"),
              text_or(dll_.error(), "no error reported"));
  return -1;
}

QEL_Object_Node::QEL_Object_Node(const char *pathname, const char *object_name)
    : QEL_Location_Node(pathname, false),
      object_name_(QEL::strnew(object_name)) {}

QEL_Object_Node::~QEL_Object_Node() {
  delete[] object_name_;
}

// The destroy argument stays untouched and dispose() is 0 for this node, so make_service_type
// leaves DELETE_OBJECT out of the flags.
void *QEL_Object_Node::symbol(QEL_Service_Gestalt *, int &yyerrno, gobbler *) {
  if (open_dll(yyerrno) == -1)
    return nullptr;
  // The address exported is the service object itself.
  symbol_ = dll_.symbol(object_name_);
  if (symbol_ == nullptr) {
    ++yyerrno;
    if (QEL::debug())
      QELIB_LOG(LM_ERROR,
                "QEL (%P|%t) DLL::symbol - Failed for object %s: %s\n",
                text_or(object_name_, "(null)"),
                text_or(dll_.error(), "no error reported"));
  }
  return symbol_;
}

QEL_Function_Node::QEL_Function_Node(const char *pathname,
                                     const char *function_name)
    : QEL_Location_Node(pathname, true),
      function_name_(make_func_name(function_name)) {}

QEL_Function_Node::~QEL_Function_Node() {
  delete[] function_name_;
}

char *QEL_Function_Node::make_func_name(const char *function_name) {
  return QEL::strnew(function_name);
}

void *QEL_Function_Node::symbol(QEL_Service_Gestalt *, int &yyerrno,
                                gobbler *destroy) {
  // Cleared first, so that a failing call does not leave the object of an earlier one in symbol_.
  symbol_ = nullptr;
  if (open_dll(yyerrno) == -1)
    return nullptr;
  void *function = dll_.symbol(function_name_);
  if (function == nullptr) {
    ++yyerrno;
    if (QEL::debug())
      QELIB_LOG(LM_ERROR, "DLL::symbol failed for function %s: %s\n",
                text_or(function_name_, "(null)"),
                text_or(dll_.error(), "no error reported"));
    return nullptr;
  }
  symbol_ = make_object(reinterpret_cast<Service_Factory>(function),
                        function_name_, yyerrno, destroy);
  return symbol_;
}

QEL_Static_Function_Node::QEL_Static_Function_Node(const char *function_name)
    : QEL_Location_Node(nullptr, true),
      function_name_(QEL::strnew(function_name)) {}

QEL_Static_Function_Node::~QEL_Static_Function_Node() {
  delete[] function_name_;
}

void *QEL_Static_Function_Node::symbol(QEL_Service_Gestalt *gestalt,
                                       int &yyerrno, gobbler *destroy) {
  symbol_ = nullptr;
  QEL_Static_Svc_Descriptor *descriptor = nullptr;
  if (gestalt == nullptr ||
      gestalt->find_static_svc_descriptor(function_name_, &descriptor) == -1) {
    ++yyerrno;
    if (QEL::debug())
      QELIB_LOG(LM_ERROR,
                "(%P|%t) No static service registered for function %s\n",
                text_or(function_name_, "(null)"));
    return nullptr;
  }
  if (descriptor->factory == nullptr) {
    yyerrno += 2;
    if (QEL::debug())
      QELIB_LOG(LM_ERROR,
                "(%P|%t) No static service factory function registered for "
                "function %s\n",
                text_or(function_name_, "(null)"));
    return nullptr;
  }
  symbol_ = make_object(descriptor->factory, function_name_, yyerrno, destroy);
  return symbol_;
}

// ---------------------------------------------------- service type factory

QEL_Service_Type_Factory::QEL_Service_Type_Factory(const char *name, int type,
                                                   QEL_Location_Node *location,
                                                   bool active)
    : name_(name), type_(type), location_(location), active_(active) {}

QEL_Service_Type_Factory::~QEL_Service_Type_Factory() = default;

QEL_Service_Type *QEL_Service_Type_Factory::make_service_type(
    QEL_Service_Gestalt *gestalt) const {
  if (location_ == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const unsigned flags =
      DELETE_SELF | (location_->dispose() != 0 ? DELETE_OBJECT : 0u);

  // The gestalt reports the failure; the details stay here.
  int errors = 0;
  // Stays null when the location node or the factory names no destroy function; the clean-up below
  // tests for that.
  gobbler destroy = nullptr;
  void *object = location_->symbol(gestalt, errors, &destroy);
  if (object == nullptr) {
    if (QEL::debug())
      QELIB_LOG(LM_ERROR,
                "QEL (%P|%t) Unable to create service object for %s\n", name());
    return nullptr;
  }

  QEL_Service_Type_Impl *impl = QEL_Service_Config::create_service_type_impl(
      name(), type_, object, flags, destroy);
  if (impl == nullptr) {
    // Nothing else will: the object goes the way the factory said.
    if ((flags & DELETE_OBJECT) != 0 && destroy != nullptr)
      destroy(object);
    return nullptr;
  }
  // With nothrow a lack of memory comes back as null, so the branch below can still release the
  // implementation.
  QEL_Service_Type *record = new (std::nothrow)
      QEL_Service_Type(name(), impl, location_->dll(), active_);
  if (record == nullptr) {
    // The implementation was given the object, the flags and the destroy function, so the release
    // goes through fini() and not through destroy. errno is set last because fini() may change it.
    impl->fini();
    errno = ENOMEM;
    return nullptr;
  }
  return record;
}
