#ifndef ZOT_FILE_PARSER_H
#define ZOT_FILE_PARSER_H

// "file://<name>": the reference written on the first line of a file, in
// any form string_to_object reads ("file:///abs/ref.ior" names
// "/abs/ref.ior", "file://ref.ior" "ref.ior" in the working directory). A
// file that cannot be read, or an empty one, gives nil.

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/IOR_Parser.h"

class ZOT_FILE_Parser : public ZOT_IOR_Parser {
public:
  bool match_prefix(const char *ior_string) const override;
  // The name is all that follows "file://". CORBA::INV_OBJREF (EINVAL)
  // for any other form ("file:name", "file:/name", no name) and when
  // files name files more than four deep.
  CORBA::Object_ptr parse_string(const char *ior, CORBA::ORB_ptr orb) override;
};

QEL_STATIC_SVC_DECLARE(ZOT_FILE_Parser)
QEL_FACTORY_DECLARE(ZOT_FILE_Parser)

#endif // ZOT_FILE_PARSER_H
