/*
 * Bridges a C thread-key destructor to a stored cleanup function: the function runs first, then
 * its adapter is freed.
 */
#include "qel/TSS_Adapter.h"

QEL_TSS_Adapter::QEL_TSS_Adapter(void *object, void (*cleanup)(void *))
    : ts_obj_(object), func_(cleanup) {}

void QEL_TSS_Adapter::cleanup() {
  func_(ts_obj_);
}

extern "C" void QEL_TSS_C_cleanup(void *adapter) {
  QEL_TSS_Adapter *tss_adapter = static_cast<QEL_TSS_Adapter *>(adapter);
  if (tss_adapter == nullptr)
    return;
  tss_adapter->cleanup();
  delete tss_adapter;
}
