/*
 * Turns the construction of a registrar into one insert of its descriptor.
 */
#include "qel/Static_Svc_Descriptor.h"

#include "qel/Service_Config.h"

QEL_Static_Svc_Registrar::QEL_Static_Svc_Registrar(
    QEL_Static_Svc_Descriptor *descriptor) {
  QEL_Service_Config::insert(descriptor);
}
