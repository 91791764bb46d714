#ifndef QEL_FRAMEWORK_COMPONENT_H
#define QEL_FRAMEWORK_COMPONENT_H

// The record through which the framework repository closes a lazily made
// singleton: at process exit, or when the library that implements it is
// unloaded.

class QEL_Framework_Component {
public:
  // Both names are copied; a null name is stored as an empty text.
  explicit QEL_Framework_Component(const void *object,
                                   const char *dll_name = nullptr,
                                   const char *name = nullptr);

  // Closes the singleton the record stands for.
  virtual void close_singleton() = 0;
  virtual ~QEL_Framework_Component();

  QEL_Framework_Component(const QEL_Framework_Component &) = delete;
  QEL_Framework_Component &operator=(const QEL_Framework_Component &) = delete;

  // The singleton: what identifies the record.
  const void *object() const { return object_; }
  // Never null.
  const char *dll_name() const;
  const char *name() const;

private:
  const void *object_;
  // Null only when the copy could not be allocated (read as empty).
  char *dll_name_;
  char *name_;
};

#endif
