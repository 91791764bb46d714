#include "zot/url/FILE_Parser.h"

#include <cstdio>
#include <cstring>

#include "qel/Allocator.h"
#include "qel/Read_Buffer.h"
#include "zot/orb/ORB.h"
#include "zot/policies/Object.h"

namespace {

const char prefix[] = "file:";
// "file:" and the two characters taken for "//".
const size_t name_offset = sizeof prefix - 1 + 2;

// Gives the buffer back to the reader's allocator, also when parsing
// raises.
struct Read_Text {
  QEL_Read_Buffer &reader;
  char *text;
  ~Read_Text() {
    if (text != nullptr)
      reader.alloc()->free(text);
  }
};

} // namespace

bool ZOT_FILE_Parser::match_prefix(const char *ior_string) const {
  return std::strncmp(ior_string, prefix, sizeof prefix - 1) == 0;
}

CORBA::Object_ptr ZOT_FILE_Parser::parse_string(const char *ior,
                                                CORBA::ORB_ptr orb) {
  if (std::strlen(ior) < name_offset)
    return CORBA::Object::_nil();
  FILE *const stream = std::fopen(ior + name_offset, "r");
  if (stream == nullptr)
    return CORBA::Object::_nil();
  QEL_Read_Buffer reader(stream, true);
  // Every line feed becomes a NUL: the text ends with the first line.
  Read_Text read{reader, reader.read(EOF, '\n', '\0')};
  if (read.text == nullptr)
    return CORBA::Object::_nil();
  return orb->string_to_object(read.text);
}

QEL_STATIC_SVC_DEFINE(ZOT_FILE_Parser, "FILE_Parser", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_FILE_Parser)
