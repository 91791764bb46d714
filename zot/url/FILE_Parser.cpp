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
// The one form read: "file://" and the name.
const char name_prefix[] = "file://";
const size_t name_offset = sizeof name_prefix - 1;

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
  // Any other form names no file for certain: "file:self.ior" must not
  // open "lf.ior", nor "file:XX/etc/x" the file "/etc/x".
  if (std::strncmp(ior, name_prefix, name_offset) != 0 ||
      ior[name_offset] == '\0')
    throw CORBA::INV_OBJREF(CORBA::SystemException::_zot_minor_code(0, EINVAL),
                            CORBA::COMPLETED_NO);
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
