/*
 * Anchors the abstract reactor interface's virtual destructor in one source file.
 */
#include "qel/Reactor_Impl.h"

QEL_Reactor_Impl::~QEL_Reactor_Impl() = default;
