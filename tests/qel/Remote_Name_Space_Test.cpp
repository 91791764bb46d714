// The remote name space against a scripted name server on 127.0.0.1: the
// answers are written to the connection before the client asks, so the
// exchange needs no second thread.

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel/Remote_Name_Space.h"
#include "support/Counting_Allocator.h"
#include "support/Log_Capture.h"
#include "support/Loopback_Listener.h"

namespace {

typedef std::vector<unsigned char> Bytes;

QEL_NS_WString w(const char *text) {
  return QEL_NS_WString(text);
}

// Lengths are passed in bytes, four for each wide character, without a terminating null. The image
// starts at the maximum size and is cut to the length that encode() returns.
Bytes record(uint32_t type, const wchar_t *name, const wchar_t *value,
             const char *type_text) {
  const QEL_Name_Request r(type, name, uint32_t(std::wcslen(name) * 4), value,
                           uint32_t(std::wcslen(value) * 4), type_text,
                           uint32_t(std::strlen(type_text)));
  Bytes image(QEL_Name_Request::MAX_MESSAGE_SIZE);
  image.resize(r.encode(image.data()));
  return image;
}

Bytes done() {
  return record(QEL_Name_Request::LIST_DONE, L"", L"", "");
}

Bytes reply(int status, unsigned errnum) {
  QEL_Name_Reply r;
  r.status(status);
  r.errnum(errnum);
  Bytes image(QEL_Name_Reply::SIZE);
  r.encode(image.data());
  return image;
}

// Builds the bytes by hand so that the lengths can contradict the content, which encode() is not
// asked to do. Both fields are big-endian, the total at offset 0 and the name length at 24: 40 is
// stored as 0, 0, 0, 40. All other bytes are zero.
Bytes header(uint32_t length, uint32_t name_len = 0, size_t total = 36) {
  Bytes b(total, 0);
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    b[24 + i] = static_cast<unsigned char>(name_len >> (24 - 8 * i));
  }
  return b;
}

// Connects a client to a local listener before each test. One thread is enough because the kernel
// completes the connection from the listen queue, so open() can return before accept() is called.
// Tests then queue answers with answer(), make the call, and may inspect what was sent with
// request().
class Remote_Name_Space_Test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(0, listener_.port());
    ASSERT_EQ(0, space_.open("127.0.0.1", uint16_t(listener_.port())));
    ASSERT_TRUE(listener_.accept());
  }
  void answer(const Bytes &bytes) {
    ASSERT_EQ(ssize_t(bytes.size()),
              ::write(listener_.peer(), bytes.data(), bytes.size()));
  }
  // The request the client sent: its length and message type.
  std::pair<uint32_t, uint32_t> request() {
    const Bytes head = listener_.read(8);
    if (head.size() != 8)
      return {0, 0};
    // The length counts the whole message, including the 8 bytes already read, so the remainder is
    // read off to leave the next request at the front. The type is taken from its lowest byte,
    // enough for the small values compared here.
    const uint32_t length =
        (uint32_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    listener_.read(length - 8);
    return {length, head[7]};
  }

  qel_test::Loopback_Listener listener_;
  QEL_Remote_Name_Space space_;
};

TEST_F(Remote_Name_Space_Test, ChangesPassTheServersVerdictThrough) {
  answer(reply(-1, EEXIST));
  errno = 0;
  EXPECT_EQ(-1, space_.bind(w("ab"), w("xyz"), "t"));
  EXPECT_EQ(EEXIST, errno);
  // 57 is 36 fixed bytes, 8 for the two-character name, 12 for the three-character value and 1 for
  // the type. The unbind below carries just the name: 36 + 8 = 44.
  EXPECT_EQ(std::make_pair(57u, 1u), request());
  answer(reply(0, 0));
  EXPECT_EQ(0, space_.rebind(w("ab"), w("x"), "t"));
  EXPECT_EQ(2u, request().second);
  answer(reply(0, 0));
  EXPECT_EQ(0, space_.unbind(w("ab")));
  EXPECT_EQ(std::make_pair(44u, 4u), request());
}

TEST_F(Remote_Name_Space_Test, ResolveTakesTheAnswersValueAndType) {
  answer(record(QEL_Name_Request::RESOLVE, L"n", L"value", "type"));
  QEL_NS_WString value;
  char *type = nullptr;
  ASSERT_EQ(0, space_.resolve(w("n"), value, type));
  EXPECT_TRUE(value == w("value"));
  EXPECT_STREQ("type", type);
  // resolve() hands the type text to the caller, who must release it with delete[].
  delete[] type;
  EXPECT_EQ(3u, request().second);
}

TEST_F(Remote_Name_Space_Test, ListsReadUpToListDone) {
  answer(done());
  QEL_WString_Set names;
  EXPECT_EQ(0, space_.list_names(names, w("")));
  EXPECT_EQ(0u, names.size());
  EXPECT_EQ(5u, request().second);

  answer(record(QEL_Name_Request::LIST_TYPES, L"a", L"1", "same"));
  answer(record(QEL_Name_Request::LIST_TYPES, L"b", L"2", "same"));
  answer(done());
  QEL_WString_Set types;
  EXPECT_EQ(0, space_.list_types(types, w("")));
  // Both records carry the same type, and the set keeps it once.
  EXPECT_EQ(1u, types.size());

  answer(record(QEL_Name_Request::LIST_NAME_ENTRIES, L"a", L"1", "t"));
  answer(record(QEL_Name_Request::LIST_NAME_ENTRIES, L"b", L"2", "t"));
  answer(done());
  QEL_BINDING_SET entries;
  EXPECT_EQ(0, space_.list_name_entries(entries, w("")));
  EXPECT_EQ(2u, entries.size());
}

// A set that cannot take a binding ends the list; what the server still
// sends must not be read as the answer to a later request.
TEST_F(Remote_Name_Space_Test, AFailedInsertionDropsTheConnection) {
  answer(record(QEL_Name_Request::LIST_NAME_ENTRIES, L"a", L"1", "t"));
  answer(record(QEL_Name_Request::LIST_NAME_ENTRIES, L"b", L"2", "t"));
  answer(done());
  // A client that read the list to its end and stayed connected would find this success and return
  // 0 from bind(), so the -1 below shows the connection was given up.
  answer(reply(0, 0));
  qel_test::Counting_Allocator alloc;
  alloc.fail_after(0);
  QEL_BINDING_SET entries(&alloc);
  EXPECT_EQ(-1, space_.list_name_entries(entries, w("")));
  EXPECT_EQ(0u, entries.size());
  qel_test::Quiet_Log log;
  EXPECT_EQ(-1, space_.bind(w("n"), w("v"), "t"));
}

TEST_F(Remote_Name_Space_Test, OverlongRequestsAreNotSent) {
  // One character more than MAX_PARTS / 4 takes more than MAX_PARTS bytes at four each, so the
  // name alone is too long.
  const std::string name(QEL_Name_Request::MAX_PARTS / 4 + 1, 'n');
  errno = 0;
  EXPECT_EQ(-1, space_.bind(w(name.c_str()), w("v"), "t"));
  EXPECT_EQ(ENAMETOOLONG, errno);
  EXPECT_TRUE(listener_.drained());
}

TEST_F(Remote_Name_Space_Test, HostileAnswersFailWithoutOverflow) {
  // The length promises 40, but only 20 bytes follow the four-byte length field; the log text
  // checked below quotes both numbers.
  Bytes cut = header(40);
  cut.resize(4 + 20);
  // A 40-byte record has 4 bytes left after its 36 fixed ones, while the name claims 8.
  Bytes beyond = header(40, 8, 40);
  const struct Case {
    const char *what;
    Bytes bytes;
    bool close;
  } cases[] = {
      {"length 40, 20 bytes, close", cut, true},
      {"length 100000", header(100000), false},
      {"length 35", header(35, 0, 35), false},
      {"parts beyond the record", beyond, false},
      {"close mid-list", record(QEL_Name_Request::LIST_NAMES, L"a", L"", ""),
       true},
  };
  for (const Case &c : cases) {
    // Each case needs its own connection, since a bad answer makes the space unusable for later
    // calls.
    qel_test::Loopback_Listener listener;
    QEL_Remote_Name_Space space;
    ASSERT_EQ(0, space.open("127.0.0.1", uint16_t(listener.port())));
    ASSERT_TRUE(listener.accept());
    ASSERT_EQ(ssize_t(c.bytes.size()),
              ::write(listener.peer(), c.bytes.data(), c.bytes.size()));
    // A good answer behind the bad one must not be taken for the next.
    const Bytes good = reply(0, 0);
    // Closing ends a read that would otherwise wait for the missing bytes. The other cases stay
    // open with a valid 12-byte reply queued, so the later bind() fails because of the client, not
    // for want of an answer.
    if (c.close)
      listener.close_peer();
    else
      ASSERT_EQ(12, ::write(listener.peer(), good.data(), good.size()));
    qel_test::Quiet_Log log;
    QEL_WString_Set names;
    EXPECT_EQ(-1, space.list_names(names, w(""))) << c.what;
    // The name received before the close stays in the set even though the call fails.
    EXPECT_EQ(std::string(c.what) == "close mid-list" ? 1u : 0u, names.size())
        << c.what;
    EXPECT_EQ(-1, space.bind(w("n"), w("v"), "t")) << c.what;
    if (c.bytes == cut) {
      EXPECT_NE(std::string::npos, log.text().find("invalid length"));
      EXPECT_NE(std::string::npos, log.text().find("expected 40, got 20"))
          << log.text();
    }
  }
}

// A server that takes a request and never answers holds the call: the
// space has no time-out of its own. What ends the wait is the connection
// going: shut down from another thread, the call fails and the space is
// closed for good.
TEST_F(Remote_Name_Space_Test, ASilentServerHoldsACallUntilItsConnectionGoes) {
  // Fetched before the thread starts, so this thread does not touch space_ while the call is
  // running.
  const int handle = space_.proxy().get_handle();
  qel_test::Quiet_Log log;
  int result = 0;
  int error = 0;
  std::thread caller([&] {
    result = space_.bind(w("ab"), w("xyz"), "t");
    // errno belongs to the calling thread, so it is copied there; both results are read only after
    // join().
    error = errno;
  });
  EXPECT_EQ(57u, request().first); // taken, and left unanswered
  // Reading the request first proves that the call was sent. shutdown() then wakes the waiting
  // read while leaving the descriptor itself open, so its number cannot be reused under the other
  // thread.
  ASSERT_EQ(0, ::shutdown(handle, SHUT_RDWR));
  caller.join();
  EXPECT_EQ(-1, result);
  EXPECT_EQ(ECONNRESET, error);
  EXPECT_EQ(-1, space_.unbind(w("ab")));
}

} // namespace
