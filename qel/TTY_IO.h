#ifndef QEL_TTY_IO_H
#define QEL_TTY_IO_H

// A serial line: a device configured from a parameter record.

#include <cstdint>

#include "qel/DEV_IO.h"

extern const char QEL_TTY_IO_NONE[];
extern const char QEL_TTY_IO_EVEN[];
extern const char QEL_TTY_IO_ODD[];

class QEL_TTY_IO : public QEL_DEV_IO {
public:
  enum Control_Mode { SETPARAMS = 0, GETPARAMS = 1 };

  struct Serial_Params {
    Serial_Params();

    int baud_rate;
    int xon_lim;  // not used on this platform
    int xoff_lim; // not used on this platform
    unsigned int readmincharacters;
    // Milliseconds; negative waits without limit.
    int readtimeoutmsec;
    // "none", "even" or "odd" (any case); null means none.
    const char *paritymode;
    bool ctsenb;
    uint8_t rtsenb;
    bool xinenb;
    bool xoutenb;
    bool modem;
    bool rcvenb;
    bool dsrenb; // not used on this platform
    bool dtrdisable;
    uint8_t databits;
    uint8_t stopbits;
  };

  // SETPARAMS applies `arg` to the line at once: 0, or -1 (nothing changes
  // for a speed, size, stop-bit count or parity the line cannot take).
  // Reading the parameters back is not available: -1.
  int control(Control_Mode cmd, Serial_Params *arg) const;
};

#endif
