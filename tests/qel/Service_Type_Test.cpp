// Service records and type implementations: finalisation exactly once and
// in order, what happens to the object, descriptions, and the factories.
#include "qel/Service_Type.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Recorder.h"
#include "qel/QEL.h"
#include "qel/Service_Config.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Static_Svc_Descriptor.h"
#include "qel/Stream_T.h"
#include "support/Library_Mapped.h"
#include "support/Log_Capture.h"
#include "support/Stderr_Capture.h"

namespace {

using qel_fx::Recording_Service;

class Typed_Service : public Recording_Service {
public:
  Typed_Service() : Recording_Service("typed") {}
};

} // namespace

QEL_FACTORY_DEFINE(Typed_Service)

namespace {

std::string plain_library() {
  return std::string(QEL_FIXTURE_DIR) + "/qel_fx_plain";
}

using qel_test::mapped;

const std::string plain_file =
    std::string(QEL_FIXTURE_DIR) + "/libqel_fx_plain.so";

void gobble_recorded(void *object) {
  qel_fx_record("gobbler");
  delete static_cast<QEL_Service_Object *>(object);
}

// A service record of a recording service made with flags 3, the given
// destroy function, and a reference to the plain fixture library.
QEL_Service_Type *service_record(Recording_Service *service, gobbler destroy) {
  QEL_Service_Object *object = service;
  QEL_Service_Type_Impl *impl = QEL_Service_Config::create_service_type_impl(
      "svc", SVC_OBJ_T, object, DELETE_OBJECT | DELETE_SELF, destroy);
  return new QEL_Service_Type("svc", impl, QEL_DLL(plain_library().c_str()),
                              true);
}

TEST(Service_Type, FiniRunsOnceInOrderAndGivesTheLibraryBack) {
  qel_fx_clear();
  QEL_Service_Type *record =
      service_record(new Recording_Service("r"), gobble_recorded);
  ASSERT_TRUE(mapped(plain_file));
  char label[] = "r", arg[] = "x";
  char *argv[] = {label, arg, nullptr};
  EXPECT_EQ(0, record->type()->init(2, argv));

  EXPECT_EQ(0, record->fini());
  EXPECT_TRUE(record->fini_called());
  EXPECT_EQ(nullptr, record->type());
  EXPECT_STREQ("r:init,x r:fini gobbler r:dtor ", qel_fx_events());
  EXPECT_FALSE(mapped(plain_file));

  // Again, and when the record is deleted: nothing more happens.
  EXPECT_EQ(0, record->fini());
  delete record;
  EXPECT_STREQ("r:init,x r:fini gobbler r:dtor ", qel_fx_events());
}

TEST(Service_Type, AnObjectWhoseInitFailedIsDestroyedButNotFinalised) {
  qel_fx_clear();
  QEL_Service_Type *never =
      service_record(new Recording_Service("never"), gobble_recorded);
  QEL_Service_Type *failed =
      service_record(new Recording_Service("failed"), gobble_recorded);
  char label[] = "failed", fail[] = "fail";
  char *argv[] = {label, fail, nullptr};
  EXPECT_EQ(-1, failed->type()->init(2, argv));
  delete never;
  delete failed;
  EXPECT_STREQ("failed:init,fail gobbler never:dtor gobbler failed:dtor ",
               qel_fx_events());

  QEL_Service_Type empty("empty", nullptr, QEL_DLL(), true);
  EXPECT_EQ(1, empty.fini());
  EXPECT_EQ(0, empty.fini());
}

TEST(Service_Type, WithoutADestroyFunctionTheObjectIsLeftToItsOwner) {
  qel_fx_clear();
  {
    // Freeing this object's storage would be freeing the stack.
    Recording_Service owned("owned");
    QEL_Service_Type *record = service_record(&owned, nullptr);
    char label[] = "owned";
    char *argv[] = {label, nullptr};
    EXPECT_EQ(0, record->type()->init(1, argv));
    delete record;
    EXPECT_STREQ("owned:init owned:fini ", qel_fx_events());
  }
  EXPECT_STREQ("owned:init owned:fini owned:dtor ", qel_fx_events());
}

TEST(Service_Type, SuspendAndResumeMarkTheRecord) {
  qel_fx_clear();
  QEL_Service_Type *record =
      service_record(new Recording_Service("s"), gobble_recorded);
  EXPECT_EQ(0, record->suspend());
  EXPECT_FALSE(record->active());
  EXPECT_EQ(0, record->resume());
  EXPECT_TRUE(record->active());
  record->name("renamed");
  EXPECT_STREQ("renamed", record->name());
  delete record;
  EXPECT_STREQ("s:suspend s:resume gobbler s:dtor ", qel_fx_events());
}

TEST(Service_Type, AdoptedLibraryHandleGoesWithTheRecord) {
  void *handle = ::dlopen(plain_file.c_str(), RTLD_LAZY);
  ASSERT_NE(nullptr, handle);
  {
    QEL_Service_Type record("adopted", nullptr, handle, true);
    EXPECT_EQ(handle, record.dll().get_handle());
  }
  EXPECT_FALSE(mapped(plain_file));
}

TEST(Service_Type, DumpDescribesTheRecord) {
  int status = -1;
  const std::string line = qel_test::stderr_of(
      [] {
        QEL_Service_Type record("dumped", nullptr, QEL_DLL(), false);
        record.dump();
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, line.find("// [ST] dump, this="));
  EXPECT_NE(std::string::npos, line.find(", name=dumped, type="));
  EXPECT_NE(std::string::npos, line.find(", active=0\n"));
}

TEST(Service_Type, ImplementationsByTypeCode) {
  struct Case {
    int code;
    const char *info; // the description of a module or stream, or null
  };
  const Case cases[] = {{MODULE_T, "m\t # QEL_Module\n"},
                        {STREAM_T, "m\t # STREAM\n"},
                        {SVC_OBJ_T, nullptr}};
  for (const Case &c : cases) {
    QEL_Service_Type_Impl *impl = QEL_Service_Config::create_service_type_impl(
        "m", c.code, nullptr, DELETE_SELF, nullptr);
    ASSERT_NE(nullptr, impl);
    EXPECT_EQ(c.code, impl->service_type());
    EXPECT_STREQ("m", impl->name());
    if (c.info != nullptr) {
      char *text = nullptr;
      EXPECT_EQ(static_cast<int>(std::strlen(c.info)), impl->info(&text, 0));
      EXPECT_STREQ(c.info, text);
      delete[] text;
    }
    impl->fini();
  }

  qel_test::Log_Capture capture;
  {
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    EXPECT_EQ(nullptr, QEL_Service_Config::create_service_type_impl(
                           "x", 999, nullptr, DELETE_SELF, nullptr));
  }
  EXPECT_EQ("unknown case\n", capture.last());
}

TEST(Service_Type, DescriptionsAreBoundedAndCut) {
  QEL_Module_Type module(nullptr, "module_name", 0);
  char small[10];
  char *target = small;
  // The whole length comes back; 9 characters and a NUL are copied.
  EXPECT_EQ(26, module.info(&target, sizeof small));
  EXPECT_STREQ("module_na", small);

  // A name longer than the description buffer is cut, not overrun.
  const std::string long_name(20000, 'n');
  QEL_Stream_Type stream(nullptr, long_name.c_str(), 0);
  char *text = nullptr;
  EXPECT_EQ(8191, stream.info(&text, 0));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(8191u, std::strlen(text));
  delete[] text;
  EXPECT_EQ(-1, stream.info(nullptr, 0));
}

typedef QEL_Stream<QEL_MT_SYNCH> Stream;
typedef QEL_Module<QEL_MT_SYNCH> Module;
using qel_fx::Recording_Task;

// Records, then refuses to be suspended or resumed.
class Refusing_Task : public Recording_Task {
public:
  int suspend() override {
    Recording_Task::suspend();
    return -1;
  }
  int resume() override {
    Recording_Task::resume();
    return -1;
  }
};

// Cannot be opened, so no stream can take its module.
class Unopenable_Task : public Recording_Task {
public:
  int open(void *) override { return -1; }
};

// A module named `name` of two tasks of type TASK, which it deletes.
template <class TASK = Recording_Task> Module *module_of(const char *name) {
  return new Module(name, new TASK, new TASK);
}

Module *module_in(const QEL_Module_Type &type) {
  return static_cast<Module *>(type.object());
}

// The names of a stream service's modules, from the head to the tail.
std::string modules_of(const QEL_Stream_Type &type) {
  std::string names;
  QEL_Stream_Iterator<QEL_MT_SYNCH> it(*static_cast<Stream *>(type.object()));
  for (const Module *module = nullptr; it.next(module) != 0; it.advance())
    names += std::string(names.empty() ? "" : " ") + module->name();
  return names;
}

// Finalises a stream service, then module services, at the end of a test.
class Finalised_At_End {
public:
  Finalised_At_End(QEL_Stream_Type &stream,
                   std::initializer_list<QEL_Module_Type *> modules)
      : stream_(stream), modules_(modules) {}
  ~Finalised_At_End() {
    stream_.fini();
    for (QEL_Module_Type *module : modules_)
      module->fini();
  }

private:
  QEL_Stream_Type &stream_;
  std::vector<QEL_Module_Type *> modules_;
};

TEST(Service_Type, StreamKeepsItsModuleListAndIgnoresModuleFailures) {
  QEL_Stream_Type stream(new Stream, "stream", DELETE_OBJECT);
  QEL_Module_Type a(module_of<Refusing_Task>("a"), "a", DELETE_OBJECT);
  QEL_Module_Type b(module_of("b"), "b", DELETE_OBJECT);
  QEL_Module_Type c(module_of("c"), "c", DELETE_OBJECT);
  const Finalised_At_End at_end(stream, {&a, &b, &c});
  EXPECT_EQ(0, stream.push(&a));
  EXPECT_EQ(0, stream.push(&b));
  EXPECT_EQ(0, stream.push(&c));
  EXPECT_EQ(&b, stream.find("b"));
  EXPECT_EQ(&a, stream.find("a"));
  EXPECT_EQ(&c, stream.find("c"));
  EXPECT_EQ(nullptr, stream.find("d"));
  EXPECT_EQ("QEL_Stream_Head c b a QEL_Stream_Tail", modules_of(stream));
  // a's own suspend fails here; the stream's does not, and reaches every
  // module, newest first (a's writer is not tried after its reader).
  qel_fx_clear();
  EXPECT_EQ(-1, a.suspend());
  EXPECT_EQ(0, stream.suspend());
  EXPECT_EQ(0, stream.resume());
  EXPECT_EQ(0, stream.init(0, nullptr));
  EXPECT_STREQ("a:reader:suspend c:reader:suspend c:writer:suspend "
               "b:reader:suspend b:writer:suspend a:reader:suspend "
               "c:reader:resume c:writer:resume b:reader:resume "
               "b:writer:resume a:reader:resume ",
               qel_fx_events());

  // Unlinked from the middle and from the end of the list, and taken out
  // of the stream with their tasks.
  EXPECT_EQ(0, stream.remove(&b));
  EXPECT_EQ(nullptr, stream.find("b"));
  EXPECT_EQ(&a, c.link());
  EXPECT_EQ(0, stream.remove(&a));
  EXPECT_EQ(nullptr, stream.find("a"));
  EXPECT_EQ(&c, stream.find("c"));
  EXPECT_EQ(nullptr, c.link());
  EXPECT_EQ("QEL_Stream_Head c QEL_Stream_Tail", modules_of(stream));
  EXPECT_NE(nullptr, module_in(b)->reader());
  // One it does not hold: nothing to do.
  EXPECT_EQ(0, stream.remove(&b));
  EXPECT_EQ("QEL_Stream_Head c QEL_Stream_Tail", modules_of(stream));
}

// Pushing a module the stream holds would make its list circular.
TEST(Service_Type, AStreamRefusesAModuleItHolds) {
  QEL_Stream_Type stream(new Stream, "stream", DELETE_OBJECT);
  QEL_Stream_Type other(new Stream, "other", DELETE_OBJECT);
  QEL_Module_Type a(module_of("a"), "a", DELETE_OBJECT);
  QEL_Module_Type b(module_of("b"), "b", DELETE_OBJECT);
  const Finalised_At_End other_at_end(other, {});
  const Finalised_At_End at_end(stream, {&a, &b});
  stream.push(&a);
  stream.push(&b);
  for (QEL_Module_Type *again : {&a, &b}) {
    errno = 0;
    EXPECT_EQ(-1, stream.push(again));
    EXPECT_EQ(EEXIST, errno);
    // Nor can another stream wire its tasks a second time.
    errno = 0;
    EXPECT_EQ(-1, other.push(again));
    EXPECT_EQ(EEXIST, errno);
  }
  // The list is as it was: b, a, and its end.
  EXPECT_EQ(&b, stream.find("b"));
  EXPECT_EQ(&a, b.link());
  EXPECT_EQ(nullptr, a.link());
  EXPECT_EQ(0, stream.suspend());
  EXPECT_EQ("QEL_Stream_Head b a QEL_Stream_Tail", modules_of(stream));
  EXPECT_EQ("QEL_Stream_Head QEL_Stream_Tail", modules_of(other));
}

// What a stream cannot hold is refused, and leaves the list and the stream
// as they were.
TEST(Service_Type, AStreamRefusesWhatItCannotHold) {
  QEL_Stream_Type stream(new Stream, "stream", DELETE_OBJECT);
  QEL_Stream_Type nameless(nullptr, "nameless", 0);
  QEL_Module_Type empty(nullptr, "empty", 0);
  QEL_Module_Type closed(module_of<Unopenable_Task>("closed"), "closed",
                         DELETE_OBJECT);
  QEL_Module_Type fine(module_of("fine"), "fine", DELETE_OBJECT);
  // Named as the stream's own head: it could never be taken out by name.
  QEL_Module_Type head(module_of("QEL_Stream_Head"), "QEL_Stream_Head",
                       DELETE_OBJECT);
  const Finalised_At_End nameless_at_end(nameless, {});
  const Finalised_At_End at_end(stream, {&closed, &fine, &head});
  struct Case {
    QEL_Stream_Type *stream;
    QEL_Module_Type *module;
    int error; // 0: the stream's own failure
  };
  const Case cases[] = {{&stream, nullptr, EINVAL},
                        {&stream, &empty, EINVAL},
                        {&nameless, &fine, EINVAL},
                        {&stream, &head, EEXIST},
                        {&stream, &closed, 0}};
  for (const Case &c : cases) {
    errno = 0;
    EXPECT_EQ(-1, c.stream->push(c.module));
    if (c.error != 0) {
      EXPECT_EQ(c.error, errno);
    }
  }
  EXPECT_EQ(nullptr, stream.find("closed"));
  EXPECT_EQ(nullptr, stream.find("QEL_Stream_Head"));
  EXPECT_EQ(nullptr, nameless.find("fine"));
  EXPECT_EQ("QEL_Stream_Head QEL_Stream_Tail", modules_of(stream));
  EXPECT_EQ(0, stream.push(&fine));
  EXPECT_EQ(nullptr, fine.link());

  // Without its module a module service does nothing.
  EXPECT_EQ(-1, empty.init(0, nullptr));
  EXPECT_EQ(-1, empty.suspend());
  EXPECT_EQ(-1, empty.resume());
  EXPECT_EQ(0, empty.fini());
}

TEST(Service_Type, AModuleServiceRunsItsReaderBeforeItsWriter) {
  qel_fx_clear();
  // Owning its module and itself: finalising deletes the module, its tasks
  // and the module service.
  QEL_Module_Type *owned =
      new QEL_Module_Type(module_of(nullptr), "m", DELETE_OBJECT | DELETE_SELF);
  char label[] = "x", fail[] = "fail";
  char *argv[] = {label, nullptr};
  EXPECT_EQ(0, owned->init(1, argv));
  EXPECT_STREQ("m", module_in(*owned)->name());
  EXPECT_EQ(0, owned->suspend());
  EXPECT_EQ(0, owned->resume());
  EXPECT_EQ(0, owned->fini());
  EXPECT_STREQ("m:reader:init,x m:writer:init,x m:reader:suspend "
               "m:writer:suspend m:reader:resume m:writer:resume "
               "m:reader:fini m:writer:fini ",
               qel_fx_events());

  // A reader that fails to start: the writer is not tried. Finalising
  // still reaches both and closes the module, which stays its owner's.
  qel_fx_clear();
  {
    Module kept(nullptr, new Recording_Task, new Recording_Task);
    QEL_Module_Type type(&kept, "kept", 0);
    char *failing[] = {fail, nullptr};
    EXPECT_EQ(-1, type.init(1, failing));
    EXPECT_EQ(0, type.fini());
    EXPECT_EQ(nullptr, kept.reader());
    EXPECT_EQ(nullptr, kept.writer());
  }
  EXPECT_STREQ("kept:reader:init,fail kept:reader:fini kept:writer:fini ",
               qel_fx_events());
}

// Finalising a module service takes its module out of the stream first:
// the stream would otherwise be left wired to deleted tasks.
TEST(Service_Type, AModuleFinalisedInAStreamLeavesItFirst) {
  QEL_Stream_Type stream(new Stream, "stream", DELETE_OBJECT);
  QEL_Module_Type a(module_of("a"), "a", DELETE_OBJECT);
  QEL_Module_Type b(module_of("b"), "b", DELETE_OBJECT);
  ASSERT_EQ(0, stream.push(&a));
  ASSERT_EQ(0, stream.push(&b));
  qel_fx_clear();
  EXPECT_EQ(0, a.fini());
  EXPECT_EQ(nullptr, b.link());
  EXPECT_EQ("QEL_Stream_Head b QEL_Stream_Tail", modules_of(stream));
  EXPECT_EQ(0, stream.suspend());

  // Finalising the stream lets go of b with its tasks; b ends on its own.
  EXPECT_EQ(0, stream.fini());
  EXPECT_NE(nullptr, module_in(b)->reader());
  EXPECT_EQ(0, b.fini());
  EXPECT_STREQ("a:reader:fini a:writer:fini b:reader:suspend "
               "b:writer:suspend b:reader:fini b:writer:fini ",
               qel_fx_events());
}

TEST(Service_Type, FactoriesMakeAndDestroyThroughTheBase) {
  qel_fx_clear();
  gobbler destroy = nullptr;
  void *object = _make_Typed_Service(&destroy);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(&_gobble_Typed_Service, destroy);
  auto *service =
      dynamic_cast<Typed_Service *>(static_cast<QEL_Service_Object *>(object));
  ASSERT_NE(nullptr, service);
  destroy(object);
  EXPECT_STREQ("typed:dtor ", qel_fx_events());

  void *alone = _make_Typed_Service(nullptr);
  _gobble_Typed_Service(alone);
  _gobble_Typed_Service(nullptr);
}

} // namespace
