#ifndef QEL_METHOD_REQUEST_H
#define QEL_METHOD_REQUEST_H

// A unit of work with a priority that one thread hands to another through
// an activation queue; the thread that takes it out runs perform().

class QEL_Method_Request {
public:
  explicit QEL_Method_Request(unsigned long priority = 0);
  virtual ~QEL_Method_Request();

  QEL_Method_Request(const QEL_Method_Request &) = delete;
  QEL_Method_Request &operator=(const QEL_Method_Request &) = delete;

  unsigned long priority() const { return priority_; }
  void priority(unsigned long prio) { priority_ = prio; }

  // Runs the request; what the result means is the request's own.
  virtual int perform() = 0;

private:
  unsigned long priority_;
};

#endif
