#include "qel/Service_Type_Impl.h"

#include "qel/OS_NS_stdio.h"
#include "qel/QEL.h"

namespace {

// Room for one description line.
constexpr size_t INFO_BUFFER_SIZE = 8192;

} // namespace

// ------------------------------------------------------ QEL_Service_Type_Impl

QEL_Service_Type_Impl::QEL_Service_Type_Impl(void *object, const char *name,
                                             unsigned flags, gobbler gobbler,
                                             int service_type)
    : name_(QEL::strnew(name)), object_(object), gobbler_(gobbler),
      flags_(flags), service_type_(service_type) {}

QEL_Service_Type_Impl::~QEL_Service_Type_Impl() {
  delete[] name_;
}

const char *QEL_Service_Type_Impl::name() const {
  return name_ != nullptr ? name_ : "";
}

int QEL_Service_Type_Impl::describe(const char *what, char **str,
                                    size_t len) const {
  char buffer[INFO_BUFFER_SIZE];
  if (QEL_OS::snprintf(buffer, sizeof buffer, "%s\t %s", name(), what) < 0)
    return -1;
  return qel_service_info(buffer, str, len);
}

int QEL_Service_Type_Impl::fini() const {
  delete[] name_;
  name_ = nullptr;
  // Without its destroy function nothing knows how the object was made:
  // freeing its storage without running its destructor would be wrong, so
  // it stays with whoever made it.
  if ((flags_ & DELETE_OBJECT) != 0 && gobbler_ != nullptr)
    gobbler_(object_);
  if ((flags_ & DELETE_SELF) != 0)
    delete this;
  return 0;
}

// ---------------------------------------------------- QEL_Service_Object_Type

QEL_Service_Object_Type::QEL_Service_Object_Type(void *object, const char *name,
                                                 unsigned flags,
                                                 gobbler gobbler,
                                                 int service_type)
    : QEL_Service_Type_Impl(object, name, flags, gobbler, service_type),
      init_result_(-1) {}

int QEL_Service_Object_Type::init(int argc, char *argv[]) const {
  if (object_ == nullptr)
    return -1;
  init_result_ = service_object()->init(argc, argv);
  return init_result_;
}

int QEL_Service_Object_Type::fini() const {
  // An object whose init failed or never ran is not finalised, but is
  // destroyed all the same.
  if (object_ != nullptr && init_result_ == 0)
    service_object()->fini();
  return QEL_Service_Type_Impl::fini();
}

int QEL_Service_Object_Type::suspend() const {
  return object_ != nullptr ? service_object()->suspend() : -1;
}

int QEL_Service_Object_Type::resume() const {
  return object_ != nullptr ? service_object()->resume() : -1;
}

int QEL_Service_Object_Type::info(char **str, size_t len) const {
  return object_ != nullptr ? service_object()->info(str, len) : -1;
}
