#ifndef ZOT_POLICIES_COMPONENT_T_H
#define ZOT_POLICIES_COMPONENT_T_H

// The policies component (tag 2) of a profile: the client-exposed
// policies of an object, written as an encapsulation of a
// Messaging::PolicyValueSeq whose entries are (policy type, encapsulation
// of the policy's own CDR form). A profile writes it from a policy list
// and reads it back into one.
//
// Written for any policy interface P with
//   CORBA::PolicyType policy_type();
//   bool _zot_encode(ZOT_OutputCDR &);  bool _zot_decode(ZOT_InputCDR &);
// and ZOT::Objref_Traits<P>, and any list of P references with length()
// and operator[] (an element takes over the reference assigned to it).

#include "zot/types/Debug.h"
#include "zot/cdr/InputCDR.h"
#include "zot/standard/Messaging.h"
#include "zot/types/Objref_Traits_T.h"
#include "zot/sequences/Octet_Transfer.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/standard/Tagged_Components.h"

namespace ZOT {

// The component for `policies`, in list order. False, and nothing stored,
// when a policy or the sequence cannot be written.
template <class LIST>
bool make_policies_component(const LIST &policies,
                             IOP::TaggedComponent &component) {
  Messaging::PolicyValueSeq values;
  const CORBA::ULong n = policies.length();
  values.length(n);
  for (CORBA::ULong i = 0; i < n; ++i) {
    ZOT_OutputCDR value;
    if (!(value << static_cast<CORBA::Octet>(value.byte_order())) ||
        !policies[i]->_zot_encode(value))
      return false;
    values[i].ptype = policies[i]->policy_type();
    copy_written_octets(value, values[i].pvalue);
  }
  ZOT_OutputCDR all;
  if (!(all << static_cast<CORBA::Octet>(all.byte_order())) || !(all << values))
    return false;
  component.tag = IOP::TAG_POLICIES;
  copy_written_octets(all, component.component_data);
  return true;
}

// Appends the policies of `component` to `policies`. `create(type)`
// makes a policy of a type, or gives nil for a type not supported (which
// is skipped). Data without a byte-order octet gives nothing; a sequence
// that cannot be read raises CORBA::INV_OBJREF (minor 0, COMPLETED_NO);
// a policy that cannot be read is skipped.
template <class POLICY, class LIST, class CREATE>
void read_policies_component(const IOP::TaggedComponent &component,
                             LIST &policies, CREATE create) {
  typedef Objref_Traits<POLICY> traits;
  const CORBA::OctetSeq &data = component.component_data;
  ZOT_InputCDR cdr(reinterpret_cast<const char *>(data.get_buffer()),
                   data.length());
  CORBA::Octet order = 0;
  if (!cdr.read_octet(order))
    return;
  cdr.reset_byte_order(order);
  Messaging::PolicyValueSeq values;
  if (!(cdr >> values))
    throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
  for (CORBA::ULong i = 0; i < values.length(); ++i) {
    POLICY *policy = traits::nil();
    try {
      policy = create(values[i].ptype);
      if (policy == traits::nil()) {
        ZOTLIB_TRACE(4, LM_DEBUG, "The IOR contains unsupported policies.\n");
        continue;
      }
      const CORBA::OctetSeq &pvalue = values[i].pvalue;
      ZOT_InputCDR in(reinterpret_cast<const char *>(pvalue.get_buffer()),
                      pvalue.length());
      CORBA::Octet value_order = 0;
      if (!in.read_octet(value_order))
        throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
      in.reset_byte_order(value_order);
      if (!policy->_zot_decode(in))
        throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
      const CORBA::ULong n = policies.length();
      policies.length(n + 1);
      policies[n] = policy;
    } catch (const CORBA::Exception &ex) {
      traits::release(policy);
      if (ZOT_debug_level > 4)
        ex._zot_print_exception("IOR contains unsupported policies.");
    }
  }
}

} // namespace ZOT

#endif // ZOT_POLICIES_COMPONENT_T_H
