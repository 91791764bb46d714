#ifndef ZOT_ORB_INIT_H
#define ZOT_ORB_INIT_H

// The helpers of CORBA::ORB_init (declared in zot/orb/ORB.h) and the way an
// application adds ORB initializers before it makes its ORBs.

#include "qel/Argv_Type_Converter.h"
#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Service_Gestalt.h"
#include "qel/String_Base.h"

namespace PortableInterceptor {
class ORBInitializer;
// Hands `init` to the ORB initializer registry of the current gestalt,
// loading the interceptor library when no registry is there yet.
// CORBA::INTERNAL when none can be had.
void register_orb_initializer(ORBInitializer *init);
} // namespace PortableInterceptor

namespace ZOT {

// Takes every occurrence of `opt_name` (case ignored) and its value out of
// the vector; the last value lands in `opt_value`. A word that merely
// begins with the name is the option with the rest as its value (one
// blank after the name skipped); a separate value must not begin with
// '-'. Does nothing and answers false when `opt_value` is not empty;
// otherwise answers whether the option stood as a word of its own. With
// no memory: false, ENOMEM, the vector untouched.
bool parse_orb_opt(QEL_Argv_Type_Converter &command_line, const char *opt_name,
                   QEL_String_Base<char> &opt_value);

// The gestalt a new ORB uses for "-ORBGestalt <value>": "LOCAL" a new
// private one, "CURRENT" the thread's, "" or "GLOBAL" the process's
// (those three in any case), "ORB:<id>" (exactly so) that ORB's.
// CORBA::BAD_PARAM for an unknown value or ORB id, CORBA::NO_MEMORY.
QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt>
find_orb_context(const QEL_String_Base<char> &orbconfig_string);

} // namespace ZOT

#endif // ZOT_ORB_INIT_H
