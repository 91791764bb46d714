/*
 * Folds samples pushed through the receive overloads into running totals in data_, so statistics
 * come from a few numbers and not from stored samples. The fixed type_ picks a sample's path:
 * counters only count, list points replace their strings, the other kinds update range and sums.
 * One mutex per point guards data_ and constraints_; clear_i, copy_samples and delete_strings
 * expect it held and do not lock. The reference count decides a point's lifetime, which matters
 * most when it leaves the registry.
 */
#include "qel/Monitor_Base.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "qel/Dynamic_Service_T.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/Monitor_Admin_Manager.h"
#include "qel/Monitor_Control_Action.h"
#include "qel/Monitor_Point_Registry.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/QEL.h"

namespace QEL {
namespace Monitor_Control {

using namespace Monitor_Control_Types;

namespace {

typedef QEL_Guard<QEL_Thread_Mutex> Guard;

constexpr unsigned bit(Information_Type type) {
  // Needs the kinds to stay small non-negative numbers: IT_LIST (4) gives 16, so NOT_AVERAGED is 1
  // | 16 | 32 = 49.
  return 1u << type;
}

// The kinds of point without a statistic.
constexpr unsigned NOT_AVERAGED =
    bit(IT_COUNTER) | bit(IT_LIST) | bit(IT_GROUP);
// Counters are let through here: their last and maximum both hold the count, and their minimum
// stays 0.
constexpr unsigned NOT_RANGED = bit(IT_LIST) | bit(IT_GROUP);

// Makes `list` hold `n` items: 0, or -1 with ENOMEM and the list empty.
int size_list(QEL_Array_Base<char *> &list, size_t n) {
  if (list.size(n) == -1) {
    // Callers loop up to size(), so a failed resize must not leave slots that were never filled.
    list.size(0);
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

} // namespace

Monitor_Base::Monitor_Base(const char *name, Information_Type type)
    : QEL_Refcountable_T<QEL_Thread_Mutex>(1), data_(type),
      name_(name != nullptr ? name : ""), type_(type) {}

Monitor_Base::~Monitor_Base() {
  // The list holds raw pointers, so its own destruction would leak the strings. The guard ends
  // with this body, before mutex_ itself is destroyed.
  Guard guard(mutex_);
  delete_strings();
}

long Monitor_Base::remove_ref() {
  // The count is kept in a local because the object may be gone by the return.
  const long count = decrement();
  if (count == 0)
    delete this;
  return count;
}

void Monitor_Base::update() {}

void Monitor_Base::receive(double data) {
  if (type_ == IT_LIST) {
    QELIB_LOG(LM_ERROR,
              "receive: can't store numeric value - %s is a string type "
              "monitor\n",
              name());
    return;
  }
  Guard guard(mutex_);
  if (!guard.locked())
    return;
  data_.timestamp_ = QEL_OS::gettimeofday();
  data_.value_ = data;
  // A counter ignores the sample's value except in value_. After three samples last_ and maximum_
  // are 3 while index_ is still 0, which is why count() reads last_ for this kind.
  if (type_ == IT_COUNTER) {
    data_.last_ += 1;
    data_.maximum_ = data_.last_;
    return;
  }
  data_.last_ = data;
  // Samples 2, 4 and 9 leave index_ 3, sum_ 15, sum_of_squares_ 101, minimum_ 2 and maximum_ 9, so
  // average() gives 5.
  ++data_.index_;
  data_.sum_ += data;
  data_.sum_of_squares_ += data * data;
  // The flag lets the first sample set the minimum; compared with the initial 0 alone, positive
  // samples would never register.
  if (!data_.minimum_set_ || data < data_.minimum_) {
    data_.minimum_ = data;
    data_.minimum_set_ = true;
  }
  // Not seeded by the first sample: only negative samples leave it at 0.
  if (data > data_.maximum_)
    data_.maximum_ = data;
}

void Monitor_Base::receive(unsigned int data) {
  // Goes through the virtual overload, so a derived class that overrides receive(double) sees
  // these samples too.
  receive(static_cast<double>(data));
}

void Monitor_Base::receive(const NameList &data) {
  if (type_ != IT_LIST) {
    QELIB_LOG(LM_ERROR,
              "receive: can't store string values - %s is a numeric type "
              "monitor\n",
              name());
    return;
  }
  Guard guard(mutex_);
  if (!guard.locked())
    return;
  // The old strings go first, so when memory runs out the point ends up empty or partly filled,
  // never with its previous list.
  delete_strings();
  data_.index_ = 0;
  if (size_list(data_.list_, data.size()) == -1)
    return;
  for (size_t i = 0; i < data.size(); ++i) {
    char *copy = QEL::strnew(data[i].c_str());
    if (copy == nullptr) {
      // Cuts off the slots not yet filled, since delete_strings frees whatever size() covers. If
      // the third of three copies fails, i is 2, the first two strings stay and index_ becomes 2.
      data_.list_.size(i);
      errno = ENOMEM;
      break;
    }
    data_.list_[i] = copy;
  }
  data_.index_ = static_cast<uint32_t>(data_.list_.size());
}

void Monitor_Base::delete_strings() {
  for (size_t i = 0; i < data_.list_.size(); ++i) {
    delete[] data_.list_[i];
    data_.list_[i] = nullptr;
  }
  data_.list_.size(0);
}

void Monitor_Base::clear() {
  Guard guard(mutex_);
  if (guard.locked())
    clear_i();
}

void Monitor_Base::clear_i() {
  // The type, the name and the constraints survive a clear; only samples go.
  if (type_ == IT_LIST)
    delete_strings();
  data_.value_ = 0;
  data_.index_ = 0;
  // Makes the next sample set the minimum afresh.
  data_.minimum_set_ = false;
  data_.minimum_ = data_.maximum_ = 0;
  data_.sum_ = data_.sum_of_squares_ = data_.last_ = 0;
  data_.timestamp_ = QEL_Time_Value::zero;
}

void Monitor_Base::copy_samples(Data &data, bool own_strings) const {
  data.timestamp_ = data_.timestamp_;
  data.value_ = data_.value_;
  data.type_ = data_.type_;
  data.index_ = data_.index_;
  data.minimum_set_ = data_.minimum_set_;
  data.minimum_ = data_.minimum_;
  data.maximum_ = data_.maximum_;
  data.sum_ = data_.sum_;
  data.sum_of_squares_ = data_.sum_of_squares_;
  data.last_ = data_.last_;
  // The numbers are already copied if this fails; only the list comes back empty. Pointers the
  // destination held before are overwritten, not deleted, so a caller that owns them must free
  // them before reusing the same Data.
  if (size_list(data.list_, data_.list_.size()) == -1)
    return;
  for (size_t i = 0; i < data_.list_.size(); ++i)
    data.list_[i] = own_strings ? QEL::strnew(data_.list_[i]) : data_.list_[i];
}

void Monitor_Base::retrieve(Data &data) const {
  Guard guard(mutex_);
  if (guard.locked())
    copy_samples(data, false);
}

void Monitor_Base::retrieve_and_clear(Data &data) {
  // One lock spans the copy and the clear, so no sample can arrive between them and be lost.
  Guard guard(mutex_);
  if (!guard.locked())
    return;
  // Copies: the clear deletes the point's own strings.
  copy_samples(data, true);
  clear_i();
}

Monitor_Base::NameList Monitor_Base::get_list() const {
  NameList list;
  if (type_ != IT_LIST) {
    QELIB_LOG(LM_ERROR, "get_list: %s is not a list monitor type\n", name());
    return list;
  }
  Guard guard(mutex_);
  if (!guard.locked())
    return list;
  // Stops at the first string that can't be added, so the result may be a shortened list.
  for (size_t i = 0; i < data_.list_.size(); ++i)
    if (list.push_back(QEL_String_Base<char>(data_.list_[i])) == -1)
      break;
  return list;
}

double Monitor_Base::statistic(double Data::*field, unsigned refused,
                               const char *message) const {
  // Tested before locking, which is possible because type_ never changes. The message must hold
  // exactly one %s, for the name.
  if ((refused & bit(type_)) != 0) {
    QELIB_LOG(LM_ERROR, message, name());
    return 0;
  }
  Guard guard(mutex_);
  if (!guard.locked())
    return 0;
  return data_.*field;
}

double Monitor_Base::average() const {
  if ((NOT_AVERAGED & bit(type_)) != 0) {
    QELIB_LOG(LM_ERROR, "average: %s is wrong monitor type\n", name());
    return 0;
  }
  Guard guard(mutex_);
  // With no samples the average is 0, which also avoids dividing by zero.
  if (!guard.locked() || data_.index_ == 0)
    return 0;
  return data_.sum_ / data_.index_;
}

double Monitor_Base::sum_of_squares() const {
  return statistic(&Data::sum_of_squares_, NOT_AVERAGED,
                   "sum_of_squares: %s is wrong monitor type\n");
}

size_t Monitor_Base::count() const {
  if (type_ == IT_GROUP) {
    QELIB_LOG(LM_ERROR, "count: %s is a monitor group\n", name());
    return 0;
  }
  Guard guard(mutex_);
  if (!guard.locked())
    return 0;
  return type_ == IT_COUNTER ? static_cast<size_t>(data_.last_) : data_.index_;
}

double Monitor_Base::minimum_sample() const {
  return statistic(&Data::minimum_, NOT_RANGED,
                   "minimum_sample: %s is wrong monitor type\n");
}

double Monitor_Base::maximum_sample() const {
  return statistic(&Data::maximum_, NOT_RANGED,
                   "maximum_sample: %s is wrong monitor type\n");
}

double Monitor_Base::last_sample() const {
  return statistic(&Data::last_, NOT_RANGED,
                   "last_sample: %s is wrong monitor type\n");
}

long Monitor_Base::add_constraint(const char *expression,
                                  Control_Action *action) {
  Monitor_Point_Registry *registry = Monitor_Point_Registry::instance();
  if (registry == nullptr)
    return -1;
  // Drawn before this point's lock is taken, so the registry's lock is never nested with it. If
  // the point's lock then fails, the number is just skipped.
  const long id = registry->constraint_id();
  if (id == -1)
    return -1;
  // Declared before the guard, so this temporary reference on the action is dropped after
  // unlocking. An action that starts with a count of 1 ends at 2 once the constraint is stored.
  const Constraint constraint(expression, action);
  Guard guard(mutex_);
  if (!guard.locked())
    return -1;
  constraints_.insert(std::make_pair(id, constraint));
  return id;
}

Control_Action *Monitor_Base::remove_constraint(long constraint_id) {
  Guard guard(mutex_);
  if (!guard.locked())
    return nullptr;
  CONSTRAINTS::iterator found = constraints_.find(constraint_id);
  if (found == constraints_.end())
    return nullptr;
  // Saved before the erase drops the stored reference; the caller can use the action only while
  // another reference keeps it alive.
  Control_Action *action = found->second.control_action;
  constraints_.erase(found);
  return action;
}

Monitor_Base::CONSTRAINTS Monitor_Base::constraints() const {
  Guard guard(mutex_);
  return constraints_;
}

void Monitor_Base::add_to_registry(const QEL_Time_Value &interval) {
  Monitor_Admin_Manager *manager =
      QEL_Dynamic_Service<Monitor_Admin_Manager>::instance("MC_ADMINMANAGER");
  if (manager == nullptr || !manager->admin().monitor_point(this, interval))
    QELIB_LOG(LM_ERROR, "monitor point %s registration failed\n", name());
}

bool Monitor_Base::remove_from_registry() {
  Monitor_Point_Registry *registry = Monitor_Point_Registry::instance();
  // Keeps the point alive while its timer is stopped below.
  add_ref();
  // An unknown name or a null registry gives false, but the timer is still stopped below.
  const bool removed = registry != nullptr && registry->remove(name());
  if (Monitor_Admin_Manager *manager =
          QEL_Dynamic_Service<Monitor_Admin_Manager>::instance(
              "MC_ADMINMANAGER"))
    manager->admin().stop_auto_update(this);
  // May delete this point, so only a local is read afterwards.
  remove_ref();
  return removed;
}

} // namespace Monitor_Control
} // namespace QEL
