// The naming context: options, the choice of name space, forwarding.

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "qel/MMAP_Memory_Pool.h"
#include "qel/Name_Request_Reply.h"
#include "qel/Naming_Context.h"
#include "qel/Dynamic_Service_T.h"
#include "qel/Service_Config.h"
#include "qel/OS_NS_unistd.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/Loopback_Listener.h"
#include "support/Stderr_Capture.h"
#include "support/Temp_Dir.h"

namespace {

// An argument vector that owns its texts.
struct Args {
  // argv_ points into the strings of words_, so words_ must not be changed once the constructor
  // has run, and a copied Args would still point into the original. The closing null pointer
  // follows the convention for argv and is not counted by argc().
  explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string &w : words_)
      argv_.push_back(&w[0]);
    argv_.push_back(nullptr);
  }
  int argc() const { return int(words_.size()); }
  char **argv() { return argv_.data(); }

  std::vector<std::string> words_;
  std::vector<char *> argv_;
};

std::string host_name() {
  char name[65] = {};
  QEL_OS::hostname(name, sizeof name);
  return name;
}

// Parses in a child (the parser re-opens the process's logger) and reports
// through its exit status what `check` makes of the options.
template <class CHECK> int parsed(std::vector<std::string> words, CHECK check) {
  // The child's exit status is 0 when `check` accepts the options and 1 when it does not, so a
  // caller expects 0.
  return qel_test::run_in_child([&] {
    QEL_Name_Options options;
    Args args(words);
    options.parse_args(args.argc(), args.argv());
    return check(options) ? 0 : 1;
  });
}

TEST(Name_Options, DefaultsAndParsing) {
  QEL_Name_Options options;
  EXPECT_EQ(20002, options.nameserver_port());
  EXPECT_STREQ("localhost", options.nameserver_host());
  EXPECT_STREQ("localnames", options.database());
  EXPECT_EQ(QEL_Naming_Context::PROC_LOCAL, options.context());
  // The casts to void* make the test library compare and print plain addresses; a char* would be
  // printed as text, which means reading memory at that address.
  EXPECT_EQ(static_cast<void *>(QEL_DEFAULT_BASE_ADDR),
            static_cast<void *>(options.base_address()));
  ASSERT_NE(nullptr, options.namespace_dir());
  EXPECT_EQ('/',
            options.namespace_dir()[std::strlen(options.namespace_dir()) - 1]);

  struct Case {
    std::vector<std::string> words;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    bool (*check)(const QEL_Name_Options &);
  } const cases[] = {
      {{"/usr/bin/prog"},
       [](const QEL_Name_Options &o) {
         // The last part of the program's path becomes both the process name and the database
         // name, in place of the default "localnames".
         return std::strcmp(o.database(), "prog") == 0 &&
                std::strcmp(o.process_name(), "prog") == 0 &&
                o.context() == QEL_Naming_Context::PROC_LOCAL;
       }},
      {{"p", "-c", "NET_LOCAL", "-h", "server", "-p", "9000", "-s", "db"},
       [](const QEL_Name_Options &o) {
         return o.context() == QEL_Naming_Context::NET_LOCAL &&
                std::strcmp(o.nameserver_host(), "server") == 0 &&
                o.nameserver_port() == 9000 &&
                std::strcmp(o.database(), "db") == 0;
       }},
      {{"p", "-c", "net_local"},
       [](const QEL_Name_Options &o) {
         // Context names are matched by case: "net_local" is not recognised and the default stays.
         return o.context() == QEL_Naming_Context::PROC_LOCAL;
       }},
      {{"p", "-P", "/a/b/name", "-l", "/dir", "-b", "0x1000", "-T", "x"},
       [](const QEL_Name_Options &o) {
         // -P keeps only the last path component, while -l is taken as given, with no slash added.
         // The address is read as a decimal number: "0x1000" stops at the x and gives null, where
         // "4096" in the next case gives 4096.
         return std::strcmp(o.process_name(), "name") == 0 &&
                std::strcmp(o.namespace_dir(), "/dir") == 0 &&
                o.base_address() == nullptr;
       }},
      {{"p", "-b", "4096", "-d", "-v", "-r"},
       [](const QEL_Name_Options &o) {
         return o.base_address() == reinterpret_cast<char *>(4096) &&
                o.debug() && o.verbose() && o.use_registry();
       }},
  };
  for (const Case &c : cases)
    EXPECT_EQ(0, parsed(c.words, c.check)) << c.words[1 % c.words.size()];
}

TEST(Name_Options, UnknownOptionsPrintTheUsage) {
  const std::string err = qel_test::stderr_of([] {
    QEL_Name_Options options;
    Args args({"prog", "-x"});
    options.parse_args(args.argc(), args.argv());
    return 0;
  });
  // The usage starts with argv[0], here "prog", so the match covers the program name and the first
  // options.
  EXPECT_NE(std::string::npos,
            err.find("prog\n\t[-d] (enable debugging)\n\t[-h nameserver host]"))
      << err;
  EXPECT_NE(std::string::npos, err.find("\t[-r] (use Win32 Registry)\n"));
}

TEST(Naming_Context, InfoReturnsTheWholeLength) {
  QEL_Naming_Context context;
  // Ten bytes take nine characters and a terminator. The return value is still the full 60, so a
  // caller can tell that the text was cut.
  char buffer[10];
  char *text = buffer;
  EXPECT_EQ(60, context.info(&text, sizeof buffer));
  EXPECT_STREQ("QEL_Namin", buffer);
  // Given a null pointer, info allocates the buffer itself, and the caller must release it with
  // delete[].
  char *copy = nullptr;
  EXPECT_EQ(60, context.info(&copy));
  EXPECT_STREQ("QEL_Naming_Context\t#Proxy for making calls to a Name Server\n",
               copy);
  delete[] copy;
}

TEST(Naming_Context, WithoutANameSpaceOperationsFail) {
  QEL_Naming_Context context;
  // Neither init nor open has run, so there is no name space to forward to, and the call must fail
  // with EINVAL.
  errno = 0;
  EXPECT_EQ(-1, context.bind("a", "b"));
  EXPECT_EQ(EINVAL, errno);
  QEL_WString_Set names;
  EXPECT_EQ(-1, context.list_names(names, ""));
}

// In children: init re-opens the logger and the local name space wants
// the current directory for its allocator's lock.
class Naming_Context_Init : public ::testing::Test {
protected:
  // Runs `check` on an initialised context and returns the child's exit status: 10 when the
  // directory change fails, 11 when init fails, otherwise the result of `check`. Checks should
  // therefore return neither 10 nor 11.
  int init_in_child(std::vector<std::string> words,
                    int (*check)(QEL_Naming_Context &)) {
    return qel_test::run_in_child([&] {
      // The working directory and TMPDIR are changed in the child only, before the context is
      // made, so the parent keeps its own.
      if (::chdir(dir_.path().c_str()) != 0)
        return 10;
      ::setenv("TMPDIR", dir_.path().c_str(), 1);
      QEL_Naming_Context context;
      Args args(words);
      if (context.init(args.argc(), args.argv()) != 0)
        return 11;
      return check(context);
    });
  }
  qel_test::TempDir dir_;
};

TEST_F(Naming_Context_Init, ProgramPathAloneOpensALocalSpaceNamedAfterIt) {
  EXPECT_EQ(
      0, init_in_child({"/some/where/naming_prog"}, [](QEL_Naming_Context &c) {
        // resolve hands back arrays that the caller must release with delete[].
        char *value = nullptr, *type = nullptr;
        if (c.bind("n", "", "t") != 0 || c.resolve("n", value, type) != 0)
          return 1;
        // An empty value narrows to "".
        const bool ok = std::strcmp(value, "") == 0;
        delete[] value;
        delete[] type;
        // A failed resolve must leave the caller's value pointer as it was, so that a caller does
        // not release something it was never given.
        char *untouched = nullptr;
        if (c.resolve("m", untouched, type) != -1 || untouched != nullptr)
          return 2;
        return ok ? 0 : 3;
      }));
  EXPECT_TRUE(qel_test::exists(dir_.file("naming_prog")));
}

TEST_F(Naming_Context_Init, NetLocalWithThisHostStaysLocal) {
  // When the host given is this machine's own name, NET_LOCAL opens a local database: bind
  // succeeds with no server running, and the file appears in the directory.
  EXPECT_EQ(0, init_in_child({"prog", "-c", "NET_LOCAL", "-h", host_name()},
                             [](QEL_Naming_Context &c) {
                               return c.bind("a", "b") == 0 ? 0 : 1;
                             }));
  EXPECT_TRUE(qel_test::exists(dir_.file("prog")));
}

// An error record this thread logged before does not fail the open.
TEST_F(Naming_Context_Init, AnEarlierErrorDoesNotFailOpen) {
  const int status = qel_test::run_in_child([this] {
    if (::chdir(dir_.path().c_str()) != 0)
      return 10;
    QEL_Naming_Context context;
    // open is called without init, so no options are parsed. The directory has to be set by hand,
    // and the database keeps its default name "localnames".
    context.name_options()->namespace_dir(dir_.path().c_str());
    // Puts a failure status in this thread's log record before the open, which must report only
    // errors of its own.
    QEL_Log_Msg::instance()->op_status(-1);
    return context.open(QEL_Naming_Context::NODE_LOCAL, 1);
  });
  EXPECT_EQ(0, status);
  EXPECT_TRUE(qel_test::exists(dir_.file("localnames")));
}

TEST_F(Naming_Context_Init, RegistryFails) {
  // stderr_of fills in the status from the inner child; -1 stands until then. The expected 11 is
  // init_in_child's code for a failed init.
  int status = -1;
  const std::string err = qel_test::stderr_of(
      [this] {
        return init_in_child({"prog", "-r"},
                             [](QEL_Naming_Context &) { return 0; });
      },
      &status);
  EXPECT_EQ(11, status);
  EXPECT_NE(std::string::npos, err.find("NAME_SPACE::NAME_SPACE\n")) << err;
}

TEST(Naming_Context_Remote, NetLocalWithAnAddressReachesTheServer) {
  qel_test::Loopback_Listener listener;
  ASSERT_NE(0, listener.port());
  Args args({"prog", "-c", "NET_LOCAL", "-h", "127.0.0.1", "-p",
             std::to_string(listener.port())});
  // The child is the client and the parent plays the server. The listener exists before the child
  // starts, so the port is already known when the arguments are built.
  const pid_t child = qel_test::spawn([&] {
    QEL_Naming_Context context;
    if (context.init(args.argc(), args.argv()) != 0)
      return 1;
    errno = 0;
    // The server's answer reaches the caller unchanged: status -1 becomes the return value and the
    // error number becomes errno.
    return context.bind("a", "b") == -1 && errno == EEXIST ? 0 : 2;
  });
  ASSERT_NE(-1, child);
  ASSERT_TRUE(listener.accept());
  QEL_Name_Reply reply;
  reply.status(-1);
  reply.errnum(EEXIST);
  unsigned char image[QEL_Name_Reply::SIZE];
  reply.encode(image);
  // The reply is written before the request is read. That works because it waits in the socket
  // until the child, having sent its request, reads it.
  ASSERT_EQ(12, ::write(listener.peer(), image, sizeof image));
  // 36 header bytes, one 4-byte character each for name and value, and nothing for the empty type:
  // 44.
  const std::vector<unsigned char> request = listener.read(36 + 8);
  ASSERT_EQ(44u, request.size()); // bind of "a" to "b" with type ""
  // Byte 7 is the low byte of the message type, a big-endian word at bytes 4 to 7; 1 is BIND.
  EXPECT_EQ(1, request[7]);
  // Wait only after the reply has been sent: the child's bind does not return until it has an
  // answer.
  EXPECT_EQ(0, qel_test::wait_child(child));
}

} // namespace

namespace {

// The configurator offers the naming context to "static" directives.
TEST(Naming_Context_Service, StaticDirectiveOpensIt) {
  qel_test::TempDir dir;
  const std::string directive =
      "static QEL_Naming_Context \"naming -l " + dir.path() + " -s db\"";
  const int status = qel_test::run_in_child([&] {
    qel_test::Quiet_Log quiet;
    if (::chdir(dir.path().c_str()) != 0)
      return 10;
    // 0 means that the descriptor was found. It has to be registered before a "static" directive
    // can name it.
    if (QEL_Service_Config::current()->find_static_svc_descriptor(
            "QEL_Naming_Context") != 0)
      return 1;
    // The configurator takes writable char pointers, so the directive is copied into a local
    // string that outlives the call.
    std::string text = directive;
    char prog[] = "prog", y[] = "-y", S[] = "-S";
    char *argv[] = {prog, y, S, &text[0]};
    if (QEL_Service_Config::open(4, argv, nullptr, true, true) != 0)
      return 2;
    QEL_Naming_Context *context =
        QEL_Dynamic_Service<QEL_Naming_Context>::instance("QEL_Naming_Context");
    if (context == nullptr)
      return 3;
    // Bind works only on a context that has opened a name space, so success shows that the
    // directive's options reached this instance.
    return context->bind("a", "b") == 0 ? 0 : 4;
  });
  EXPECT_EQ(0, status);
  EXPECT_TRUE(qel_test::exists(dir.file("db")));
}

} // namespace
