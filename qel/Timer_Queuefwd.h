#ifndef QEL_TIMER_QUEUEFWD_H
#define QEL_TIMER_QUEUEFWD_H

// The name under which reactors hold their timer queue, for headers that
// only pass the queue around and need not see the templates.

class QEL_Event_Handler;

template <class TYPE> class QEL_Abstract_Timer_Queue;

typedef QEL_Abstract_Timer_Queue<QEL_Event_Handler *> QEL_Timer_Queue;

#endif
