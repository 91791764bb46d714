/*
 * Lets constraints share ownership of an action: each Constraint with a non-null action holds one
 * reference on it, taken when it is built or assigned and given back when it is destroyed or
 * assigned over. This is what allows a point to hand out copies of its constraints.
 */
#include "qel/Monitor_Control_Types.h"

#include "qel/Monitor_Control_Action.h"

namespace QEL {
namespace Monitor_Control {
namespace Monitor_Control_Types {

Data::Data(Information_Type type)
    : timestamp_(QEL_Time_Value::zero), type_(type) {}

Constraint::Constraint() = default;

Constraint::Constraint(const char *e, Control_Action *action)
    : expr(e != nullptr ? e : ""), control_action(action) {
  if (control_action != nullptr)
    control_action->add_ref();
}

Constraint::Constraint(const Constraint &other)
    : expr(other.expr), control_action(other.control_action) {
  if (control_action != nullptr)
    control_action->add_ref();
}

Constraint &Constraint::operator=(const Constraint &other) {
  if (this == &other)
    return *this;
  // The new reference first: the old action may be the new one.
  if (other.control_action != nullptr)
    other.control_action->add_ref();
  // Deletes the old action if this was its last reference.
  if (control_action != nullptr)
    control_action->remove_ref();
  control_action = other.control_action;
  expr = other.expr;
  return *this;
}

Constraint::~Constraint() {
  if (control_action != nullptr)
    control_action->remove_ref();
}

} // namespace Monitor_Control_Types
} // namespace Monitor_Control
} // namespace QEL
