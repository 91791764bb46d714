// A real svc.conf from end to end: opened through the configurator's
// options, with services linked in and loaded from a fixture library by
// name, changed by later directives, and finalised in order at close.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Recorder.h"
#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/Library_Mapped.h"
#include "support/Arg_Vector.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"

namespace {

class Linked_Service : public qel_fx::Recording_Service {
public:
  Linked_Service() : Recording_Service("linked") {}
};

} // namespace

QEL_FACTORY_DEFINE(Linked_Service)

namespace {

typedef QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> Gestalt_Ptr;

const std::string fixtures = QEL_FIXTURE_DIR;

using qel_test::mapped;

void write_file(const std::string &path, const std::string &text) {
  FILE *file = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, file);
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

// Opens with options as a program passes them.
int open_with(QEL_Service_Gestalt &gestalt, qel_test::Arg_Vector args) {
  if (gestalt.parse_args(args.argc(), args.argv()) != 0)
    return -1;
  qel_test::Quiet_Log quiet;
  return gestalt.open_i("prog", nullptr, gestalt.no_static_svcs(), true, true);
}

int lookup(const Gestalt_Ptr &gestalt, const char *name) {
  return gestalt->current_service_repository()->find(name);
}

QEL_Static_Svc_Descriptor linked = {"Linked", SVC_OBJ_T, _make_Linked_Service,
                                    DELETE_OBJECT | DELETE_SELF, 0};

const std::string streams_library = fixtures + "/libqel_fx_streams.so";
// Where the stream fixtures are found: "<path>:" before a factory name.
const std::string streams_at = fixtures + "/qel_fx_streams:";

// A stream directive for Fx_Stream with the modules A and B ("a", "b").
std::string stream_of_a_and_b() {
  return "stream dynamic Fx_Stream STREAM * " + streams_at +
         "_make_Fx_Stream() active {\n"
         "  dynamic A Module * " +
         streams_at + "_make_Fx_Module() \"a\"\n" + "  dynamic B Module * " +
         streams_at + "_make_Fx_Module() \"b\"\n" + "}\n";
}

QEL_Stream_Type *stream_type(const Gestalt_Ptr &gestalt, const char *name) {
  QEL_Service_Type *record = nullptr;
  if (gestalt->current_service_repository()->find(name, &record) == -1)
    return nullptr;
  return dynamic_cast<QEL_Stream_Type *>(record->type());
}

TEST(Svc_Conf, AConfigurationFileFromOpeningToClose) {
  qel_fx_clear();
  const std::string library = fixtures + "/libqel_fx_services.so";
  ASSERT_FALSE(mapped(library));
  qel_test::TempDir dir;
  const std::string conf = dir.file("svc.conf");
  write_file(conf, "# Linked into the program, started with its parameters.\n"
                   "static Linked \"linked -v 2\"\n"
                   "\n"
                   "# Loaded by name from a library, with arguments.\n"
                   "dynamic Loaded Service_Object * " +
                       fixtures +
                       "/qel_fx_services:_make_Fx_Service() active\n"
                       "    \"dyn 'one arg' two\"\n"
                       "dynamic Passing Service_Object * " +
                       fixtures +
                       "/qel_fx_services:_make_Fx_Service() \"passing\"\n"
                       "suspend Loaded\n"
                       "resume Loaded\n"
                       "remove Passing\n"
                       "suspend Linked\n");

  Gestalt_Ptr gestalt(new QEL_Service_Gestalt(32, true, true));
  ASSERT_EQ(0, gestalt->insert(&linked));
  ASSERT_EQ(0, open_with(*gestalt, {"prog", "-y", "-f", conf}));
  EXPECT_STREQ("linked:init,-v,2 dyn:init,one arg,two passing:init "
               "dyn:suspend dyn:resume passing:fini passing:dtor "
               "linked:suspend ",
               qel_fx_events());
  EXPECT_EQ(0, lookup(gestalt, "Loaded"));
  EXPECT_EQ(-1, lookup(gestalt, "Passing"));
  EXPECT_EQ(-2, lookup(gestalt, "Linked"));
  EXPECT_TRUE(mapped(library));

  // Closing finalises newest first: the loaded service, what its library
  // registered while it loaded, and the library (with the object it
  // exports) goes with its last reference; then the linked service.
  qel_fx_clear();
  EXPECT_EQ(0, gestalt->close());
  EXPECT_STREQ("dyn:fini dyn:dtor loaded:dtor fx:dtor linked:fini "
               "linked:dtor ",
               qel_fx_events());
  EXPECT_FALSE(mapped(library));
}

// A file with a service linked in, a service loaded by name with its
// arguments and a stream of two modules from a library; the stream and its
// modules changed by later directives, and everything finalised in order at
// close.
TEST(Svc_Conf, AStreamWithTwoModules) {
  qel_fx_clear();
  ASSERT_FALSE(mapped(streams_library));
  qel_test::TempDir dir;
  const std::string conf = dir.file("svc.conf");
  write_file(conf, "static Linked \"linked\"\n"
                   "dynamic Loaded Service_Object * " +
                       fixtures +
                       "/qel_fx_services:_make_Fx_Service() active\n"
                       "    \"dyn 'one arg' two\"\n" +
                       stream_of_a_and_b() +
                       "suspend Fx_Stream\n"
                       "resume Fx_Stream\n");
  Gestalt_Ptr gestalt(new QEL_Service_Gestalt(32, true, true));
  ASSERT_EQ(0, gestalt->insert(&linked));
  ASSERT_EQ(0, open_with(*gestalt, {"prog", "-y", "-f", conf}));
  // The modules start in the order of writing, reader before writer, and
  // are pushed in that order: the last one pushed heads the stream, and
  // the stream suspends and resumes its modules from there.
  EXPECT_STREQ("linked:init dyn:init,one arg,two A:reader:init,a "
               "A:writer:init,a B:reader:init,b B:writer:init,b "
               "B:reader:suspend B:writer:suspend A:reader:suspend "
               "A:writer:suspend B:reader:resume B:writer:resume "
               "A:reader:resume A:writer:resume ",
               qel_fx_events());
  QEL_Stream_Type *stream = stream_type(gestalt, "Fx_Stream");
  ASSERT_NE(nullptr, stream);
  ASSERT_NE(nullptr, stream->find("A"));
  ASSERT_NE(nullptr, stream->find("B"));
  EXPECT_EQ(stream->find("A"), stream->find("B")->link());
  EXPECT_TRUE(mapped(streams_library));

  // A module the stream holds cannot be pushed again; suspend in a body
  // acts on the module it names.
  qel_fx_clear();
  {
    qel_test::Quiet_Log quiet;
    EXPECT_EQ(1, gestalt->process_directive("stream Fx_Stream { static A }"));
    EXPECT_NE(std::string::npos, quiet.text().find("Problem with static"));
    EXPECT_EQ(0, gestalt->process_directive(
                     "stream Fx_Stream { suspend B resume B remove A }"));
  }
  EXPECT_STREQ("B:reader:suspend B:writer:suspend B:reader:resume "
               "B:writer:resume ",
               qel_fx_events());
  EXPECT_EQ(nullptr, stream->find("A"));
  ASSERT_NE(nullptr, stream->find("B"));
  EXPECT_EQ(nullptr, stream->find("B")->link());

  // Closing finalises newest first: each module (its tasks once; it leaves
  // the stream first), the stream, the loaded service and its library, and
  // the linked service; the streams' library goes with its last user.
  qel_fx_clear();
  EXPECT_EQ(0, gestalt->close());
  const std::string closed = qel_fx_events();
  for (const char *step :
       {"A:reader:fini", "A:writer:fini", "B:reader:fini", "B:writer:fini"}) {
    const size_t first = closed.find(step);
    EXPECT_NE(std::string::npos, first) << step << " in " << closed;
    EXPECT_EQ(std::string::npos, closed.find(step, first + 1)) << closed;
  }
  EXPECT_EQ("B:reader:fini B:writer:fini A:reader:fini A:writer:fini "
            "dyn:fini dyn:dtor loaded:dtor fx:dtor linked:fini linked:dtor ",
            closed);
  EXPECT_FALSE(mapped(streams_library));
}

// A module service removed by name leaves its stream first: the stream
// goes on without it and closes cleanly.
TEST(Svc_Conf, RemovingAModuleServiceTakesItOutOfItsStream) {
  qel_fx_clear();
  qel_test::TempDir dir;
  const std::string conf = dir.file("svc.conf");
  write_file(conf, stream_of_a_and_b());
  Gestalt_Ptr gestalt(new QEL_Service_Gestalt(32, true, true));
  ASSERT_EQ(0, open_with(*gestalt, {"prog", "-f", conf}));
  QEL_Stream_Type *stream = stream_type(gestalt, "Fx_Stream");
  ASSERT_NE(nullptr, stream);

  qel_fx_clear();
  ASSERT_EQ(0, gestalt->process_directive("remove B"));
  EXPECT_STREQ("B:reader:fini B:writer:fini ", qel_fx_events());
  EXPECT_EQ(nullptr, stream->find("B"));
  ASSERT_NE(nullptr, stream->find("A"));

  // The stream suspends what it still holds.
  qel_fx_clear();
  ASSERT_EQ(0, gestalt->process_directive("suspend Fx_Stream"));
  EXPECT_STREQ("A:reader:suspend A:writer:suspend ", qel_fx_events());

  qel_fx_clear();
  EXPECT_EQ(0, gestalt->close());
  EXPECT_STREQ("A:reader:fini A:writer:fini ", qel_fx_events());
  EXPECT_FALSE(mapped(streams_library));
}

// A directive whose parameter string the scanner refuses is not run: its
// library is not loaded and no service starts without its parameters.
TEST(Svc_Conf, ADirectiveWithARefusedStringIsNotRun) {
  const std::string library = fixtures + "/libqel_fx_services.so";
  const std::string dynamic_q = "dynamic Q Service_Object * " + fixtures +
                                "/qel_fx_services:_make_Fx_Service() ";
  const struct {
    const char *fault;
    std::string text;
  } cases[] = {
      {"Unable to find the end of the string", dynamic_q + "\"-n 3"},
      {"token longer than 4096 bytes",
       dynamic_q + '"' + std::string(1 << 20, 'n') + '"'},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault);
    qel_fx_clear();
    ASSERT_FALSE(mapped(library));
    Gestalt_Ptr gestalt(new QEL_Service_Gestalt(32, true, true));
    {
      qel_test::Quiet_Log quiet;
      EXPECT_EQ(1, gestalt->process_directive(c.text.c_str()));
      EXPECT_NE(std::string::npos, quiet.text().find(c.fault));
    }
    EXPECT_EQ(-1, lookup(gestalt, "Q"));
    EXPECT_STREQ("", qel_fx_events());
    EXPECT_FALSE(mapped(library));
    EXPECT_EQ(0, gestalt->close());
  }
}

// A quoted string runs to the last quote of its kind on its line: two
// directives on one line whose parameters use the same quotes make one
// directive, whose single parameter word holds all of the second, without
// an error.
TEST(Svc_Conf, AStringRunsToTheLastQuoteOfItsKindOnItsLine) {
  const std::string located =
      " Service_Object * " + fixtures + "/qel_fx_services:_make_Fx_Service() ";
  const struct {
    std::string text;
    std::string events;
    int b_found;
  } cases[] = {
      {"dynamic A" + located + "\"x\" dynamic B" + located + "\"y\"",
       "x dynamic B" + located + "y:init ", -1},
      {"dynamic A" + located + "'x' dynamic B" + located + "\"y\"",
       "x:init y:init ", 0},
      {"dynamic A" + located + "\"x\"\ndynamic B" + located + "\"y\"",
       "x:init y:init ", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    qel_fx_clear();
    Gestalt_Ptr gestalt(new QEL_Service_Gestalt(32, true, true));
    {
      qel_test::Quiet_Log quiet;
      EXPECT_EQ(0, gestalt->process_directive(c.text.c_str()));
      EXPECT_EQ("", quiet.text());
    }
    EXPECT_EQ(c.events, qel_fx_events());
    EXPECT_EQ(0, lookup(gestalt, "A"));
    EXPECT_EQ(c.b_found, lookup(gestalt, "B"));
    EXPECT_EQ(0, gestalt->close());
  }
}

} // namespace
