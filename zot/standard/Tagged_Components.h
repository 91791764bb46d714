#ifndef ZOT_TAGGED_COMPONENTS_H
#define ZOT_TAGGED_COMPONENTS_H

// The tagged components of one profile: (tag, data) pairs that add
// properties to it. Every component is kept in its encoded form, so that
// ones not understood here survive unchanged when the profile is written
// again; the two well-known ones (ORB type, tag 0, and code sets, tag 1)
// are also decoded into cached values.
//
// Setting a unique tag (0, 1, 2, 5, 6, 12, 27, 28, 100, 101, 102 and the
// broker's endpoint list 0x5A4F5402) replaces the first entry with that
// tag; any other tag is appended, so several entries may share it.
//
// The data of the ORB-type, code-sets and policies components is a CDR
// encapsulation: a byte-order octet (the writer's; the host's here), then
// the value.

#include "zot/standard/CONV_FRAME.h"
#include "zot/standard/IOP.h"

class ZOT_InputCDR;
class ZOT_OutputCDR;

namespace IOP {
constexpr ComponentId TAG_ORB_TYPE = 0;
constexpr ComponentId TAG_CODE_SETS = 1;
constexpr ComponentId TAG_POLICIES = 2;
} // namespace IOP

class ZOT_Tagged_Components {
public:
  // Caches the ORB type and replaces or adds its component.
  void set_orb_type(CORBA::ULong orb_type);
  // Whether an ORB type is known; `orb_type` is written only then.
  bool get_orb_type(CORBA::ULong &orb_type) const;

  // Caches the code sets and replaces or adds their component.
  void set_code_sets(const CONV_FRAME::CodeSetComponentInfo &ci);
  // As above, taking over ci's conversion code-set sequences (left empty).
  void set_code_sets(CONV_FRAME::CodeSetComponentInfo &ci);
  // Whether code sets are known; the out value is written only then.
  bool get_code_sets(const CONV_FRAME::CodeSetComponentInfo *&ci) const;
  bool get_code_sets(CONV_FRAME::CodeSetComponentInfo &ci) const;

  // Stores a copy (a known tag is also decoded into the cache).
  void set_component(const IOP::TaggedComponent &component);
  // As above, taking over the component's data when it owns it (it is
  // left empty); data it does not own is copied.
  void set_component(IOP::TaggedComponent &component);
  // 1 and a copy of the first entry with component's tag, or 0 (the
  // argument untouched).
  int get_component(IOP::TaggedComponent &component) const;
  // Tag 0 or 1: forgets the cached value (the entry stays in the list);
  // 1. Any other tag: removes every entry with it, keeping the order of
  // the rest; the number removed.
  CORBA::ULong remove_component(IOP::ComponentId id);

  // The list as IOP::MultipleComponentProfile; the stream's result.
  bool encode(ZOT_OutputCDR &cdr) const;
  // Reads a list and decodes its known entries (one that cannot be
  // decoded stays in the list, its value unknown). 1, or 0 when the list
  // cannot be read.
  int decode(ZOT_InputCDR &cdr);

  IOP::MultipleComponentProfile &components() { return components_; }
  const IOP::MultipleComponentProfile &components() const {
    return components_;
  }

  static bool known_tag(IOP::ComponentId tag);
  static bool unique_tag(IOP::ComponentId tag);

private:
  // The data of a component holding `value` as an encapsulation.
  template <class T>
  void set_known_component(IOP::ComponentId tag, const T &value);
  // Replace-or-append, taking over the component's data.
  void set_component_i(IOP::TaggedComponent &component);
  // Decodes a known component into the cache; a failed read leaves the
  // cache as it was.
  void set_known_component_i(const IOP::TaggedComponent &component);
  void set_code_sets_i(CONV_FRAME::CodeSetComponentInfo &ci);

  CORBA::ULong orb_type_ = 0;
  CONV_FRAME::CodeSetComponentInfo code_sets_;
  IOP::MultipleComponentProfile components_;
  bool orb_type_set_ = false;
  bool code_sets_set_ = false;
};

#endif // ZOT_TAGGED_COMPONENTS_H
