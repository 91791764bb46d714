// The configurator's module services: a QEL_Module named after its service,
// whose tasks the service starts, suspends, resumes and finalises.
#include "qel/Service_Type_Impl.h"

#include <cerrno>

#include "qel/Module_T.h"

namespace {

typedef QEL_Module<QEL_MT_SYNCH, QEL_System_Time_Policy> Module;

Module *module_of(const QEL_Module_Type *type) {
  return static_cast<Module *>(type->object());
}

// An operation on the module's reader task, then on its writer task: -1 at
// the first that fails or is missing (the writer is not tried after the
// reader), -1 with EINVAL without a module; else 0.
template <class OPERATION>
int on_both_tasks(const Module *module, OPERATION operation) {
  if (module == nullptr) {
    errno = EINVAL;
    return -1;
  }
  for (Module::TASK *task : {module->reader(), module->writer()})
    if (task == nullptr || operation(*task) == -1)
      return -1;
  return 0;
}

} // namespace

QEL_Module_Type::QEL_Module_Type(void *object, const char *name, unsigned flags,
                                 int service_type)
    : QEL_Service_Type_Impl(object, name, flags, nullptr, service_type),
      link_(nullptr), stream_(nullptr) {}

int QEL_Module_Type::init(int argc, char *argv[]) const {
  if (Module *module = module_of(this))
    module->name(name());
  return on_both_tasks(module_of(this), [=](Module::TASK &task) {
    return task.init(argc, argv);
  });
}

int QEL_Module_Type::suspend() const {
  return on_both_tasks(module_of(this),
                       [](Module::TASK &task) { return task.suspend(); });
}

int QEL_Module_Type::resume() const {
  return on_both_tasks(module_of(this),
                       [](Module::TASK &task) { return task.resume(); });
}

int QEL_Module_Type::fini() const {
  // Closing the module deletes its tasks: a stream still wired to them
  // must let go first.
  if (stream_ != nullptr)
    stream_->remove(const_cast<QEL_Module_Type *>(this));
  if (Module *module = module_of(this)) {
    if (module->reader() != nullptr)
      module->reader()->fini();
    if (module->writer() != nullptr)
      module->writer()->fini();
    module->close(Module::DELETE_BOTH);
    if ((flags_ & DELETE_OBJECT) != 0)
      delete module;
  }
  return QEL_Service_Type_Impl::fini();
}

int QEL_Module_Type::info(char **str, size_t len) const {
  return describe("# QEL_Module\n", str, len);
}
