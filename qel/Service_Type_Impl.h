#ifndef QEL_SERVICE_TYPE_IMPL_H
#define QEL_SERVICE_TYPE_IMPL_H

// What the configurator knows about the object behind a service name: how
// to initialise, finalise, suspend, resume and describe it, for each of the
// three kinds of service (service objects, stream modules, streams).

#include <cstddef>

#include "qel/Service_Object.h"

class QEL_Stream_Type;

class QEL_Service_Type_Impl {
public:
  // Keeps `object`, a copy of `name` (empty when it cannot be made),
  // `flags` (DELETE_OBJECT, DELETE_SELF), the object's destroy function and
  // the type code (MODULE_T, STREAM_T or SVC_OBJ_T).
  QEL_Service_Type_Impl(void *object, const char *name, unsigned flags,
                        gobbler gobbler, int service_type);
  virtual ~QEL_Service_Type_Impl();

  QEL_Service_Type_Impl(const QEL_Service_Type_Impl &) = delete;
  QEL_Service_Type_Impl &operator=(const QEL_Service_Type_Impl &) = delete;

  virtual int suspend() const = 0;
  virtual int resume() const = 0;
  virtual int init(int argc, char *argv[]) const = 0;
  // Forgets the name, destroys the object under DELETE_OBJECT (through the
  // destroy function; an object without one is left to its owner) and,
  // under DELETE_SELF, deletes this implementation. 0.
  virtual int fini() const;
  // Describes the service: with a null *str a new[] text is stored there,
  // else at most `len` - 1 characters and a NUL are copied into *str. The
  // length of the whole text, or -1.
  virtual int info(char **str, size_t len) const = 0;

  void *object() const { return object_; }
  // Never null ("" once finalised).
  const char *name() const;
  int service_type() const { return service_type_; }

protected:
  // "<name>\t <what>" (a name too long for one line is cut), delivered as
  // info() says.
  int describe(const char *what, char **str, size_t len) const;

  mutable char *name_;
  void *object_;
  gobbler gobbler_;
  unsigned flags_;
  int service_type_;
};

// A service object (QEL_Service_Object).
class QEL_Service_Object_Type : public QEL_Service_Type_Impl {
public:
  QEL_Service_Object_Type(void *object, const char *name, unsigned flags,
                          gobbler gobbler, int service_type = 266);

  int suspend() const override;
  int resume() const override;
  // The object's init; its result is remembered. -1 without an object.
  int init(int argc, char *argv[]) const override;
  // The object's fini, but only after an init that succeeded; then the
  // base's finalisation.
  int fini() const override;
  int info(char **str, size_t len) const override;

private:
  QEL_Service_Object *service_object() const {
    return static_cast<QEL_Service_Object *>(object_);
  }

  // The object's init result; -1 until it ran.
  mutable int init_result_;
};

// A stream module (a QEL_Module<QEL_MT_SYNCH>), and a link of its stream's
// list of modules. Its operations live with the modules (Module_Type.cpp).
class QEL_Module_Type : public QEL_Service_Type_Impl {
public:
  QEL_Module_Type(void *object, const char *name, unsigned flags,
                  int service_type = 264);

  // The reader task, then the writer task: -1 at the first that fails (or
  // without a module), else 0.
  int suspend() const override;
  int resume() const override;
  // Names the module after the service, then initialises its reader and
  // its writer with the arguments, as suspend() does.
  int init(int argc, char *argv[]) const override;
  // Leaves the stream that holds the module, finalises the reader and the
  // writer (results ignored), closes the module deleting the tasks it
  // owns, deletes it under DELETE_OBJECT (its type is known, so it is
  // destroyed properly), then the base's finalisation.
  int fini() const override;
  // "<name>\t # QEL_Module\n".
  int info(char **str, size_t len) const override;

  // The next module type of a stream's list.
  QEL_Module_Type *link() const { return link_; }
  QEL_Module_Type *link(QEL_Module_Type *next) {
    link_ = next;
    return this;
  }

private:
  friend class QEL_Stream_Type;

  QEL_Module_Type *link_;
  // The stream type whose list holds this one; null when none does.
  QEL_Stream_Type *stream_;
};

// A stream (a QEL_Stream<QEL_MT_SYNCH>) and its list of module types,
// newest first. The list and the stream hold the same modules. Its
// operations live with the streams (Stream_Type.cpp).
class QEL_Stream_Type : public QEL_Service_Type_Impl {
public:
  QEL_Stream_Type(void *object, const char *name, unsigned flags,
                  int service_type = 265);

  // Each module type of the list in turn, failures ignored: 0.
  int suspend() const override;
  int resume() const override;
  // 0.
  int init(int argc, char *argv[]) const override;
  // Takes every listed module out of the stream (keeping its tasks), closes
  // the stream deleting its end modules, deletes it under DELETE_OBJECT,
  // then the base's finalisation.
  int fini() const override;
  // "<name>\t # STREAM\n".
  int info(char **str, size_t len) const override;

  // Pushes `module`'s module onto the stream and puts `module` at the head
  // of the list. -1 with EEXIST when a stream holds it already (this one or
  // another: its tasks would be wired twice) or the stream has a module of
  // its module's name, with EINVAL without a module or a stream, or when
  // the stream's push fails (the list stays as it was).
  int push(QEL_Module_Type *module);
  // Unlinks every occurrence of `module` and removes its module from the
  // stream (keeping its tasks): -1 if a removal failed, else 0.
  int remove(QEL_Module_Type *module);
  // The first module type of the list with that name, or null.
  QEL_Module_Type *find(const char *name) const;

private:
  // Takes a listed module type's module out of the stream, keeping its
  // tasks, and unlinks the module type (the list itself is the caller's).
  int detach(QEL_Module_Type *module) const;

  mutable QEL_Module_Type *head_;
};

#endif
