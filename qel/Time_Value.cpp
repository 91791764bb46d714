/*
 * Does signed time arithmetic on a pair of 32-bit seconds and microseconds. carry() brings the
 * pair to normal form: fewer than a million microseconds either way, and no sign opposed to that
 * of the seconds. Code that writes the fields directly calls normalize() afterwards. Scaling works
 * in doubles and checks the limits itself before converting back, while relative and absolute
 * times are taken against now().
 */
#include "qel/Time_Value.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <new>
#include <ostream>

#include "qel/OS_NS_sys_time.h"

namespace {

const int32_t ONE_SECOND_IN_USECS = 1000000;
const int32_t MAX_SEC = std::numeric_limits<int32_t>::max();
const int32_t MIN_SEC = std::numeric_limits<int32_t>::min();

// Seconds are added with two's-complement wrap-around (the overflow of an
// unsaturated value is defined to wrap rather than being undefined).
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) +
                              static_cast<uint32_t>(b));
}

} // namespace

// The empty destructor leaves the member undestroyed, so zero and max_time stay readable while
// other static objects are being torn down.
union QEL_Time_Value::Immortal {
  constexpr Immortal(int32_t sec, int32_t usec)
      : value(Normalised(), sec, usec) {}
  ~Immortal() {}
  QEL_Time_Value value;
};

const QEL_Time_Value::Immortal QEL_Time_Value::zero_storage_(0, 0);
const QEL_Time_Value::Immortal
    QEL_Time_Value::max_time_storage_(MAX_SEC, ONE_SECOND_IN_USECS - 1);
const QEL_Time_Value &QEL_Time_Value::zero = zero_storage_.value;
const QEL_Time_Value &QEL_Time_Value::max_time = max_time_storage_.value;

void QEL_Time_Value::carry(bool saturate) {
  if (usec_ >= ONE_SECOND_IN_USECS || usec_ <= -ONE_SECOND_IN_USECS) {
    // Division truncates towards zero, so the remainder keeps its sign: 1 s and -2500000 us carry
    // -2, giving -1 s and -500000 us.
    const int32_t carry = usec_ / ONE_SECOND_IN_USECS;
    if (saturate) {
      const int64_t sum = static_cast<int64_t>(sec_) + carry;
      // Only a carry in the direction of the seconds can leave the range, so opposite signs need
      // no limit.
      if (sec_ > 0 && carry > 0 && sum > MAX_SEC) {
        sec_ = MAX_SEC;
        usec_ = ONE_SECOND_IN_USECS - 1;
        return;
      }
      if (sec_ < 0 && carry < 0 && sum < MIN_SEC) {
        sec_ = MIN_SEC;
        usec_ = -(ONE_SECOND_IN_USECS - 1);
        return;
      }
    }
    sec_ = wrap_add(sec_, carry);
    usec_ -= carry * ONE_SECOND_IN_USECS;
  }

  // One step is enough, as the microseconds are now below a second: 2 s and -300000 us become 1 s
  // and 700000 us. With zero seconds the microseconds alone carry the sign.
  if (sec_ > 0 && usec_ < 0) {
    --sec_;
    usec_ += ONE_SECOND_IN_USECS;
  } else if (sec_ < 0 && usec_ > 0) {
    ++sec_;
    usec_ -= ONE_SECOND_IN_USECS;
  }
}

int32_t QEL_Time_Value::msec() const {
  // sec * 1000 leaves 32 bits after about 24.8 days; saturate instead of
  // wrapping so a long time-out never turns into a negative one.
  const int64_t ms = msec64();
  if (ms > MAX_SEC)
    return MAX_SEC;
  if (ms < MIN_SEC)
    return MIN_SEC;
  return static_cast<int32_t>(ms);
}

void QEL_Time_Value::msec(int64_t milliseconds) {
  // Truncation gives both parts the same sign: -1500 ms becomes -1 s and -500000 us.
  const int64_t secs = milliseconds / 1000;
  sec_ = static_cast<int32_t>(secs);
  usec_ = static_cast<int32_t>((milliseconds - secs * 1000) * 1000);
  normalize();
}

QEL_Time_Value::operator timeval() const {
  timeval tv;
  tv.tv_sec = sec_;
  tv.tv_usec = usec_;
  return tv;
}

QEL_Time_Value::operator timespec() const {
  timespec ts;
  ts.tv_sec = sec_;
  ts.tv_nsec = static_cast<long>(usec_) * 1000;
  return ts;
}

// Scales the seconds first, then moves their fraction into the microseconds' share. For 1.5 s
// times 2.5, s is 2.5 and u is 1.75, which gives 3 s and 750000 us.
QEL_Time_Value &QEL_Time_Value::operator*=(double d) {
  const double max_d = 2147483647.999999;
  const double min_d = -2147483648.999999;

  auto saturate = [this](bool positive) -> QEL_Time_Value & {
    if (positive)
      this->set(MAX_SEC, ONE_SECOND_IN_USECS - 1);
    else
      this->set(MIN_SEC, -(ONE_SECOND_IN_USECS - 1));
    return *this;
  };

  // Non-finite factors would turn the arithmetic below into NaN (0 * inf)
  // and the final conversions into undefined behaviour: NaN gives zero, an
  // infinity the limit on the side of the product's sign.
  if (std::isnan(d)) {
    set(0, 0);
    return *this;
  }
  if (std::isinf(d)) {
    const int sign = (sec_ > 0 || usec_ > 0)   ? 1
                     : (sec_ < 0 || usec_ < 0) ? -1
                                               : 0;
    if (sign == 0) {
      set(0, 0);
      return *this;
    }
    return saturate((sign > 0) == (d > 0));
  }

  const double s = sec_ * d;
  if (s > max_d)
    return saturate(true);
  if (s < min_d)
    return saturate(false);

  const double whole = std::trunc(s);
  // The microseconds' share plus the fractional seconds, in seconds.
  const double u = (usec_ * d + (s - whole) * 1000000.0) / 1000000.0;
  // With zero seconds s passes both limit checks, yet a huge factor can still overflow the
  // microseconds' product.
  if (std::isinf(u))
    return saturate(u > 0);
  const double frac = u > 0 ? u - std::floor(u) : u - std::ceil(u);
  const double s2 = whole + (u - frac);

  // Checked again because whole seconds from u may push an accepted s past the limit.
  if (s2 > max_d)
    return saturate(true);
  if (s2 < min_d)
    return saturate(false);

  const double micro_d = frac * 1000000.0;
  int32_t micro = static_cast<int32_t>(std::trunc(micro_d));
  const double rest = micro_d - micro;
  // Halves round away from zero: 2.5 us becomes 3 and -2.5 us becomes -3.
  if (micro > 0 && rest >= 0.5)
    ++micro;
  else if (micro < 0 && rest <= -0.5)
    --micro;

  set(static_cast<int32_t>(std::trunc(s2)), micro);
  return *this;
}

QEL_Time_Value &QEL_Time_Value::operator++() {
  ++usec_;
  normalize();
  return *this;
}

QEL_Time_Value QEL_Time_Value::operator++(int) {
  QEL_Time_Value earlier(*this);
  ++*this;
  return earlier;
}

QEL_Time_Value &QEL_Time_Value::operator--() {
  --usec_;
  normalize();
  return *this;
}

QEL_Time_Value QEL_Time_Value::operator--(int) {
  QEL_Time_Value earlier(*this);
  --*this;
  return earlier;
}

QEL_Time_Value QEL_Time_Value::now() const {
  return QEL_OS::gettimeofday();
}

QEL_Time_Value QEL_Time_Value::to_relative_time() const {
  return *this - now();
}

QEL_Time_Value QEL_Time_Value::to_absolute_time() const {
  return *this + now();
}

// The caller owns the copy; when memory runs out the result is null with errno set, not an
// exception.
QEL_Time_Value *QEL_Time_Value::duplicate() const {
  QEL_Time_Value *copy = new (std::nothrow) QEL_Time_Value(*this);
  if (copy == nullptr)
    errno = ENOMEM;
  return copy;
}

std::ostream &operator<<(std::ostream &os, const QEL_Time_Value &tv) {
  // The fill character stays set on the stream, so the caller's is put back at the end; the width
  // lasts for one item and is set for each fraction.
  const char old_fill = os.fill('0');
  if (tv.sec() != 0) {
    os << tv.sec();
    if (tv.usec() != 0)
      os << '.' << std::setw(6) << std::abs(tv.usec());
  } else if (tv.usec() < 0) {
    // Zero seconds cannot show a minus sign, so it is written by hand: -500000 us prints as
    // -0.500000, whereas -1 s and -500000 us print as -1.500000.
    os << "-0." << std::setw(6) << -tv.usec();
  } else {
    os << '0';
    if (tv.usec() > 0)
      os << '.' << std::setw(6) << tv.usec();
  }
  os.fill(old_fill);
  return os;
}
