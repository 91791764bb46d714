#include "qel/Service_Gestalt.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Static_Svc_Descriptor.h"

// The local logging server's address: 15 characters and the NUL.
const char QEL_Service_Gestalt::DEFAULT_LOGGER_KEY[] = "localhost:20012";

QEL_Service_Gestalt::QEL_Service_Gestalt(size_t size, bool svc_repo_is_owned,
                                         bool no_static_svcs)
    : svc_repo_is_owned_(svc_repo_is_owned), svc_repo_size_(size),
      logger_key_(DEFAULT_LOGGER_KEY), no_static_svcs_(no_static_svcs),
      refcount_(0) {}

QEL_Service_Gestalt::~QEL_Service_Gestalt() {
  // The descriptors themselves are static objects of their libraries.
  delete static_svcs_;
}

int QEL_Service_Gestalt::insert(QEL_Static_Svc_Descriptor *stsd) {
  if (static_svcs_ == nullptr) {
    static_svcs_ = new (std::nothrow) QEL_STATIC_SVCS;
    if (static_svcs_ == nullptr) {
      errno = ENOMEM;
      return -1;
    }
  }
  return static_svcs_->insert(stsd);
}

int QEL_Service_Gestalt::find_static_svc_descriptor(
    const char *name, QEL_Static_Svc_Descriptor **ssd) const {
  if (static_svcs_ == nullptr || name == nullptr)
    return -1;
  for (QEL_Static_Svc_Descriptor *descriptor : *static_svcs_) {
    if (descriptor->name != nullptr &&
        std::strcmp(descriptor->name, name) == 0) {
      if (ssd != nullptr)
        *ssd = descriptor;
      return 0;
    }
  }
  return -1;
}

int QEL_Service_Gestalt::close() {
  if (is_opened_ > 0)
    --is_opened_;
  return 0;
}

void intrusive_add_ref(QEL_Service_Gestalt *gestalt) {
  if (gestalt != nullptr)
    ++gestalt->refcount_;
}

void intrusive_remove_ref(QEL_Service_Gestalt *gestalt) {
  if (gestalt != nullptr && --gestalt->refcount_ <= 0)
    delete gestalt;
}
