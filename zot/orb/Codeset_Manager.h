#ifndef ZOT_CODESET_MANAGER_H
#define ZOT_CODESET_MANAGER_H

// Code-set negotiation, supplied by the "ZOT_Codeset" library: the
// component of a profile, the choice for a transport and the context of a
// request, and the translators a codec attaches to its streams.

#include "zot/types/Basic_Types.h"

class QEL_Char_Codeset_Translator;
class QEL_WChar_Codeset_Translator;
class ZOT_Codeset_Descriptor_Base;
class ZOT_ORB_Core;
class ZOT_Profile;
class ZOT_ServerRequest;
class ZOT_Tagged_Components;
class ZOT_Transport;

class ZOT_Codeset_Manager {
public:
  virtual ~ZOT_Codeset_Manager() = default;

  // Adds the code-set component to a profile being built.
  virtual void
  add_codeset_component(ZOT_Tagged_Components &components) const = 0;
  // Chooses a transport's code sets from a profile.
  virtual void choose_transport_codesets(ZOT_Profile &profile,
                                         ZOT_Transport &transport) = 0;
  // Reads the client's code-set context of a request.
  virtual void read_codeset_context(ZOT_ServerRequest &request) = 0;
  // Called once by the core's initialisation.
  virtual void open(ZOT_ORB_Core &core) = 0;
  virtual ZOT_Codeset_Descriptor_Base *char_descriptor() = 0;
  virtual ZOT_Codeset_Descriptor_Base *wchar_descriptor() = 0;

  // The translator between the native char (wchar) code set and the
  // transmission code set `tcs`, owned by the manager; none here. A
  // manager that answers none converts nothing: only the native code sets
  // are usable with it.
  virtual QEL_Char_Codeset_Translator *char_translator(CORBA::ULong /*tcs*/) {
    return nullptr;
  }
  virtual QEL_WChar_Codeset_Translator *wchar_translator(CORBA::ULong /*tcs*/) {
    return nullptr;
  }
  // The native char and wchar code-set ids; none (0) here.
  virtual void native_codesets(CORBA::ULong &char_ncs,
                               CORBA::ULong &wchar_ncs) {
    char_ncs = 0;
    wchar_ncs = 0;
  }
};

#endif // ZOT_CODESET_MANAGER_H
