/*
 * Runs named-pipe addresses, the connector, the stream and the acceptor against real FIFOs in a
 * temporary directory. The address tests pin down how path and ids make the size and how overlong
 * input is cut. The fixture makes the FIFO first, because the connector opens an existing path and
 * does not create one. The stream then sends and receives through its one handle, so no second
 * process is needed.
 */
#include "qel/SPIPE_Addr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/SPIPE_Acceptor.h"
#include "qel/SPIPE_Connector.h"
#include "qel/SPIPE_Stream.h"
#include "qel/Time_Value.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"

namespace {

TEST(SPIPE_Addr, PathAndIdsMakeTheSize) {
  const QEL_SPIPE_Addr addr("/tmp/x", 0, 0);
  EXPECT_EQ(QEL_SPIPE_Addr::ADDR_TYPE, addr.get_type());
  // Six path characters, the terminator and 8 bytes for the two ids add up to 15. The cut path in
  // the next test follows the same sum: 4096 + 1 + 8 = 4105.
  EXPECT_EQ(15, addr.get_size());
  EXPECT_EQ(static_cast<uint32_t>(::getgid()), addr.group_id());
  EXPECT_EQ(static_cast<uint32_t>(::getuid()), addr.user_id());
  const QEL_SPIPE_Addr given("/tmp/x", 7, 9);
  EXPECT_EQ(7u, given.group_id());
  EXPECT_EQ(9u, given.user_id());
  char text[4];
  EXPECT_EQ(0, addr.addr_to_string(text, sizeof text));
  EXPECT_STREQ("/tm", text);
}

TEST(SPIPE_Addr, DefaultCopyAndRawFormsStayInsideTheRecord) {
  const QEL_SPIPE_Addr empty;
  EXPECT_EQ(4108, empty.get_size());
  EXPECT_STREQ("", empty.get_path_name());

  // A path longer than the record holds is cut, and the size with it.
  const std::string long_path(5000, 'p');
  const QEL_SPIPE_Addr cut(long_path.c_str());
  EXPECT_EQ(4096u, std::strlen(cut.get_path_name()));
  EXPECT_EQ(4105, cut.get_size());
  const QEL_SPIPE_Addr copy(cut);
  EXPECT_EQ(cut.get_size(), copy.get_size());
  EXPECT_STREQ(cut.get_path_name(), copy.get_path_name());

  QEL_SPIPE_Addr raw;
  const std::string bytes(9000, 'r');
  // Only 4108 of the 9000 bytes fit, and they contain no null, so the terminator after 4096
  // characters has to come from the address class.
  raw.set_addr(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(4108, raw.get_size());
  EXPECT_EQ(4096u, std::strlen(raw.get_path_name()));

  QEL_SPIPE_Addr wildcard;
  wildcard.set_type(-1);
  QEL_SPIPE_Addr target("/somewhere");
  target.set(wildcard);
  EXPECT_EQ(-1, target.get_type());
  EXPECT_STREQ("", target.get_path_name());
  EXPECT_EQ(0u, target.user_id());
}

class SPIPE_Test : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600)); }
  // Must stay ahead of path, whose initializer calls dir.file().
  qel_test::TempDir dir;
  const std::string path = dir.file("rendezvous");
  QEL_SPIPE_Connector connector;
};

TEST_F(SPIPE_Test, ConnectorOpensAFifoAndTheStreamGathersAndScatters) {
  QEL_SPIPE_Stream stream;
  const QEL_SPIPE_Addr addr(path.c_str());
  ASSERT_EQ(0, connector.connect(stream, addr));
  QEL_SPIPE_Addr remote;
  ASSERT_EQ(0, stream.get_remote_addr(remote));
  EXPECT_EQ(path, remote.get_path_name());

  // The leading 4 counts the variadic arguments, that is two pointer and length pairs; the result
  // 4 counts bytes. The lengths are cast to size_t because a plain 2 would be passed as an int.
  EXPECT_EQ(4, stream.send(4, "ab", size_t(2), "cd", size_t(2)));
  char one[1], three[3];
  EXPECT_EQ(4, stream.recv(4, one, sizeof one, three, sizeof three));
  EXPECT_EQ('a', one[0]);
  EXPECT_EQ(0, std::memcmp(three, "bcd", 3));
  EXPECT_EQ(0, stream.close());
  EXPECT_EQ(-1, stream.get_handle());
}

TEST_F(SPIPE_Test, MissingPathIsNotMadeAndFailsWithENOENT) {
  QEL_SPIPE_Stream stream;
  const std::string missing = dir.file("missing");
  errno = 0;
  // O_CREAT does not get through: a mistyped path would otherwise leave a regular file behind.
  EXPECT_EQ(-1,
            connector.connect(stream, QEL_SPIPE_Addr(missing.c_str()), nullptr,
                              QEL_Addr::sap_any, 0, O_RDWR | O_CREAT, 0600));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_FALSE(qel_test::exists(missing));
}

TEST_F(SPIPE_Test, TimedConnectNeverWaitsForAReader) {
  QEL_SPIPE_Stream stream;
  const QEL_SPIPE_Addr addr(path.c_str());
  QEL_Time_Value zero(QEL_Time_Value::zero), second(1);
  qel_test::Quiet_Log log;
  errno = 0;
  // A plain blocking open for writing would wait until some reader opens the FIFO. With a timeout,
  // the missing reader is reported at once as ENXIO, whether the timeout is zero or a second.
  EXPECT_EQ(-1, connector.connect(stream, addr, &zero, QEL_Addr::sap_any, 0,
                                  O_WRONLY));
  EXPECT_EQ(ENXIO, errno);
  errno = 0;
  // A constructor has no result, so the failure shows in errno and in a log text that names the
  // class and the path.
  QEL_SPIPE_Connector logged(stream, addr, &second, QEL_Addr::sap_any, 0,
                             O_WRONLY);
  EXPECT_EQ(ENXIO, errno);
  EXPECT_NE(std::string::npos, log.text().find("QEL_SPIPE_Connector"));
  EXPECT_NE(std::string::npos, log.text().find(path));
}

TEST_F(SPIPE_Test, AcceptingIsNotAvailable) {
  const QEL_SPIPE_Addr addr(path.c_str());
  qel_test::Quiet_Log log;
  QEL_SPIPE_Acceptor acceptor(addr);
  EXPECT_NE(std::string::npos, log.text().find("QEL_SPIPE_Acceptor"));
  EXPECT_EQ(-1, acceptor.get_handle());
  QEL_SPIPE_Addr local;
  ASSERT_EQ(0, acceptor.get_local_addr(local));
  EXPECT_EQ(path, local.get_path_name());
  QEL_SPIPE_Stream stream;
  errno = 0;
  EXPECT_EQ(-1, acceptor.accept(stream));
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(0, acceptor.remove());
  // The rendezvous point is the application's to remove.
  EXPECT_TRUE(qel_test::exists(path));
}

} // namespace
