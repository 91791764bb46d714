/*
 * Keeps a profile's components as an encoded list and mirrors two of them, ORB type and code sets,
 * in decoded members with a flag each. The typed setters fill the mirror and then encode into the
 * list; the generic setters and decode work from the encoded data to the mirror. Both kinds of
 * setter end in set_component_i, which replaces or appends. Typed getters read only the mirror and
 * get_component only the list, so changes made through components() do not reach the mirror.
 */
#include "zot/standard/Tagged_Components.h"

#include "zot/cdr/InputCDR.h"
#include "zot/sequences/Octet_Transfer.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"

namespace {

// The broker's endpoint-list component.
const IOP::ComponentId TAG_ZOT_ENDPOINTS = 0x5A4F5402;

// An input stream over an encapsulation's data, its byte order taken from
// the first octet. False when there is no octet.
bool open_encapsulation(ZOT_InputCDR &cdr) {
  CORBA::Octet order = 0;
  if (!cdr.read_octet(order))
    return false;
  // Must come before any multi-byte value is read, since it decides how the octets that follow are
  // interpreted.
  cdr.reset_byte_order(order);
  return true;
}

} // namespace

// These are the tags with a mirror. set_known_component_i takes whatever is not the ORB type for
// code sets, so a tag added here needs its own branch there.
bool ZOT_Tagged_Components::known_tag(IOP::ComponentId tag) {
  return tag == IOP::TAG_ORB_TYPE || tag == IOP::TAG_CODE_SETS;
}

bool ZOT_Tagged_Components::unique_tag(IOP::ComponentId tag) {
  switch (tag) {
  case 0:   // ORB type
  case 1:   // code sets
  case 2:   // policies
  case 5:   // complete object key
  case 6:   // endpoint id position
  case 12:  // location policy
  case 27:  // fault-tolerant group
  case 28:  // fault-tolerant primary
  case 100: // DCE string binding
  case 101: // DCE binding name
  case 102: // DCE no pipes
  case TAG_ZOT_ENDPOINTS:
    return true;
  default:
    return false;
  }
}

template <class T>
void ZOT_Tagged_Components::set_known_component(IOP::ComponentId tag,
                                                const T &value) {
  // A fresh stream puts the byte-order octet at offset 0, and the value is aligned relative to it.
  // An ORB type therefore starts at offset 4, after three octets of padding, and the component
  // holds 8 octets.
  ZOT_OutputCDR cdr;
  // A component cut short would be published as it is: refused instead.
  if (!(cdr << static_cast<CORBA::Octet>(cdr.byte_order())) || !(cdr << value))
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
  IOP::TaggedComponent component;
  component.tag = tag;
  ZOT::copy_written_octets(cdr, component.component_data);
  set_component_i(component);
}

void ZOT_Tagged_Components::set_orb_type(CORBA::ULong orb_type) {
  orb_type_ = orb_type;
  orb_type_set_ = true;
  set_known_component(IOP::TAG_ORB_TYPE, orb_type);
}

bool ZOT_Tagged_Components::get_orb_type(CORBA::ULong &orb_type) const {
  if (orb_type_set_)
    orb_type = orb_type_;
  return orb_type_set_;
}

void ZOT_Tagged_Components::set_code_sets(
    const CONV_FRAME::CodeSetComponentInfo &ci) {
  code_sets_ = ci;
  code_sets_set_ = true;
  set_known_component(IOP::TAG_CODE_SETS, code_sets_);
}

void ZOT_Tagged_Components::set_code_sets(
    CONV_FRAME::CodeSetComponentInfo &ci) {
  set_code_sets_i(ci);
  // Encodes from the member, not from ci, whose sequences have just been emptied.
  set_known_component(IOP::TAG_CODE_SETS, code_sets_);
}

void ZOT_Tagged_Components::set_code_sets_i(
    CONV_FRAME::CodeSetComponentInfo &ci) {
  code_sets_.ForCharData.native_code_set = ci.ForCharData.native_code_set;
  code_sets_.ForWcharData.native_code_set = ci.ForWcharData.native_code_set;
  code_sets_.ForCharData.conversion_code_sets.swap(
      ci.ForCharData.conversion_code_sets);
  code_sets_.ForWcharData.conversion_code_sets.swap(
      ci.ForWcharData.conversion_code_sets);
  // The swaps left the previously cached sequences in ci; clearing them gives the caller empty
  // ones instead of stale code sets.
  ci.ForCharData.conversion_code_sets.length(0);
  ci.ForWcharData.conversion_code_sets.length(0);
  code_sets_set_ = true;
}

bool ZOT_Tagged_Components::get_code_sets(
    const CONV_FRAME::CodeSetComponentInfo *&ci) const {
  // The pointer refers to the member itself, so what it shows changes with the next code sets
  // stored, and the caller must not delete it.
  if (code_sets_set_)
    ci = &code_sets_;
  return code_sets_set_;
}

bool ZOT_Tagged_Components::get_code_sets(
    CONV_FRAME::CodeSetComponentInfo &ci) const {
  if (code_sets_set_)
    ci = code_sets_;
  return code_sets_set_;
}

void ZOT_Tagged_Components::set_known_component_i(
    const IOP::TaggedComponent &component) {
  const CORBA::OctetSeq &data = component.component_data;
  ZOT_InputCDR cdr(reinterpret_cast<const char *>(data.get_buffer()),
                   data.length());
  if (!open_encapsulation(cdr))
    return;
  if (component.tag == IOP::TAG_ORB_TYPE) {
    // Read into a local first, so that data cut short cannot disturb the cached value.
    CORBA::ULong orb_type = 0;
    if (!(cdr >> orb_type))
      return;
    orb_type_ = orb_type;
    orb_type_set_ = true;
    return;
  }
  CONV_FRAME::CodeSetComponentInfo ci;
  if (cdr >> ci)
    set_code_sets_i(ci);
}

void ZOT_Tagged_Components::set_component(
    const IOP::TaggedComponent &component) {
  IOP::TaggedComponent copy(component);
  // The copy is not const, so this picks the other overload, which may empty the copy and leaves
  // the caller's component intact.
  set_component(copy);
}

void ZOT_Tagged_Components::set_component(IOP::TaggedComponent &component) {
  if (known_tag(component.tag))
    set_known_component_i(component);
  // Has to come after the decoding, because it may take away the data buffer the decoding reads. A
  // known component that fails to decode is still stored.
  set_component_i(component);
}

void ZOT_Tagged_Components::set_component_i(IOP::TaggedComponent &component) {
  const CORBA::ULong n = components_.length();
  if (unique_tag(component.tag)) {
    for (CORBA::ULong i = 0; i < n; ++i) {
      if (components_[i].tag == component.tag) {
        ZOT::adopt_octets(components_[i].component_data,
                          component.component_data);
        return;
      }
    }
  }
  components_.length(n + 1);
  components_[n].tag = component.tag;
  ZOT::adopt_octets(components_[n].component_data, component.component_data);
}

int ZOT_Tagged_Components::get_component(
    IOP::TaggedComponent &component) const {
  const CORBA::ULong n = components_.length();
  for (CORBA::ULong i = 0; i < n; ++i) {
    if (components_[i].tag == component.tag) {
      component.component_data = components_[i].component_data;
      return 1;
    }
  }
  return 0;
}

CORBA::ULong ZOT_Tagged_Components::remove_component(IOP::ComponentId id) {
  // The result is 1 even if no value was cached, and encode still writes the entry.
  if (id == IOP::TAG_ORB_TYPE) {
    orb_type_ = 0;
    orb_type_set_ = false;
    return 1;
  }
  if (id == IOP::TAG_CODE_SETS) {
    code_sets_set_ = false;
    return 1;
  }
  const CORBA::ULong n = components_.length();
  // Compacts in place, with kept as the next position to fill. Removing tag 5 from 5, 9, 5, 7
  // moves 9 to index 0 and 7 to index 1; the length becomes 2 and the result is 4 - 2 = 2.
  // Swapping avoids copying the data and pushes the removed buffers to the tail that is cut off.
  CORBA::ULong kept = 0;
  for (CORBA::ULong i = 0; i < n; ++i) {
    if (components_[i].tag == id)
      continue;
    if (kept != i) {
      components_[kept].tag = components_[i].tag;
      components_[kept].component_data.swap(components_[i].component_data);
    }
    ++kept;
  }
  components_.length(kept);
  return n - kept;
}

bool ZOT_Tagged_Components::encode(ZOT_OutputCDR &cdr) const {
  return cdr << components_;
}

int ZOT_Tagged_Components::decode(ZOT_InputCDR &cdr) {
  // Forgotten before the read, so neither a failed read nor a list without these tags leaves
  // values of an earlier profile.
  orb_type_set_ = false;
  code_sets_set_ = false;
  if (!(cdr >> components_))
    return 0;
  const CORBA::ULong n = components_.length();
  // If a list read holds several entries with one known tag, the last that decodes sets the cached
  // value, whereas get_component returns the first.
  for (CORBA::ULong i = 0; i < n; ++i)
    if (known_tag(components_[i].tag))
      set_known_component_i(components_[i]);
  return 1;
}
