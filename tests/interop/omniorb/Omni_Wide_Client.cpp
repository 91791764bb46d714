// An omniORB client of the Wide interface (tests/interop/idl/Wide.idl),
// the independent peer that sends wide characters to our server.
//
//   omni_wide_client [-ORB options...] <reference> <command>
//
// -ORB options go to omniORB (for example "-ORBmaxGIOPVersion 1.1").
// Commands:
//   table      echo_wstring and echo_wchars of every text of
//              support/Wide_Cases.h; prints one line per failed check,
//              exits 0 when every check held
//   shutdown   calls shutdown()
// Exits 1 on a CORBA exception, printing its name and, for a system
// exception, "minor 0x<code>" on standard output.

#include <cstdio>
#include <string>

#include "Wide.hh"
#include "support/Wide_Cases.h"

namespace {

int failures = 0;

void check(bool good, const std::string &what) {
  if (!good) {
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
  }
}

int run_table(Demo::Wide_ptr wide) {
  for (const zot_test::Wide_Case &c : zot_test::wide_cases()) {
    CORBA::WString_var back = wide->echo_wstring(c.text.c_str());
    check(c.text == static_cast<const CORBA::WChar *>(back.in()),
          std::string("echo_wstring ") + c.name);
    Demo::WChars chars;
    chars.length(static_cast<CORBA::ULong>(c.text.size()));
    for (CORBA::ULong i = 0; i < chars.length(); ++i)
      chars[i] = c.text[i];
    Demo::WChars_var echoed = wide->echo_wchars(chars);
    std::wstring text;
    for (CORBA::ULong i = 0; i < echoed->length(); ++i)
      text += echoed[i];
    check(c.text == text, std::string("echo_wchars ") + c.name);
  }
  return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    if (argc < 3) {
      std::fprintf(stderr, "usage: %s [-ORB options] <reference> <command>\n",
                   argv[0]);
      return 1;
    }
    CORBA::Object_var obj = orb->string_to_object(argv[1]);
    Demo::Wide_var wide = Demo::Wide::_unchecked_narrow(obj);
    const std::string command = argv[2];
    int result = 1;
    if (command == "table")
      result = run_table(wide);
    else if (command == "shutdown") {
      wide->shutdown();
      result = 0;
    } else
      std::fprintf(stderr, "omni_wide_client: unknown command %s\n",
                   command.c_str());
    orb->destroy();
    return result;
  } catch (const CORBA::SystemException &ex) {
    std::printf("%s minor 0x%lx\n", ex._name(),
                static_cast<unsigned long>(ex.minor()));
    return 1;
  } catch (const CORBA::Exception &ex) {
    std::printf("%s\n", ex._name());
    return 1;
  }
}
