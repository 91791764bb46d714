// The POA's object-reference-template adapter, made on first use through
// the factory the configuration held when the POA was built, and the POA's
// reports to the ORB's IOR interceptors.

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "zot/orb/IORInterceptor_Adapter.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/ORT_Adapter.h"
#include "zot/portable_server/ORT_Adapter_Factory.h"
#include "zot/portable_server/POA_Guard.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace {

[[noreturn]] void no_memory() {
  errno = ENOMEM;
  throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, ENOMEM),
                         CORBA::COMPLETED_NO);
}

} // namespace

ZOT::ORT_Adapter *ZOT_Root_POA::ORT_adapter() {
  ZOT::Portable_Server::POA_Guard guard(*this);
  return ORT_adapter_i();
}

ZOT::ORT_Adapter *ZOT_Root_POA::ORT_adapter_i() {
  if (ort_adapter_ != nullptr || ort_adapter_factory_ == nullptr)
    return ort_adapter_;
  const std::unique_ptr<CORBA::StringSeq> name(adapter_name_i());
  ort_adapter_ = ort_adapter_factory_->create();
  if (ort_adapter_ == nullptr)
    return nullptr;
  try {
    ort_adapter_->activate(orb_core_.server_id(), orb_core_.orbid(), *name,
                           this);
  } catch (const CORBA::Exception &ex) {
    // The adapter stays: it is given back with the POA.
    ex._zot_print_exception(
        "(%P|%t) Cannot initialize the object_reference_template_adapter\n");
  }
  return ort_adapter_;
}

CORBA::StringSeq *ZOT_Root_POA::adapter_name_i() {
  // The folded name holds every name from the Root POA's down, each ended
  // by a zero octet.
  const CORBA::Octet *const folded = folded_name_.get_buffer();
  const CORBA::ULong size = folded_name_.length();
  CORBA::ULong count = 0;
  for (CORBA::ULong i = 0; i < size; ++i)
    count += folded[i] == 0 ? 1 : 0;
  std::unique_ptr<CORBA::StringSeq> names(new (std::nothrow) CORBA::StringSeq);
  if (names == nullptr)
    no_memory();
  try {
    names->length(count);
    const char *start = reinterpret_cast<const char *>(folded);
    for (CORBA::ULong n = 0; n < count; ++n) {
      (*names)[n] = start;
      start += std::char_traits<char>::length(start) + 1;
    }
  } catch (const std::bad_alloc &) {
    no_memory();
  }
  return names.release();
}

void ZOT_Root_POA::set_obj_ref_factory(
    PortableInterceptor::ObjectReferenceFactory *factory) {
  ZOT::Portable_Server::POA_Guard guard(*this);
  if (ZOT::ORT_Adapter *const adapter = ORT_adapter_i())
    adapter->set_obj_ref_factory(factory);
}

void ZOT_Root_POA::components_established(PortableInterceptor::IORInfo *info) {
  ZOT_IORInterceptor_Adapter *const ior = orb_core_.ior_interceptor_adapter();
  if (ior != nullptr)
    ior->components_established(info);
}

void ZOT_Root_POA::adapter_state_changed(
    const PortableInterceptor::ObjectReferenceTemplateSeq &templates,
    CORBA::Short state) {
  ZOT_IORInterceptor_Adapter *const ior = orb_core_.ior_interceptor_adapter();
  if (ior != nullptr)
    ior->adapter_state_changed(templates, state);
}
