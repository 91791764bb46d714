/*
 * Drives regular files and a terminal line through their connectors, and checks the addresses that
 * name them. A connector opens the path held in an address and puts the handle into an IO object,
 * which then sends, receives, seeks or sets line parameters. Tests that change the environment or
 * the working directory run in a child process, so that later tests do not see the change. The
 * terminal tests read their results from the kernel with tcgetattr or from the master side of the
 * pseudo-terminal.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/DEV_Connector.h"
#include "qel/FILE_Connector.h"
#include "qel/TTY_IO.h"
#include "qel/Time_Value.h"
#include "support/Forked_Test.h"

namespace {

class FILE_IO_Test : public qel_test::Forked_Test {};

TEST_F(FILE_IO_Test, ConnectWritesSeeksAndReadsAFile) {
  const std::string path = file("data");
  QEL_FILE_IO io;
  QEL_FILE_Connector connector;
  ASSERT_EQ(0, connector.connect(io, QEL_FILE_Addr(path.c_str())));
  EXPECT_EQ(5, io.send("hello", 5));
  // The leading 4 counts the arguments after it, two pairs of pointer and length. The 4 + 2 = 6
  // bytes follow the first 5, which makes the file 11 bytes long.
  EXPECT_EQ(6, io.send(4, " wor", size_t{4}, "ld", size_t{2}));
  QEL_FILE_Info info;
  ASSERT_EQ(0, io.get_info(info));
  EXPECT_EQ(11u, info.size_);
  EXPECT_EQ(1u, info.nlink_);
  EXPECT_TRUE(S_ISREG(info.mode_));

  // Seeking past the end is allowed and does not lengthen the file; the recv below still finds 11
  // bytes.
  EXPECT_EQ(100, io.seek(100, SEEK_SET));
  EXPECT_EQ(100, io.tell());
  EXPECT_EQ(0, io.seek(0, SEEK_SET));
  // Both arrays have one zeroed byte more than recv may fill, so they end as strings: 5 bytes go
  // to a, then 6 to b.
  char a[6] = {}, b[7] = {};
  EXPECT_EQ(11, io.recv(4, a, size_t{5}, b, size_t{6}));
  EXPECT_STREQ("hello", a);
  EXPECT_STREQ(" world", b);

  QEL_FILE_Addr where;
  ASSERT_EQ(0, io.get_local_addr(where));
  EXPECT_EQ(path, where.get_path_name());
  // The size of a file address includes the terminating null.
  EXPECT_EQ(static_cast<int>(path.size() + 1), where.get_size());
  // A plain QEL_Addr is not a file address, so it is refused as a place for the result.
  QEL_Addr wrong_kind;
  EXPECT_EQ(-1, io.get_remote_addr(wrong_kind));

  EXPECT_EQ(0, io.truncate(5));
  // The reads left the position at 11, beyond the new end at 5, so without this seek recvv would
  // find nothing.
  EXPECT_EQ(0, io.seek(0, SEEK_SET));
  iovec whole;
  // recvv allocates the buffer itself and hands it to the caller, who must free it with delete[].
  ASSERT_EQ(5, io.recvv(&whole));
  EXPECT_EQ(0, std::memcmp(whole.iov_base, "hello", 5));
  delete[] static_cast<char *>(whole.iov_base);

  // remove both unlinks the file and gives up the handle, so no close follows.
  EXPECT_EQ(0, io.remove());
  EXPECT_FALSE(qel_test::exists(path));
  EXPECT_EQ(-1, io.get_handle());
}

TEST_F(FILE_IO_Test, ReadingAnEmptyFileGivesNothing) {
  QEL_FILE_IO io;
  ASSERT_EQ(0, QEL_FILE_Connector().connect(
                   io, QEL_FILE_Addr(file("empty").c_str())));
  iovec whole;
  // Starts as a non-null pointer, so that the null below proves recvv set it. With nothing to read
  // there is no buffer to free.
  whole.iov_base = &whole;
  EXPECT_EQ(0, io.recvv(&whole));
  EXPECT_EQ(nullptr, whole.iov_base);
  io.close();
}

TEST_F(FILE_IO_Test, ATimedOpenOfAMissingFileFails) {
  QEL_FILE_IO io;
  QEL_Time_Value wait(1);
  errno = 0;
  // The flags lack O_CREAT, so the open cannot make the file. The time limit must not hide the
  // real cause behind a timeout error.
  EXPECT_EQ(-1, QEL_FILE_Connector().connect(
                    io, QEL_FILE_Addr(file("missing").c_str()), &wait,
                    QEL_Addr::sap_any, 0, O_RDONLY));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, io.get_handle());
}

TEST_F(FILE_IO_Test, SapAnyNamesAFreshPrivateTemporaryFile) {
  EXPECT_EQ(0, in_child([&] {
              QEL_FILE_Addr addr(QEL_Addr::sap_any);
              const std::string name = addr.get_path_name();
              const std::string prefix = dir() + "/qel-file";
              // Six varying characters follow the prefix. The file already exists when the address
              // is returned, which reserves the name.
              ASSERT_EQ(prefix.size() + 6, name.size()) << name;
              EXPECT_EQ(0, name.compare(0, prefix.size(), prefix));
              struct stat st;
              ASSERT_EQ(0, ::lstat(name.c_str(), &st)) << "made at once";
              EXPECT_TRUE(S_ISREG(st.st_mode));
              EXPECT_EQ(0600u, st.st_mode & 0777);
              EXPECT_EQ(0, st.st_size);

              // Without TMPDIR the directory is /tmp.
              ::unsetenv("TMPDIR");
              QEL_FILE_Addr in_tmp;
              ASSERT_EQ(0, in_tmp.set(QEL_Addr::sap_any));
              EXPECT_EQ(
                  0, std::strncmp("/tmp/qel-file", in_tmp.get_path_name(), 13));
              // This file lies outside the test's own directory, so the test has to delete it.
              EXPECT_EQ(0, ::unlink(in_tmp.get_path_name()));
            }));
}

TEST_F(FILE_IO_Test, ConnectingToSapAnyCreatesAUniqueFileHere) {
  EXPECT_EQ(0, in_child([&] {
              // The unique file is made in the current directory, hence the chdir. Its name is the
              // 9 characters of the prefix plus 6 varying ones, 15 in all.
              ASSERT_EQ(0, ::chdir(dir().c_str()));
              QEL_FILE_IO io;
              ASSERT_EQ(0, QEL_FILE_Connector().connect(io, QEL_Addr::sap_any));
              const std::string name = io.addr().get_path_name();
              EXPECT_EQ(15u, name.size());
              EXPECT_EQ(0, name.compare(0, 9, "qel-file-"));
              EXPECT_TRUE(qel_test::exists(dir() + "/" + name));
              EXPECT_EQ(3, io.send("abc", 3));
              EXPECT_EQ(0, io.remove());
            }));
}

TEST(DEV_Addr, KeepsThePathAndCopies) {
  QEL_DEV_Addr addr("/dev/null");
  EXPECT_EQ(44, addr.get_type());
  // Unlike a file address, a device address leaves the terminating null out: "/dev/null" counts 9,
  // not 10.
  EXPECT_EQ(9, addr.get_size());
  QEL_DEV_Addr copy(addr);
  EXPECT_STREQ("/dev/null", copy.get_path_name());
  // Room for four characters and the null. A longer path is cut to fit, and the call still returns
  // 0.
  char text[5];
  EXPECT_EQ(0, copy.addr_to_string(text, sizeof text));
  EXPECT_STREQ("/dev", text);
  QEL_DEV_Addr none;
  EXPECT_EQ(4097, none.get_size());
}

// A pseudo-terminal stands in for a serial line.
class TTY_IO_Test : public ::testing::Test {
protected:
  // The slave side can be opened only after grantpt and unlockpt have prepared the master.
  // O_NOCTTY on both sides keeps the terminal from becoming the controlling terminal of the test
  // process.
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_NE(-1, master_);
    ASSERT_EQ(0, ::grantpt(master_));
    ASSERT_EQ(0, ::unlockpt(master_));
    QEL_DEV_Addr slave(::ptsname(master_));
    ASSERT_EQ(0, QEL_DEV_Connector().connect(tty_, slave, nullptr,
                                             QEL_Addr::sap_any, 0,
                                             O_RDWR | O_NOCTTY));
  }
  void TearDown() override {
    tty_.close();
    ::close(master_);
  }
  termios attributes() {
    termios t{};
    EXPECT_EQ(0, ::tcgetattr(tty_.get_handle(), &t));
    return t;
  }

  int master_ = -1;
  QEL_TTY_IO tty_;
};

TEST_F(TTY_IO_Test, TheDefaultParametersReadBack) {
  QEL_TTY_IO::Serial_Params params;
  ASSERT_EQ(0, tty_.control(QEL_TTY_IO::SETPARAMS, &params));
  const termios t = attributes();
  EXPECT_EQ(B9600, ::cfgetospeed(&t));
  EXPECT_EQ(B9600, ::cfgetispeed(&t));
  EXPECT_EQ(static_cast<tcflag_t>(CS8), t.c_cflag & CSIZE);
  EXPECT_EQ(0u, t.c_cflag & CSTOPB);
  EXPECT_EQ(0u, t.c_cflag & PARENB);
  EXPECT_EQ(0u, t.c_cflag & CRTSCTS);
  EXPECT_NE(0u, t.c_cflag & CREAD);
  EXPECT_NE(0u, t.c_cflag & CLOCAL);
  EXPECT_NE(0u, t.c_cflag & HUPCL);
  EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ECHOE | ISIG));
  EXPECT_EQ(0u, t.c_oflag & OPOST);
  EXPECT_EQ(static_cast<tcflag_t>(IGNPAR | INPCK | IGNBRK), t.c_iflag);
  // With VMIN 0, a read returns as soon as something arrives or when VTIME runs out. VTIME counts
  // tenths of a second, so 100 means 10 seconds.
  EXPECT_EQ(0, t.c_cc[VMIN]);
  EXPECT_EQ(100, t.c_cc[VTIME]);

  // Data written to the line arrives at the other end unchanged.
  EXPECT_EQ(3, tty_.send("a\nb", 3));
  // The newline in the text matters: output processing could turn it into carriage return and
  // newline, and 4 bytes would arrive instead of 3.
  char buf[4] = {};
  EXPECT_EQ(3, ::read(master_, buf, 3));
  EXPECT_STREQ("a\nb", buf);
}

TEST_F(TTY_IO_Test, OtherParametersAreApplied) {
  QEL_TTY_IO::Serial_Params params;
  params.baud_rate = 115200;
  params.databits = 7;
  params.stopbits = 2;
  params.paritymode = "ODD";
  params.xinenb = true;
  params.readtimeoutmsec = -1;
  params.readmincharacters = 300;
  ASSERT_EQ(0, tty_.control(QEL_TTY_IO::SETPARAMS, &params));
  const termios t = attributes();
  EXPECT_EQ(B115200, ::cfgetospeed(&t));
  // A pseudo-terminal keeps 8 bits without parity whatever it is told;
  // the odd-parity bit still shows that the request was made.
  EXPECT_NE(0u, t.c_cflag & PARODD);
  EXPECT_NE(0u, t.c_cflag & CSTOPB);
  EXPECT_NE(0u, t.c_iflag & ISTRIP);
  EXPECT_NE(0u, t.c_iflag & IXOFF);
  // A negative timeout switches the timer off, so VTIME is 0. The 300 characters asked for do not
  // fit the one-byte VMIN and are capped at 255; plain truncation would give 300 - 256 = 44.
  EXPECT_EQ(0, t.c_cc[VTIME]);
  EXPECT_EQ(255, t.c_cc[VMIN]);
}

TEST_F(TTY_IO_Test, ImpossibleParametersChangeNothing) {
  QEL_TTY_IO::Serial_Params good;
  // Sets a known state first, so that the checks in the loop can tell an untouched line from a
  // half-applied request.
  ASSERT_EQ(0, tty_.control(QEL_TTY_IO::SETPARAMS, &good));
  struct Case {
    const char *what;
    // Spoils a single field of an otherwise default set, so a refusal can be put down to that
    // field.
    void (*spoil)(QEL_TTY_IO::Serial_Params &);
  } cases[] = {
      {"baud 14400", [](QEL_TTY_IO::Serial_Params &p) { p.baud_rate = 14400; }},
      {"9 data bits", [](QEL_TTY_IO::Serial_Params &p) { p.databits = 9; }},
      {"3 stop bits", [](QEL_TTY_IO::Serial_Params &p) { p.stopbits = 3; }},
      {"parity mark",
       [](QEL_TTY_IO::Serial_Params &p) { p.paritymode = "mark"; }},
  };
  for (const Case &c : cases) {
    QEL_TTY_IO::Serial_Params params;
    c.spoil(params);
    EXPECT_EQ(-1, tty_.control(QEL_TTY_IO::SETPARAMS, &params)) << c.what;
    const termios t = attributes();
    EXPECT_EQ(B9600, ::cfgetospeed(&t)) << c.what;
    EXPECT_EQ(static_cast<tcflag_t>(CS8), t.c_cflag & CSIZE) << c.what;
  }
  QEL_TTY_IO::Serial_Params read_back;
  // GETPARAMS is refused, which is why attributes() asks the terminal directly.
  EXPECT_EQ(-1, tty_.control(QEL_TTY_IO::GETPARAMS, &read_back));
}

} // namespace
