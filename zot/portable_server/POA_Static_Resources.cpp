/*
 * Keeps two process-wide service names in one lazily made object and gives `ZOT_Root_POA` its
 * static getters and setters for them. Both pairs go through `name_of` and `set_name`, which take
 * a pointer to the string member to use, so the null and allocation handling exists once. A
 * file-scope object deletes the names when the library's statics are destroyed.
 */
#include "zot/portable_server/POA_Static_Resources.h"

#include <cerrno>
#include <new>

#include "zot/portable_server/Root_POA.h"

ZOT_POA_Static_Resources *ZOT_POA_Static_Resources::instance_ = nullptr;
ZOT_POA_Static_Resources *ZOT_POA_Static_Resources::initialization_reference_ =
    nullptr;

ZOT_POA_Static_Resources *ZOT_POA_Static_Resources::instance() {
  if (instance_ == nullptr) {
    instance_ = new (std::nothrow) ZOT_POA_Static_Resources;
    if (instance_ == nullptr)
      errno = ENOMEM;
  }
  return instance_;
}

// With the pointer reset, a second call deletes null harmlessly, and a later `instance()` makes a
// new object with the default names.
void ZOT_POA_Static_Resources::fini() {
  delete instance_;
  instance_ = nullptr;
  initialization_reference_ = nullptr;
}

namespace {

const char *name_of(std::string ZOT_POA_Static_Resources::*which) {
  ZOT_POA_Static_Resources *const resources =
      ZOT_POA_Static_Resources::instance();
  // The result points into the stored string, so it holds only until that name is set again or
  // `fini` runs.
  return resources != nullptr ? (resources->*which).c_str() : nullptr;
}

// Null changes nothing; a failed allocation leaves the old name (ENOMEM).
void set_name(std::string ZOT_POA_Static_Resources::*which, const char *name) {
  ZOT_POA_Static_Resources *const resources =
      ZOT_POA_Static_Resources::instance();
  if (name == nullptr || resources == nullptr)
    return;
  try {
    resources->*which = name;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
  }
}

// The library's unloading gives the resources back.
struct Static_Resources_Fini {
  ~Static_Resources_Fini() { ZOT_POA_Static_Resources::fini(); }
} static_resources_fini;

} // namespace

const char *ZOT_Root_POA::ort_adapter_factory_name() {
  return name_of(&ZOT_POA_Static_Resources::ort_adapter_factory_name_);
}

void ZOT_Root_POA::ort_adapter_factory_name(const char *name) {
  set_name(&ZOT_POA_Static_Resources::ort_adapter_factory_name_, name);
}

const char *ZOT_Root_POA::imr_client_adapter_name() {
  return name_of(&ZOT_POA_Static_Resources::imr_client_adapter_name_);
}

void ZOT_Root_POA::imr_client_adapter_name(const char *name) {
  set_name(&ZOT_POA_Static_Resources::imr_client_adapter_name_, name);
}
