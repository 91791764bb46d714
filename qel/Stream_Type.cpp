// The configurator's stream services: a QEL_Stream and the module services
// pushed onto it, listed newest first.
#include "qel/Service_Type_Impl.h"

#include <cerrno>
#include <cstring>

#include "qel/Stream_T.h"

namespace {

typedef QEL_Module<QEL_MT_SYNCH, QEL_System_Time_Policy> Module;
typedef QEL_Stream<QEL_MT_SYNCH, QEL_System_Time_Policy> Stream;

Module *module_of(const QEL_Module_Type *type) {
  return static_cast<Module *>(type->object());
}

} // namespace

QEL_Stream_Type::QEL_Stream_Type(void *object, const char *name, unsigned flags,
                                 int service_type)
    : QEL_Service_Type_Impl(object, name, flags, nullptr, service_type),
      head_(nullptr) {}

int QEL_Stream_Type::init(int, char *[]) const {
  return 0;
}

int QEL_Stream_Type::suspend() const {
  for (const QEL_Module_Type *m = head_; m != nullptr; m = m->link())
    m->suspend();
  return 0;
}

int QEL_Stream_Type::resume() const {
  for (const QEL_Module_Type *m = head_; m != nullptr; m = m->link())
    m->resume();
  return 0;
}

int QEL_Stream_Type::fini() const {
  for (QEL_Module_Type *m = head_; m != nullptr;) {
    QEL_Module_Type *next = m->link();
    detach(m);
    m = next;
  }
  head_ = nullptr;
  if (Stream *stream = static_cast<Stream *>(object_)) {
    stream->close(Stream::DELETE_BOTH);
    if ((flags_ & DELETE_OBJECT) != 0)
      delete stream;
  }
  return QEL_Service_Type_Impl::fini();
}

int QEL_Stream_Type::info(char **str, size_t len) const {
  return describe("# STREAM\n", str, len);
}

int QEL_Stream_Type::push(QEL_Module_Type *module) {
  // Linking a module twice would make the list circular, and wiring its
  // tasks into two places would break both streams.
  if (module != nullptr && module->stream_ != nullptr) {
    errno = EEXIST;
    return -1;
  }
  if (module == nullptr || module_of(module) == nullptr || object_ == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Modules leave the stream by name: a second module of a name the
  // stream has (one of its end modules, say) could never leave it.
  Stream *stream = static_cast<Stream *>(object_);
  if (stream->find(module_of(module)->name()) != nullptr) {
    errno = EEXIST;
    return -1;
  }
  if (stream->push(module_of(module)) == -1)
    return -1;
  module->link(head_);
  module->stream_ = this;
  head_ = module;
  return 0;
}

int QEL_Stream_Type::remove(QEL_Module_Type *module) {
  int result = 0;
  QEL_Module_Type *previous = nullptr;
  for (QEL_Module_Type *m = head_; m != nullptr;) {
    QEL_Module_Type *next = m->link();
    if (m == module) {
      if (previous == nullptr)
        head_ = next;
      else
        previous->link(next);
      if (detach(m) == -1)
        result = -1;
    } else {
      previous = m;
    }
    m = next;
  }
  return result;
}

QEL_Module_Type *QEL_Stream_Type::find(const char *name) const {
  for (QEL_Module_Type *m = head_; m != nullptr; m = m->link())
    if (name != nullptr && std::strcmp(m->name(), name) == 0)
      return m;
  return nullptr;
}

int QEL_Stream_Type::detach(QEL_Module_Type *module) const {
  module->link(nullptr);
  module->stream_ = nullptr;
  return static_cast<Stream *>(object_)->remove(module_of(module)->name(),
                                                Stream::DELETE_NONE);
}
