#ifndef QEL_MONITOR_CONTROL_TYPES_H
#define QEL_MONITOR_CONTROL_TYPES_H

// The types monitor points share: kinds of points, a point's samples and
// statistics, and constraints.

#include <cstdint>

#include "qel/Array_Base.h"
#include "qel/String_Base.h"
#include "qel/Time_Value.h"
#include "qel/Vector_T.h"

namespace QEL {
namespace Monitor_Control {

class Control_Action;

namespace Monitor_Control_Types {

enum Information_Type : int32_t {
  // Counts its samples; their values are not accumulated.
  IT_COUNTER = 0,
  // Numeric samples with statistics (three names, one behaviour).
  IT_NUMERIC_1 = 1,
  IT_NUMERIC_2 = 2,
  IT_NUMERIC_3 = 3,
  // A list of strings, replaced as a whole by each sample.
  IT_LIST = 4,
  // A group of points: samples recorded, no statistics reported.
  IT_GROUP = 5
};

// A list of strings handed in or out.
typedef QEL_Vector<QEL_String_Base<char>> NameList;

// One point's samples, or a copy of them.
struct Data {
  explicit Data(Information_Type type = IT_NUMERIC_1);

  // Of the last numeric sample; zero when cleared.
  QEL_Time_Value timestamp_;
  double value_ = 0;
  // A list point's strings, each a NUL-terminated new[] copy.
  QEL_Array_Base<char *> list_;
  Information_Type type_;
  // Numeric samples since the last clear, or a list point's strings.
  uint32_t index_ = 0;
  bool minimum_set_ = false;
  double minimum_ = 0;
  double maximum_ = 0;
  double sum_ = 0;
  double sum_of_squares_ = 0;
  double last_ = 0;
};

// A constraint's text and the action it triggers. A copy holds a reference
// on the action.
struct Constraint {
  Constraint();
  // A copy of `expr` (null: empty) and a new reference on `action`.
  Constraint(const char *expr, Control_Action *action);
  Constraint(const Constraint &other);
  Constraint &operator=(const Constraint &other);
  ~Constraint();

  QEL_String_Base<char> expr;
  Control_Action *control_action = nullptr;
};

} // namespace Monitor_Control_Types
} // namespace Monitor_Control
} // namespace QEL

#endif
