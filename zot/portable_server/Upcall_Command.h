#ifndef ZOT_PORTABLE_SERVER_UPCALL_COMMAND_H
#define ZOT_PORTABLE_SERVER_UPCALL_COMMAND_H

// The call of one servant operation, wrapped so that the upcall wrapper
// can run it inside the server interceptors' scope.

namespace ZOT {

class Upcall_Command {
public:
  virtual ~Upcall_Command() = default;
  virtual void execute() = 0;
};

} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_UPCALL_COMMAND_H
