#ifndef QEL_SHARED_OBJECT_H
#define QEL_SHARED_OBJECT_H

// The life-cycle operations of an object that the service configurator
// loads: initialise with arguments, finalise, describe.

#include <cstddef>

class QEL_Shared_Object {
public:
  QEL_Shared_Object() = default;
  virtual ~QEL_Shared_Object();

  // All three succeed doing nothing unless a service overrides them.
  //
  // init() gets the parameters of the directive that configures the
  // service, split into words like a command line but without a program
  // name: for `... "-p 10 -v"`, argv[0] is "-p". QEL_Get_Opt skips one
  // argument by default, so a service reads its options with
  //   QEL_Get_Opt get_opt(argc, argv, "p:v", 0);   // skip_args = 0
  // A result of -1 fails the directive and the service is not registered.
  virtual int init(int argc, char *argv[]);
  virtual int fini();
  virtual int info(char **info_string, size_t length = 0) const;
};

#endif
