#ifndef QEL_TIME_VALUE_H
#define QEL_TIME_VALUE_H

#include <cstdint>
#include <iosfwd>
#include <sys/time.h>
#include <time.h>

// A point in time or a duration: signed 32-bit seconds and microseconds,
// always kept normalised (|usec| < 1000000, usec carries the sign of sec).
// The fields are fixed at 32 bits whatever the platform's time_t.
class QEL_Time_Value {
public:
  // Constant-initialised and never destroyed: code running at exit (other
  // libraries' clean-up, threads not yet joined) still reads them.
  static const QEL_Time_Value &zero;
  static const QEL_Time_Value &max_time;

  QEL_Time_Value() = default;
  explicit QEL_Time_Value(int32_t sec, int32_t usec = 0) { set(sec, usec); }
  explicit QEL_Time_Value(const timeval &tv) { set(tv); }
  explicit QEL_Time_Value(const timespec &ts) { set(ts); }
  QEL_Time_Value(const QEL_Time_Value &) = default;
  QEL_Time_Value &operator=(const QEL_Time_Value &) = default;
  virtual ~QEL_Time_Value() = default;

  void set(int32_t sec, int32_t usec) {
    sec_ = sec;
    usec_ = usec;
    // Most values come normalised (every clock reading does): no call.
    if (usec >= 1000000 || usec <= -1000000 || (sec > 0 && usec < 0) ||
        (sec < 0 && usec > 0))
      normalize();
  }
  void set(const timeval &tv) {
    set(static_cast<int32_t>(tv.tv_sec), static_cast<int32_t>(tv.tv_usec));
  }
  void set(const timespec &ts) {
    set(static_cast<int32_t>(ts.tv_sec),
        static_cast<int32_t>(ts.tv_nsec / 1000));
  }

  int32_t sec() const { return sec_; }
  void sec(int32_t s) {
    sec_ = s;
    normalize();
  }
  int32_t usec() const { return usec_; }
  void usec(int32_t u) {
    usec_ = u;
    normalize();
  }

  // Milliseconds as the 32-bit time-out of poll and epoll waits. Computed in
  // 64 bits and saturated, so max_time stays a very long (not a negative)
  // time-out.
  int32_t msec() const;
  // Milliseconds in 64 bits without saturation.
  int64_t msec64() const {
    return static_cast<int64_t>(sec_) * 1000 + usec_ / 1000;
  }
  // Sets the value from a number of milliseconds (normalised).
  void msec(int64_t milliseconds);

  operator timeval() const;
  operator timespec() const;

  // Seconds wrap around in two's complement rather than overflow.
  QEL_Time_Value &operator+=(const QEL_Time_Value &tv) {
    sec_ = static_cast<int32_t>(static_cast<uint32_t>(sec_) +
                                static_cast<uint32_t>(tv.sec_));
    usec_ += tv.usec_;
    normalize();
    return *this;
  }
  QEL_Time_Value &operator-=(const QEL_Time_Value &tv) {
    sec_ = static_cast<int32_t>(static_cast<uint32_t>(sec_) -
                                static_cast<uint32_t>(tv.sec_));
    usec_ -= tv.usec_;
    normalize();
    return *this;
  }
  QEL_Time_Value &operator+=(int32_t sec) {
    return *this += QEL_Time_Value(sec);
  }
  QEL_Time_Value &operator-=(int32_t sec) {
    return *this -= QEL_Time_Value(sec);
  }
  QEL_Time_Value &operator*=(double d);
  QEL_Time_Value &operator++();
  QEL_Time_Value operator++(int);
  QEL_Time_Value &operator--();
  QEL_Time_Value operator--(int);

  void normalize(bool saturate = false) {
    // Almost every value is normalised already: spare the call.
    const bool positive =
        usec_ >= 0 && usec_ < 1000000 && (sec_ >= 0 || usec_ == 0);
    const bool negative = usec_ < 0 && usec_ > -1000000 && sec_ <= 0;
    if (!positive && !negative)
      carry(saturate);
  }

  // The current time of this value's time source (the system clock here).
  virtual QEL_Time_Value now() const;
  // This deadline turned into the time left from now().
  virtual QEL_Time_Value to_relative_time() const;
  // This relative time-out turned into a deadline from now().
  virtual QEL_Time_Value to_absolute_time() const;
  // A heap copy of the same dynamic type; null with ENOMEM.
  virtual QEL_Time_Value *duplicate() const;

private:
  // normalize() for a value that needs a carry or a sign fix.
  void carry(bool saturate);

  // Stores an already normalised value. Being constexpr it lets zero and
  // max_time be initialised before any dynamic initialiser runs, so other
  // static objects may use them.
  struct Normalised {};
  constexpr QEL_Time_Value(Normalised, int32_t sec, int32_t usec)
      : sec_(sec), usec_(usec) {}
  // Storage whose value's destructor never runs (Time_Value.cpp).
  union Immortal;
  static const Immortal zero_storage_;
  static const Immortal max_time_storage_;

protected:
  // Derived clocks may build a value field by field and then normalise it.
  int32_t sec_ = 0;
  int32_t usec_ = 0;
};

// Inline: event loops do this arithmetic on every pass.
inline QEL_Time_Value operator+(const QEL_Time_Value &a,
                                const QEL_Time_Value &b) {
  QEL_Time_Value sum(a.sec(), a.usec());
  sum += b;
  return sum;
}
inline QEL_Time_Value operator-(const QEL_Time_Value &a,
                                const QEL_Time_Value &b) {
  QEL_Time_Value difference(a.sec(), a.usec());
  difference -= b;
  return difference;
}
inline bool operator<(const QEL_Time_Value &a, const QEL_Time_Value &b) {
  return a.sec() < b.sec() || (a.sec() == b.sec() && a.usec() < b.usec());
}
inline bool operator>(const QEL_Time_Value &a, const QEL_Time_Value &b) {
  return b < a;
}
inline bool operator<=(const QEL_Time_Value &a, const QEL_Time_Value &b) {
  return !(b < a);
}
inline bool operator>=(const QEL_Time_Value &a, const QEL_Time_Value &b) {
  return !(a < b);
}
inline bool operator==(const QEL_Time_Value &a, const QEL_Time_Value &b) {
  return a.sec() == b.sec() && a.usec() == b.usec();
}
inline bool operator!=(const QEL_Time_Value &a, const QEL_Time_Value &b) {
  return !(a == b);
}

std::ostream &operator<<(std::ostream &os, const QEL_Time_Value &tv);

#endif
