#ifndef QEL_COMMAND_BASE_H
#define QEL_COMMAND_BASE_H

// A deferred action: the caller decides when, the command decides what.
class QEL_Command_Base {
public:
  QEL_Command_Base() = default;
  virtual ~QEL_Command_Base();

  virtual int execute(void *arg = nullptr) = 0;
};

// Does nothing: 0.
class QEL_Noop_Command : public QEL_Command_Base {
public:
  int execute(void *arg = nullptr) override;
};

#endif
