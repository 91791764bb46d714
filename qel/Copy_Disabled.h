#ifndef QEL_COPY_DISABLED_H
#define QEL_COPY_DISABLED_H

// A base without state that makes its derived class non-copyable; derive
// from it privately.
class QEL_Copy_Disabled {
public:
  QEL_Copy_Disabled(const QEL_Copy_Disabled &) = delete;
  QEL_Copy_Disabled &operator=(const QEL_Copy_Disabled &) = delete;

protected:
  QEL_Copy_Disabled() = default;
  ~QEL_Copy_Disabled() = default;
};

#endif
