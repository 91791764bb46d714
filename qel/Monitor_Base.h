#ifndef QEL_MONITOR_BASE_H
#define QEL_MONITOR_BASE_H

// A monitor point: a named, reference-counted collector of samples of one
// quantity (numbers, a count of events, or a list of strings) with running
// statistics and constraints. Points are found by name through the
// process-wide Monitor_Point_Registry; an admin can have its reactor call
// update() at an interval, for points that poll their quantity.

#include "qel/Array_Map.h"
#include "qel/Monitor_Control_Types.h"
#include "qel/Refcountable_T.h"
#include "qel/String_Base.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Time_Value.h"

namespace QEL {
namespace Monitor_Control {

class Monitor_Base : public QEL_Refcountable_T<QEL_Thread_Mutex> {
public:
  typedef Monitor_Control_Types::Information_Type Information_Type;
  typedef Monitor_Control_Types::Data Data;
  typedef Monitor_Control_Types::Constraint Constraint;
  typedef Monitor_Control_Types::NameList NameList;
  typedef QEL_Array_Map<long, Constraint> CONSTRAINTS;

  // One reference, the creator's; a null name is empty.
  Monitor_Base(const char *name, Information_Type type);

  // Samples the quantity; nothing here.
  virtual void update();
  // A numeric sample (refused, logged, by a list point).
  virtual void receive(double data);
  virtual void receive(unsigned int data);
  // Replaces a list point's strings (refused, logged, by other points).
  virtual void receive(const NameList &data);
  // Clears the samples under the lock.
  virtual void clear();

  // Copies the samples; a list point's strings are shared with the point
  // and valid until its list next changes.
  void retrieve(Data &data) const;
  // Copies the samples and clears them at once; a list point's strings are
  // copies the caller deletes (delete[]).
  void retrieve_and_clear(Data &data);
  // Copies of a list point's strings; empty (logged) for other points.
  NameList get_list() const;

  // Statistics; a kind of point that has none logs and gives 0.
  double average() const;
  double sum_of_squares() const;
  size_t count() const;
  double minimum_sample() const;
  double maximum_sample() const;
  double last_sample() const;

  // A new identifier (unique in the process) for the constraint, or -1.
  long add_constraint(const char *expression, Control_Action *action = nullptr);
  // The removed constraint's action (the point's reference on it gone), or
  // null when there is no such constraint.
  Control_Action *remove_constraint(long constraint_id);
  // A copy of the constraints.
  CONSTRAINTS constraints() const;

  // Registers the point through the "MC_ADMINMANAGER" service, with update
  // timers at `interval` unless it is zero. Failures are logged.
  void add_to_registry(const QEL_Time_Value &interval = QEL_Time_Value::zero);
  // Takes the point out of the registry and stops its update timer.
  bool remove_from_registry();

  const char *name() const { return name_.c_str(); }
  Information_Type type() const { return type_; }

  void add_ref() { increment(); }
  // The point deletes itself when the count reaches 0; the new count.
  long remove_ref();

protected:
  // Only remove_ref deletes a point.
  ~Monitor_Base() override;

  // Clears the samples; the lock held.
  virtual void clear_i() QEL_REQUIRES(mutex_);

  mutable QEL_Thread_Mutex mutex_;
  Data data_ QEL_GUARDED_BY(mutex_);

private:
  // The statistic `field` under the lock, or 0 with `message` logged for
  // the kinds of point in `refused` (a bit per type).
  double statistic(double Data::*field, unsigned refused,
                   const char *message) const;
  void copy_samples(Data &data, bool own_strings) const QEL_REQUIRES(mutex_);
  void delete_strings() QEL_REQUIRES(mutex_);

  CONSTRAINTS constraints_ QEL_GUARDED_BY(mutex_);
  QEL_String_Base<char> name_;
  // Fixed at construction, so read without the lock.
  const Information_Type type_;
};

} // namespace Monitor_Control
} // namespace QEL

#endif
