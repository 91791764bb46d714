#include "zot/url/FILE_Parser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qel/Allocator.h"
#include "qel/Read_Buffer.h"
#include "zot/orb/ORB.h"
#include "zot/policies/Object.h"
#include "zot/types/SystemException.h"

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

// How many "file:" references this thread is reading one inside another:
// a file naming itself, or files naming each other, would otherwise
// recurse until the descriptors or the stack run out.
thread_local int nesting = 0;
constexpr int max_nesting = 4;

struct Nesting_Guard {
  Nesting_Guard() {
    if (nesting == max_nesting)
      throw CORBA::INV_OBJREF(
          CORBA::SystemException::_zot_minor_code(0, EINVAL),
          CORBA::COMPLETED_NO);
    ++nesting;
  }
  ~Nesting_Guard() { --nesting; }
  Nesting_Guard(const Nesting_Guard &) = delete;
  Nesting_Guard &operator=(const Nesting_Guard &) = delete;
};

} // namespace

bool ZOT_FILE_Parser::match_prefix(const char *ior_string) const {
  return std::strncmp(ior_string, prefix, sizeof prefix - 1) == 0;
}

CORBA::Object_ptr ZOT_FILE_Parser::parse_string(const char *ior,
                                                CORBA::ORB_ptr orb) {
  if (std::strlen(ior) < name_offset)
    return CORBA::Object::_nil();
  const Nesting_Guard nested;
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
