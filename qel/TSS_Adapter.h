#ifndef QEL_TSS_ADAPTER_H
#define QEL_TSS_ADAPTER_H

// Lets a C-linkage thread-key destructor run a cleanup function on an
// object: store an adapter as the key's value and QEL_TSS_C_cleanup as its
// destructor.

class QEL_TSS_Adapter {
public:
  QEL_TSS_Adapter(void *object, void (*cleanup)(void *));

  // Runs cleanup(object).
  void cleanup();

  void *ts_obj_;
  void (*func_)(void *);
};

// Runs the adapter's cleanup and deletes the adapter (nothing for null).
extern "C" void QEL_TSS_C_cleanup(void *adapter);

#endif
