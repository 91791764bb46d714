#ifndef QEL_STATIC_SVC_DESCRIPTOR_H
#define QEL_STATIC_SVC_DESCRIPTOR_H

// The record that declares a service linked into a library, so that the
// configurator can make it without loading anything.

#include "qel/Service_Object.h"
#include "qel/Svc_Conf_Tokens.h"

struct QEL_Static_Svc_Descriptor {
  // The name under which the service is registered.
  const char *name;
  // MODULE_T, STREAM_T or SVC_OBJ_T.
  int type;
  // Makes the object and passes back the function that destroys it.
  void *(*factory)(gobbler *out);
  // DELETE_OBJECT and DELETE_SELF.
  unsigned flags;
  // 0: the service starts inactive.
  int active;
};

// Lists a descriptor in the configuration that is current while its
// library's static initialisers run (QEL_Service_Config::insert).
class QEL_Static_Svc_Registrar {
public:
  explicit QEL_Static_Svc_Registrar(QEL_Static_Svc_Descriptor *descriptor);
};

// The descriptor of a service class CLS, registered under NAME:
// qel_svc_desc_CLS, made by _make_CLS (see QEL_FACTORY_DEFINE).
#define QEL_STATIC_SVC_DECLARE(CLS)                                            \
  extern QEL_Static_Svc_Descriptor qel_svc_desc_##CLS;

#define QEL_STATIC_SVC_DEFINE(CLS, NAME, TYPE, FLAGS, ACTIVE)                  \
  QEL_Static_Svc_Descriptor qel_svc_desc_##CLS = {NAME, TYPE, _make_##CLS,     \
                                                  FLAGS, ACTIVE};

// Registers qel_svc_desc_CLS when the library holding this line is loaded.
#define QEL_STATIC_SVC_REQUIRE(CLS)                                            \
  static QEL_Static_Svc_Registrar qel_svc_registrar_##CLS(&qel_svc_desc_##CLS);

#endif
