#include "qel/Reactor_Notify.h"

QEL_Reactor_Notify::~QEL_Reactor_Notify() = default;
