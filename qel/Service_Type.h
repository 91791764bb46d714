#ifndef QEL_SERVICE_TYPE_H
#define QEL_SERVICE_TYPE_H

// The service record: a service's name, whether it is active, its type
// implementation, and a reference to the library its code came from, which
// keeps that library loaded while the record lives.

#include "qel/DLL.h"

class QEL_Service_Type_Impl;

class QEL_Service_Type {
public:
  // Copies the name and opens the record's own reference to `dll`'s
  // library (nothing for an empty handle).
  QEL_Service_Type(const char *name, QEL_Service_Type_Impl *type,
                   const QEL_DLL &dll, bool active);
  // Takes over `handle`, a reference to a library the caller loaded.
  QEL_Service_Type(const char *name, QEL_Service_Type_Impl *type, void *handle,
                   bool active);
  // Finalises the service when that has not happened yet.
  ~QEL_Service_Type();

  QEL_Service_Type(const QEL_Service_Type &) = delete;
  QEL_Service_Type &operator=(const QEL_Service_Type &) = delete;

  // Never null.
  const char *name() const;
  void name(const char *name);
  // Null once finalised.
  QEL_Service_Type_Impl *type() const { return type_; }
  const QEL_DLL &dll() const { return dll_; }
  // Makes the record hold its own reference to `dll`'s library.
  void dll(const QEL_DLL &dll) { dll_ = dll; }
  bool active() const { return active_; }
  void active(bool active) { active_ = active; }
  bool fini_called() const { return fini_called_; }

  // Mark the record inactive (active) and pass the request on to the
  // implementation.
  int suspend();
  int resume();

  // Once: finalises the implementation (which may delete itself and the
  // object) and gives the library reference back. The or of both results;
  // 1 without an implementation; 0 when it already ran.
  int fini();

  // One line about the record on standard error.
  void dump() const;

private:
  char *name_;
  QEL_Service_Type_Impl *type_;
  QEL_DLL dll_;
  bool active_;
  bool fini_called_;
};

#endif
