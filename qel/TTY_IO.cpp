/*
 * Configures an open serial line from a parameter record through termios. The control call reads
 * the line's current settings, lets small helpers edit that copy, sets the DTR line and writes the
 * copy back. The helpers that can refuse a value all run before anything on the device is changed.
 */
#include "qel/TTY_IO.h"

#include <cerrno>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>

const char QEL_TTY_IO_NONE[] = "none";
const char QEL_TTY_IO_EVEN[] = "even";
const char QEL_TTY_IO_ODD[] = "odd";

QEL_TTY_IO::Serial_Params::Serial_Params()
    : baud_rate(9600), xon_lim(0), xoff_lim(0), readmincharacters(0),
      readtimeoutmsec(10000), paritymode(QEL_TTY_IO_NONE), ctsenb(false),
      rtsenb(0), xinenb(false), xoutenb(false), modem(false), rcvenb(true),
      dsrenb(false), dtrdisable(false), databits(8), stopbits(1) {}

namespace {

struct Speed {
  int rate;
  speed_t constant;
};

// Rates must match exactly: 14400 is not in the table and is refused with EINVAL rather than
// rounded. Rate 0 gives B0, which hangs up the line.
const Speed speeds[] = {{0, B0},
                        {50, B50},
                        {75, B75},
                        {110, B110},
                        {134, B134},
                        {150, B150},
                        {200, B200},
                        {300, B300},
                        {600, B600},
                        {1200, B1200},
                        {1800, B1800},
                        {2400, B2400},
                        {4800, B4800},
                        {9600, B9600},
                        {19200, B19200},
                        {38400, B38400},
                        {57600, B57600},
                        {115200, B115200},
                        {230400, B230400},
                        {460800, B460800},
                        {500000, B500000},
                        {576000, B576000},
                        {921600, B921600},
                        {1000000, B1000000},
                        {1152000, B1152000},
                        {1500000, B1500000},
                        {2000000, B2000000},
                        {2500000, B2500000},
                        {3000000, B3000000},
                        {3500000, B3500000},
                        {4000000, B4000000}};

int set_speed(termios &t, int rate) {
  for (const Speed &s : speeds)
    if (s.rate == rate)
      return ::cfsetospeed(&t, s.constant) == 0 &&
                     ::cfsetispeed(&t, s.constant) == 0
                 ? 0
                 : -1;
  errno = EINVAL;
  return -1;
}

int set_size(termios &t, unsigned bits) {
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  if (bits < 5 || bits > 8) {
    errno = EINVAL;
    return -1;
  }
  // The size is a field of several bits, so the old value is cleared before the new one goes in; 7
  // bits picks sizes[2], CS7.
  t.c_cflag = (t.c_cflag & ~CSIZE) | sizes[bits - 5];
  return 0;
}

int set_stop_bits(termios &t, unsigned bits) {
  if (bits != 1 && bits != 2) {
    errno = EINVAL;
    return -1;
  }
  if (bits == 2)
    t.c_cflag |= CSTOPB;
  else
    t.c_cflag &= ~CSTOPB;
  return 0;
}

int set_parity(termios &t, const char *mode) {
  // Cleared first, so "none" needs no further work; a leftover PARODD has no effect without
  // PARENB.
  t.c_cflag &= ~PARENB;
  if (mode == nullptr || ::strcasecmp(mode, QEL_TTY_IO_NONE) == 0)
    return 0;
  if (::strcasecmp(mode, QEL_TTY_IO_ODD) == 0) {
    t.c_cflag |= PARENB | PARODD;
    return 0;
  }
  if (::strcasecmp(mode, QEL_TTY_IO_EVEN) == 0) {
    t.c_cflag |= PARENB;
    t.c_cflag &= ~PARODD;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

void set_flags(termios &t, const QEL_TTY_IO::Serial_Params &p) {
  // One flag covers both directions, so asking for either CTS or RTS turns on both.
  if (p.ctsenb || p.rtsenb != 0)
    t.c_cflag |= CRTSCTS;
  else
    t.c_cflag &= ~CRTSCTS;
  if (p.rcvenb)
    t.c_cflag |= CREAD;
  else
    t.c_cflag &= ~CREAD;
  if (p.modem) {
    // Without CLOCAL the driver heeds the carrier signal. HUPCL, set in both branches, drops the
    // modem lines on the last close.
    t.c_cflag &= ~CLOCAL;
    t.c_cflag |= HUPCL;
  } else {
    t.c_cflag |= CLOCAL | HUPCL;
  }
  // Assigned rather than merged: input flags left by an earlier user, such as CR translation or
  // XON/XOFF, are gone unless set again below.
  t.c_iflag = IGNPAR | INPCK;
  if (!p.modem)
    t.c_iflag |= IGNBRK;
  if (p.databits < 8)
    t.c_iflag |= ISTRIP;
  if (p.xinenb)
    t.c_iflag |= IXOFF;
  if (p.xoutenb)
    t.c_iflag |= IXON;
  // Bytes pass unprocessed: no line buffering, echo, signal characters or output translation.
  t.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
  t.c_oflag &= ~OPOST;
  const unsigned min_chars =
      p.readmincharacters > 255 ? 255 : p.readmincharacters;
  // With no time limit a read blocks until VMIN bytes are there. VMIN is at least 1 here, since 0
  // together with VTIME 0 would make reads return at once.
  if (p.readtimeoutmsec < 0) {
    t.c_cc[VTIME] = 0;
    t.c_cc[VMIN] = static_cast<cc_t>(min_chars == 0 ? 1 : min_chars);
  } else {
    // VTIME counts tenths of a second in one byte: 10000 ms gives 100, while 30000 ms gives 300
    // and is capped at 255, or 25.5 seconds. With VMIN above 0 it times the gap between bytes,
    // starting after the first one.
    const int tenths = p.readtimeoutmsec / 100;
    t.c_cc[VTIME] = static_cast<cc_t>(tenths > 255 ? 255 : tenths);
    t.c_cc[VMIN] = static_cast<cc_t>(min_chars);
  }
}

} // namespace

int QEL_TTY_IO::control(Control_Mode cmd, Serial_Params *arg) const {
  termios t;
  if (::tcgetattr(get_handle(), &t) == -1)
    return -1;
  if (cmd != SETPARAMS || arg == nullptr) {
    errno = ENOTSUP;
    return -1;
  }
  if (set_speed(t, arg->baud_rate) == -1 || set_size(t, arg->databits) == -1 ||
      set_stop_bits(t, arg->stopbits) == -1 ||
      set_parity(t, arg->paritymode) == -1)
    return -1;
  set_flags(t, *arg);
  int status = 0;
  // A device without modem lines fails this query and still gets its other settings.
  if (::ioctl(get_handle(), TIOCMGET, &status) == 0) {
    if (arg->dtrdisable)
      status &= ~TIOCM_DTR;
    else
      status |= TIOCM_DTR;
    ::ioctl(get_handle(), TIOCMSET, &status);
  }
  return ::tcsetattr(get_handle(), TCSANOW, &t);
}
