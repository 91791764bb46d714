#ifndef QEL_LOCK_H
#define QEL_LOCK_H

// The lock vocabulary as a polymorphic interface, for code that picks its
// lock at run time.
class QEL_Lock {
public:
  QEL_Lock() = default;
  virtual ~QEL_Lock();

  QEL_Lock(const QEL_Lock &) = delete;
  QEL_Lock &operator=(const QEL_Lock &) = delete;

  virtual int remove() = 0;
  virtual int acquire() = 0;
  virtual int tryacquire() = 0;
  virtual int release() = 0;
  virtual int acquire_read() = 0;
  virtual int acquire_write() = 0;
  virtual int tryacquire_read() = 0;
  virtual int tryacquire_write() = 0;
  virtual int tryacquire_write_upgrade() = 0;
};

// A QEL_Lock that forwards every operation to another QEL_Lock, chosen by
// a derived class (which sets lock_ before the first use).
class QEL_Adaptive_Lock : public QEL_Lock {
public:
  ~QEL_Adaptive_Lock() override;

  int remove() override;
  int acquire() override;
  int tryacquire() override;
  int release() override;
  int acquire_read() override;
  int acquire_write() override;
  int tryacquire_read() override;
  int tryacquire_write() override;
  int tryacquire_write_upgrade() override;

protected:
  QEL_Adaptive_Lock() = default;

  QEL_Lock *lock_ = nullptr;
};

#endif
