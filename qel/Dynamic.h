#ifndef QEL_DYNAMIC_H
#define QEL_DYNAMIC_H

// Tells a service handler's constructor whether the handler is being made
// on the heap: the factory that news it calls set() first; the constructor
// copies is_dynamic() into its own flag and calls reset() when it was set.
// The flag is per thread, so factories on different threads do not meet.
class QEL_Dynamic {
public:
  QEL_Dynamic() = default;

  void set() { is_dynamic_ = true; }
  void reset() { is_dynamic_ = false; }
  bool is_dynamic() const { return is_dynamic_; }

  // The calling thread's flag; null when it cannot be made.
  static QEL_Dynamic *instance();

private:
  bool is_dynamic_ = false;
};

#endif
